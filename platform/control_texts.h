// How a window's text reaches its widget. Inside the platform layer only.
//
// A text that the program set at run time (names, paths, settings, anything from
// outside) is shown exactly as it is: never read as markup, and a '~' or '&' in it
// makes no key. Only the text a window was created with (a template's or the program's
// own) marks its mnemonic letter with '~'. Every control takes its text through here,
// so that a change to how texts are shown (shortening long ones, say) sits on top of
// this one place.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;

// The bytes as Qt shows them; bytes that are not UTF-8 show as replacement characters.
QString plainText(const std::string& text);

// A name, path or other one-line text from outside as a control shows it: control
// characters and bytes that are not UTF-8 as \xHH escapes (visibleText).
QString visiblePlainText(std::string_view text);

// The letter a creation text marks with '~', in small letters; 0 when there is none
// and always for a text set at run time.
char mnemonicLetter(const std::string& text, bool marksMnemonic);

// For widgets that read '&' as their mnemonic marker (buttons, group boxes): every '&'
// of the text stays an '&', and a creation text's marked letter is underlined when
// underline is set (or loses only its marker when not).
QString ampersandText(const std::string& text, bool marksMnemonic, bool underline);

// For widgets that show plain text (static texts): a creation text loses its marker.
QString labelText(const std::string& text, bool marksMnemonic);

// Window titles, where Qt reads "[*]" as the place of a modified mark.
QString titleText(const std::string& text);

// A text made from paths that does not fit width pixels: the middle components of its
// paths give way to "..." (each path keeps its first and its last components; the
// path with the most left to give goes first), and where that is not enough the text
// is cut in its middle. A text that fits, or a width not known yet (0), gives the
// text as it is. Each line of a text of several lines is fitted on its own.
QString fittedPathText(const QString& text, const QFontMetrics& metrics, int width);

// Shows a window's text on its button or label. A text set at run time that does not
// fit is shortened by fittedPathText, and the whole text becomes the tooltip.
void showButtonText(QAbstractButton* button, const std::string& text, bool marksMnemonic);
void showLabelText(QLabel* label, const std::string& text, bool marksMnemonic);
