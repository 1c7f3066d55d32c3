<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name></name>
    <message id="%g s">
        <source></source>
        <translation>%g s</translation>
    </message>
    <message id="%llu of %llu bytes">
        <source></source>
        <translation>%llu von %llu Bytes</translation>
    </message>
    <message id="%.1f of %.1f %s">
        <source></source>
        <translation>%.1f von %.1f %s</translation>
    </message>
    <message id="%s&#10;%lu files&#10;%llu bytes">
        <source></source>
        <translation>%s
%lu Dateien
%llu Bytes</translation>
    </message>
    <message id="All common mismatches">
        <source></source>
        <translation>Alle gemeinsamen Abweichungen</translation>
    </message>
    <message id="All mismatches">
        <source></source>
        <translation>Alle Abweichungen</translation>
    </message>
    <message id="All files">
        <source></source>
        <translation>Alle Dateien</translation>
    </message>
    <message id="%s - %d selected">
        <source></source>
        <translation>%s - %d ausgewählt</translation>
    </message>
    <message id="not compared: %s">
        <source></source>
        <translation>nicht verglichen: %s</translation>
    </message>
    <message id="%lu subdirectory">
        <source></source>
        <translation>%lu Unterverzeichnis</translation>
    </message>
    <message id="%lu subdirectories">
        <source></source>
        <translation>%lu Unterverzeichnisse</translation>
    </message>
    <message id="%lu hidden file">
        <source></source>
        <translation>%lu versteckte Datei</translation>
    </message>
    <message id="%lu hidden files">
        <source></source>
        <translation>%lu versteckte Dateien</translation>
    </message>
    <message id="%lu other entry">
        <source></source>
        <translation>%lu anderer Eintrag</translation>
    </message>
    <message id="%lu other entries">
        <source></source>
        <translation>%lu andere Einträge</translation>
    </message>
    <message id="%lu names differ only in case">
        <source></source>
        <translation>%lu Namen unterscheiden sich nur in der Schreibung</translation>
    </message>
    <message id="%s&#10;%s&#10;%lu differences">
        <source></source>
        <translation>%s
%s
%lu Unterschiede</translation>
    </message>
    <message id="it is not a regular file">
        <source></source>
        <translation>es ist keine gewöhnliche Datei</translation>
    </message>
    <message id="%s cannot be moved to the trash: %s. Delete it, and every other such file of this run, permanently ?">
        <source></source>
        <translation>%s kann nicht in den Papierkorb verschoben werden: %s. Diese und jede weitere solche Datei dieses Laufs endgültig löschen ?</translation>
    </message>
    <message id="the path is too long">
        <source></source>
        <translation>der Pfad ist zu lang</translation>
    </message>
    <message id="Couldn't compare %s and %s with %s. Continue with remaining files ?">
        <source></source>
        <translation>%s und %s konnten nicht mit %s verglichen werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't copy %s to %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht nach %s kopiert werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't move %s to %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht nach %s verschoben werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't delete %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht gelöscht werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't protect %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht geschützt werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't remove protection on %s. Continue with remaining files ?">
        <source></source>
        <translation>Der Schutz von %s konnte nicht aufgehoben werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't open %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht geöffnet werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Couldn't edit %s with %s. Continue with remaining files ?">
        <source></source>
        <translation>%s konnte nicht mit %s bearbeitet werden. Mit den übrigen Dateien fortfahren ?</translation>
    </message>
    <message id="Copy">
        <source></source>
        <translation>Kopieren</translation>
    </message>
    <message id="From:">
        <source></source>
        <translation>Von:</translation>
    </message>
    <message id="To:">
        <source></source>
        <translation>Nach:</translation>
    </message>
    <message id="Move">
        <source></source>
        <translation>Verschieben</translation>
    </message>
    <message id="Delete">
        <source></source>
        <translation>Löschen</translation>
    </message>
    <message id="Protect">
        <source></source>
        <translation>Schützen</translation>
    </message>
    <message id="In:">
        <source></source>
        <translation>In:</translation>
    </message>
    <message id="Unprotect">
        <source></source>
        <translation>Schutz aufheben</translation>
    </message>
    <message id="Pause">
        <source></source>
        <translation>Pause</translation>
    </message>
    <message id="Resume">
        <source></source>
        <translation>Weiter</translation>
    </message>
    <message id="the target is read-only">
        <source></source>
        <translation>das Ziel ist schreibgeschützt</translation>
    </message>
    <message id="the file is read-only">
        <source></source>
        <translation>die Datei ist schreibgeschützt</translation>
    </message>
    <message id="the target is not a regular file">
        <source></source>
        <translation>das Ziel ist keine gewöhnliche Datei</translation>
    </message>
    <message id="the source is not a regular file">
        <source></source>
        <translation>die Quelle ist keine gewöhnliche Datei</translation>
    </message>
    <message id="source and target are the same file">
        <source></source>
        <translation>Quelle und Ziel sind dieselbe Datei</translation>
    </message>
    <message id="the target exists">
        <source></source>
        <translation>das Ziel ist schon vorhanden</translation>
    </message>
    <message id="the link points to nothing">
        <source></source>
        <translation>die Verknüpfung zeigt ins Leere</translation>
    </message>
    <message id="the target exists as %s (its file system ignores letter case)">
        <source></source>
        <translation>das Ziel ist schon als %s vorhanden (sein Dateisystem unterscheidet keine Groß- und Kleinschreibung)</translation>
    </message>
    <message id="the program was not found">
        <source></source>
        <translation>das Programm wurde nicht gefunden</translation>
    </message>
    <message id="xdg-open, which opens files with their application, is not installed">
        <source></source>
        <translation>xdg-open, das Dateien mit ihrer Anwendung öffnet, ist nicht installiert</translation>
    </message>
    <message id="no application is set up to open this kind of file">
        <source></source>
        <translation>für diese Art von Datei ist keine Anwendung eingerichtet</translation>
    </message>
    <message id="no program is set">
        <source></source>
        <translation>es ist kein Programm eingestellt</translation>
    </message>
    <message id="no trash can be used on its file system (%s)">
        <source></source>
        <translation>auf seinem Dateisystem ist kein Papierkorb nutzbar (%s)</translation>
    </message>
    <message id="File Mask">
        <source></source>
        <translation>Dateimaske</translation>
    </message>
    <message id="File Match Screening">
        <source></source>
        <translation>Anzeige der Dateipaare</translation>
    </message>
    <message id="Show ~all">
        <source></source>
        <translation>~Alle zeigen</translation>
    </message>
    <message id="Show all ~mismatches">
        <source></source>
        <translation>Alle Ab~weichungen</translation>
    </message>
    <message id="Show all ~common mismatches">
        <source></source>
        <translation>~Gemeinsame Abweichungen</translation>
    </message>
    <message id="Compare by si~ze">
        <source></source>
        <translation>~Nach Größe</translation>
    </message>
    <message id="Compare Directories">
        <source></source>
        <translation>Verzeichnisse vergleichen</translation>
    </message>
    <message id="Left drives">
        <source></source>
        <translation>Linke Laufwerke</translation>
    </message>
    <message id="Left directories">
        <source></source>
        <translation>Linke Verzeichnisse</translation>
    </message>
    <message id="Right drives">
        <source></source>
        <translation>Rechte Laufwerke</translation>
    </message>
    <message id="Right directories">
        <source></source>
        <translation>Rechte Verzeichnisse</translation>
    </message>
    <message id="OK">
        <source></source>
        <translation>OK</translation>
    </message>
    <message id="Cancel">
        <source></source>
        <translation>Abbruch</translation>
    </message>
    <message id="Compare c~ontents">
        <source></source>
        <translation>~Inhalte vergleichen</translation>
    </message>
    <message id="Exact ~times">
        <source></source>
        <translation>~Exakte Zeiten</translation>
    </message>
    <message id="Select Directories">
        <source></source>
        <translation>Verzeichnisse wählen</translation>
    </message>
    <message id="Deselect all">
        <source></source>
        <translation>Nichts auswählen</translation>
    </message>
    <message id="All TARGET newer than SOURCE">
        <source></source>
        <translation>Alle ZIEL neuer als QUELLE</translation>
    </message>
    <message id="All SOURCE newer than TARGET">
        <source></source>
        <translation>Alle QUELLE neuer als ZIEL</translation>
    </message>
    <message id="All TARGET not in SOURCE">
        <source></source>
        <translation>Alle ZIEL nicht in QUELLE</translation>
    </message>
    <message id="All SOURCE not in TARGET">
        <source></source>
        <translation>Alle QUELLE nicht in ZIEL</translation>
    </message>
    <message id="All SOURCE">
        <source></source>
        <translation>Alle QUELLE</translation>
    </message>
    <message id="All TARGET">
        <source></source>
        <translation>Alle ZIEL</translation>
    </message>
    <message id="All SOURCE equal to TARGET">
        <source></source>
        <translation>Alle QUELLE gleich ZIEL</translation>
    </message>
    <message id="Select">
        <source></source>
        <translation>Auswahl</translation>
    </message>
    <message id="Files">
        <source></source>
        <translation>Dateien</translation>
    </message>
    <message id="Progress">
        <source></source>
        <translation>Fortschritt</translation>
    </message>
    <message id="~Open">
        <source></source>
        <translation>Öff~nen</translation>
    </message>
    <message id="~Edit">
        <source></source>
        <translation>~Bearbeiten</translation>
    </message>
    <message id="~Move">
        <source></source>
        <translation>~Verschieben</translation>
    </message>
    <message id="~Delete">
        <source></source>
        <translation>~Löschen</translation>
    </message>
    <message id="~Protect">
        <source></source>
        <translation>~Schützen</translation>
    </message>
    <message id="~Unprotect">
        <source></source>
        <translation>Schutz ~aufheben</translation>
    </message>
    <message id="Functions">
        <source></source>
        <translation>Funktionen</translation>
    </message>
    <message id="~Select">
        <source></source>
        <translation>~Auswahl</translation>
    </message>
    <message id="C~ompare">
        <source></source>
        <translation>~Vergleichen</translation>
    </message>
    <message id="Co~nfigure">
        <source></source>
        <translation>~Einstellungen</translation>
    </message>
    <message id="~Help">
        <source></source>
        <translation>~Hilfe</translation>
    </message>
    <message id="~About">
        <source></source>
        <translation>~Info</translation>
    </message>
    <message id="Version %s - free to use, with no warranty">
        <source></source>
        <translation>Version %s - frei verwendbar, ohne Gewähr</translation>
    </message>
    <message id="The Folvex Project">
        <source></source>
        <translation>Das Folvex-Projekt</translation>
    </message>
    <message id="Two directories side by side:">
        <source></source>
        <translation>Zwei Verzeichnisse nebeneinander:</translation>
    </message>
    <message id="compare them, pick files by rule,">
        <source></source>
        <translation>vergleichen, Dateien nach Regel wählen,</translation>
    </message>
    <message id="copy, move, delete and protect.">
        <source></source>
        <translation>kopieren, verschieben, löschen, schützen.</translation>
    </message>
    <message id="Press F1 in the main window for help.">
        <source></source>
        <translation>F1 im Hauptfenster ruft die Hilfe auf.</translation>
    </message>
    <message id="Product Information">
        <source></source>
        <translation>Produktinformation</translation>
    </message>
    <message id="Editor">
        <source></source>
        <translation>Editor</translation>
    </message>
    <message id="Compare">
        <source></source>
        <translation>Vergleich</translation>
    </message>
    <message id="Delete to ~trash">
        <source></source>
        <translation>In den ~Papierkorb löschen</translation>
    </message>
    <message id="Font...">
        <source></source>
        <translation>Schrift...</translation>
    </message>
    <message id="Configuration">
        <source></source>
        <translation>Einstellungen</translation>
    </message>
    <message id="Set Font">
        <source></source>
        <translation>Schrift wählen</translation>
    </message>
    <message id="Font Sample">
        <source></source>
        <translation>Schriftprobe</translation>
    </message>
    <message id="Change Directory">
        <source></source>
        <translation>Verzeichnis wechseln</translation>
    </message>
    <message id="Copy ---&gt;">
        <source></source>
        <translation>Kopieren ---&gt;</translation>
    </message>
    <message id="&lt;--- Copy">
        <source></source>
        <translation>&lt;--- Kopieren</translation>
    </message>
    <message id="File">
        <source></source>
        <translation>Datei</translation>
    </message>
    <message id="Size">
        <source></source>
        <translation>Größe</translation>
    </message>
    <message id="Date">
        <source></source>
        <translation>Datum</translation>
    </message>
    <message id="Time">
        <source></source>
        <translation>Zeit</translation>
    </message>
    <message id="&gt;&gt;">
        <source></source>
        <translation>&gt;&gt;</translation>
    </message>
    <message id="Left functions">
        <source></source>
        <translation>Linke Funktionen</translation>
    </message>
    <message id="Right functions">
        <source></source>
        <translation>Rechte Funktionen</translation>
    </message>
    <message id="All %s">
        <source></source>
        <translation>Alle %s</translation>
    </message>
    <message id="All %s not in %s">
        <source></source>
        <translation>Alle %s nicht in %s</translation>
    </message>
    <message id="All %s newer than %s">
        <source></source>
        <translation>Alle %s neuer als %s</translation>
    </message>
    <message id="All %s equal to %s">
        <source></source>
        <translation>Alle %s gleich %s</translation>
    </message>
    <message id="The directory given on the command line is %zu characters long; a path may have at most %zu.&#10;&#10;%.60s...">
        <source></source>
        <translation>Das in der Befehlszeile angegebene Verzeichnis ist %zu Zeichen lang; ein Pfad darf höchstens %zu haben.

%.60s...</translation>
    </message>
    <message id="Remove Folvex Settings ?">
        <source></source>
        <translation>Folvex-Einstellungen entfernen ?</translation>
    </message>
    <message id="Folvex Help">
        <source></source>
        <translation>Folvex-Hilfe</translation>
    </message>
    <message id="Could not initialize help sytem.">
        <source></source>
        <translation>Das Hilfesystem konnte nicht gestartet werden.</translation>
    </message>
    <message id="Couldn't read %s: %s">
        <source></source>
        <translation>%s konnte nicht gelesen werden: %s</translation>
    </message>
    <message id="The files are identical (%llu bytes).">
        <source></source>
        <translation>Die Dateien sind gleich (%llu Bytes).</translation>
    </message>
    <message id="Left %llu bytes, right %llu bytes; they first differ at byte %llu.">
        <source></source>
        <translation>Links %llu Bytes, rechts %llu Bytes; sie unterscheiden sich zuerst bei Byte %llu.</translation>
    </message>
    <message id="Difference %ld of %zu">
        <source></source>
        <translation>Unterschied %ld von %zu</translation>
    </message>
    <message id="the source changed while it was copied">
        <source></source>
        <translation>die Quelle hat sich beim Kopieren geändert</translation>
    </message>
    <message id="the copy was stopped">
        <source></source>
        <translation>das Kopieren wurde abgebrochen</translation>
    </message>
    <message id="Compare uses: Folvex's own view">
        <source></source>
        <translation>Vergleich mit: Folvex’ eigener Ansicht</translation>
    </message>
    <message id="Compare uses: %s, which is not found">
        <source></source>
        <translation>Vergleich mit: %s, das nicht gefunden wird</translation>
    </message>
    <message id="Compare uses: %s">
        <source></source>
        <translation>Vergleich mit: %s</translation>
    </message>
    <message id="contents compared: %s pairs, %s differ">
        <source></source>
        <translation>Inhalte verglichen: %s Paare, %s verschieden</translation>
    </message>
    <message id=", %s unreadable">
        <source></source>
        <translation>, %s nicht lesbar</translation>
    </message>
    <message id="comparing contents: %s of %s pairs, %s">
        <source></source>
        <translation>Inhalte im Vergleich: %s von %s Paaren, %s</translation>
    </message>
    <message id="contents pass stopped: %s of %s pairs compared">
        <source></source>
        <translation>Inhaltsvergleich angehalten: %s von %s Paaren verglichen</translation>
    </message>
    <message id="Listing... %lu files left / %lu files right">
        <source></source>
        <translation>Auflisten... %lu Dateien links / %lu Dateien rechts</translation>
    </message>
    <message id="Listing stopped.">
        <source></source>
        <translation>Auflisten angehalten.</translation>
    </message>
    <message id="Couldn't get to %s directory.">
        <source></source>
        <translation>Das Verzeichnis %s ist nicht erreichbar.</translation>
    </message>
    <message id="Couldn't read the settings file %s, so it was left as it is. Folvex uses its default settings for this run.">
        <source></source>
        <translation>Die Einstellungsdatei %s konnte nicht gelesen werden und bleibt, wie sie ist. Folvex nutzt für diesen Lauf seine Standardeinstellungen.</translation>
    </message>
    <message id="The settings file %s was damaged. The settings that could not be read are back at their defaults.">
        <source></source>
        <translation>Die Einstellungsdatei %s war beschädigt. Die Einstellungen, die nicht gelesen werden konnten, sind wieder auf ihren Standardwerten.</translation>
    </message>
    <message id="Left file">
        <source></source>
        <translation>Linke Datei</translation>
    </message>
    <message id="Left size">
        <source></source>
        <translation>Linke Größe</translation>
    </message>
    <message id="Left date">
        <source></source>
        <translation>Linkes Datum</translation>
    </message>
    <message id="Left time">
        <source></source>
        <translation>Linke Zeit</translation>
    </message>
    <message id="Right file">
        <source></source>
        <translation>Rechte Datei</translation>
    </message>
    <message id="Right size">
        <source></source>
        <translation>Rechte Größe</translation>
    </message>
    <message id="Right date">
        <source></source>
        <translation>Rechtes Datum</translation>
    </message>
    <message id="Right time">
        <source></source>
        <translation>Rechte Zeit</translation>
    </message>
    <message id="The files are identical.">
        <source></source>
        <translation>Die Dateien sind gleich.</translation>
    </message>
    <message id="No line differs; only the line ends at the end of the files do.">
        <source></source>
        <translation>Keine Zeile ist verschieden; nur die Zeilenenden am Ende der Dateien sind es.</translation>
    </message>
    <message id="Comparing...">
        <source></source>
        <translation>Vergleiche...</translation>
    </message>
    <message id="Couldn't start the comparison.">
        <source></source>
        <translation>Der Vergleich konnte nicht gestartet werden.</translation>
    </message>
    <message id="the directory changed since it was listed">
        <source></source>
        <translation>das Verzeichnis hat sich seit dem Auflisten geändert</translation>
    </message>
    <message id="Left path">
        <source></source>
        <translation>Linker Pfad</translation>
    </message>
    <message id="Right path">
        <source></source>
        <translation>Rechter Pfad</translation>
    </message>
    <message id="~Recent pairs">
        <source></source>
        <translation>~Letzte Paare</translation>
    </message>
    <message id="Recent pairs">
        <source></source>
        <translation>Letzte Paare</translation>
    </message>
    <message id="listing...">
        <source></source>
        <translation>wird gelesen...</translation>
    </message>
    <message id="Include ~subdirectories">
        <source></source>
        <translation>Mit ~Unterverzeichnissen</translation>
    </message>
    <message id="Show ~hidden files">
        <source></source>
        <translation>~Versteckte Dateien</translation>
    </message>
    <message id="E~xclude">
        <source></source>
        <translation>~Ohne</translation>
    </message>
    <message id="Exclude">
        <source></source>
        <translation>Ausschließen</translation>
    </message>
    <message id="%s (%lu file)">
        <source></source>
        <translation>%s (%lu Datei)</translation>
    </message>
    <message id="%s (%lu files)">
        <source></source>
        <translation>%s (%lu Dateien)</translation>
    </message>
    <message id="%s&#10;%llu files, %llu directory&#10;%llu bytes">
        <source></source>
        <translation>%s
%llu Dateien, %llu Verzeichnis
%llu Bytes</translation>
    </message>
    <message id="%s&#10;%llu files, %llu directories&#10;%llu bytes">
        <source></source>
        <translation>%s
%llu Dateien, %llu Verzeichnisse
%llu Bytes</translation>
    </message>
    <message id="%lu excluded directory">
        <source></source>
        <translation>%lu ausgeschlossenes Verzeichnis</translation>
    </message>
    <message id="%lu excluded directories">
        <source></source>
        <translation>%lu ausgeschlossene Verzeichnisse</translation>
    </message>
    <message id="%lu excluded file">
        <source></source>
        <translation>%lu ausgeschlossene Datei</translation>
    </message>
    <message id="%lu excluded files">
        <source></source>
        <translation>%lu ausgeschlossene Dateien</translation>
    </message>
    <message id="%lu hidden directory">
        <source></source>
        <translation>%lu verstecktes Verzeichnis</translation>
    </message>
    <message id="%lu hidden directories">
        <source></source>
        <translation>%lu versteckte Verzeichnisse</translation>
    </message>
    <message id="%lu path that could not be read">
        <source></source>
        <translation>%lu nicht lesbarer Pfad</translation>
    </message>
    <message id="%lu paths that could not be read">
        <source></source>
        <translation>%lu nicht lesbare Pfade</translation>
    </message>
    <message id="left %s: %s">
        <source></source>
        <translation>links %s: %s</translation>
    </message>
    <message id="right %s: %s">
        <source></source>
        <translation>rechts %s: %s</translation>
    </message>
    <message id="it is gone or no longer a directory">
        <source></source>
        <translation>es ist nicht mehr da oder kein Verzeichnis mehr</translation>
    </message>
    <message id="the path is longer than the system allows">
        <source></source>
        <translation>der Pfad ist länger, als das System erlaubt</translation>
    </message>
    <message id="listing: %s files in %s directories">
        <source></source>
        <translation>wird gelesen: %s Dateien in %s Verzeichnissen</translation>
    </message>
    <message id="it is a link to a directory">
        <source></source>
        <translation>es ist eine Verknüpfung auf ein Verzeichnis</translation>
    </message>
    <message id="the file changed since it was listed">
        <source></source>
        <translation>die Datei hat sich seit dem Auflisten geändert</translation>
    </message>
    <message id="the name is a directory on one side and something else on the other">
        <source></source>
        <translation>der Name ist auf einer Seite ein Verzeichnis und auf der anderen etwas anderes</translation>
    </message>
</context>
</TS>
