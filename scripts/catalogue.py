#!/usr/bin/env python3
"""Makes the program's catalogues from its sources with Qt's lupdate.

  catalogue.py update LUPDATE LIST-FILE FUNCTIONS CATALOGUE...
      takes the marked texts of the sources named in LIST-FILE into each catalogue
  catalogue.py pseudo LUPDATE LIST-FILE FUNCTIONS CATALOGUE
      makes CATALOGUE anew with every text translated as itself wrapped in ⟦…⟧, for
      the tests that look for texts which reach the user untranslated

The texts are their own ids. lupdate warns that such a message has no source text and
writes an id's '<' and line breaks as they are, which lrelease cannot read or reads as
blanks, and makes formats plural; all of this is dealt with here."""
import os
import re
import subprocess
import sys


def run_lupdate(lupdate, list_file, functions, catalogues):
    command = [lupdate, "-silent", "-locations", "none", "-no-obsolete",
               "-tr-function-alias", functions, "@" + list_file, "-ts", *catalogues]
    done = subprocess.run(command, capture_output=True, text=True)
    # The warning names the id, which may span several lines.
    noise = re.compile(r"lupdate warning: Message with id '.*?' has no source\.\n", re.S)
    # lupdate reads C++ roughly; the definitions it cannot place hold no texts.
    unplaced = re.compile(r"^.*: Ignoring definition of undeclared qualified class\n", re.M)
    sys.stderr.write(unplaced.sub("", noise.sub("", done.stderr)))
    if done.returncode != 0:
        print(done.stdout, file=sys.stderr)
        sys.exit(done.returncode)
    for catalogue in catalogues:
        tidy(catalogue)


def escape_id(match):
    # An XML reader reads a line break in an attribute as a blank: it must be a reference.
    text = match.group(1).replace("<", "&lt;").replace(">", "&gt;").replace("\n", "&#10;")
    return '<message id="' + text + '"'


def singular(match):
    first = re.search(r"<numerusform>(.*?)</numerusform>", match.group(2), flags=re.S)
    return "<translation" + match.group(1) + ">" + (first.group(1) if first else "") + "</translation>"


def tidy(path):
    with open(path, encoding="utf-8") as f:
        catalogue = f.read()
    catalogue = re.sub(r'<message id="([^"]*)"', escape_id, catalogue)
    # lupdate takes a format's arguments for a count and makes the message plural; the
    # program never asks for a plural form, and a language with two would want both.
    catalogue = catalogue.replace(' numerus="yes">', ">")
    catalogue = re.sub(r"<translation([^>]*)>(\s*<numerusform>.*?)</translation>", singular,
                       catalogue, flags=re.S)
    with open(path, "w", encoding="utf-8") as f:
        f.write(catalogue)


def wrap(match):
    translated = "\u27e6" + match.group(2).replace("&#10;", "\n") + "\u27e7"
    body = re.sub(r"<translation[^>]*>[^<]*</translation>",
                  lambda _: "<translation>" + translated + "</translation>", match.group(3))
    return match.group(1) + body + "</message>"


def pseudo(path):
    with open(path, encoding="utf-8") as f:
        catalogue = f.read()
    catalogue = re.sub(r'(<message id="([^"]*)"[^>]*>)(.*?)</message>', wrap, catalogue,
                       flags=re.S)
    with open(path, "w", encoding="utf-8") as f:
        f.write(catalogue)


def main():
    mode, lupdate, list_file, functions, *catalogues = sys.argv[1:]
    if mode == "pseudo" and os.path.exists(catalogues[0]):
        os.remove(catalogues[0])
    run_lupdate(lupdate, list_file, functions, catalogues)
    if mode == "pseudo":
        pseudo(catalogues[0])


main()
