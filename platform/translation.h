// Texts in the user's language. The program's texts are written in English; the
// platform translates them where it shows them (templates, titles, buttons, message
// boxes, column titles) from the catalogue chosen by the locale at start. In the C or
// an English locale no catalogue is loaded and every text stays as it is, byte for
// byte. lupdate finds the texts through these names (translations/CMakeLists.txt).
#pragma once

#include <string>

// Marks a text for the catalogue where it is defined (a table, a constant) and left
// as it is: whoever shows it translates it.
#define TEXT_NOOP(text) text

// The text in the user's language; the text itself when the catalogue lacks it.
std::string translateText(const char* text);
std::string translateText(const std::string& text);

// A printf format in the user's language. A translation whose conversions do not
// read the same arguments in the same order as the English ones (a slip in the
// catalogue) is not used: the English format is.
std::string translateFormat(const char* format);

// printf into a string with the format in the user's language (translateFormat).
std::string formatTranslated(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when both formats read the same arguments in the same order.
bool sameConversions(const char* english, const char* translated);

// Loads the program's catalogue for the locale (LANG, LC_MESSAGES, LC_ALL), and Qt's
// own for its standard buttons; nothing for C and English. Called once by
// WinInitialize.
void loadTranslationsForLocale();
// Loads one catalogue file in place of the locale's (tests, and a translator trying
// a catalogue); false when it cannot be read.
bool loadTranslationFile(const std::string& path);
// Removes every catalogue the program loaded.
void unloadTranslations();
