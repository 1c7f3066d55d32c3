#include "platform/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Loaded on the main thread before any other thread starts, removed only by tests:
// the flag lets the texts of an English run skip the lookup altogether.
std::mutex gTranslatorsMutex;
std::vector<std::unique_ptr<QTranslator>> gTranslators;
bool gLoaded = false;

bool loaded() {
    std::lock_guard lock(gTranslatorsMutex);
    return gLoaded;
}

bool install(std::unique_ptr<QTranslator> translator) {
    if (!QCoreApplication::instance() || !QCoreApplication::installTranslator(translator.get()))
        return false;
    std::lock_guard lock(gTranslatorsMutex);
    gTranslators.push_back(std::move(translator));
    gLoaded = true;
    return true;
}

// The locale that messages follow, as the C library chooses it: LC_ALL, then
// LC_MESSAGES, then LANG.
std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return "C";
}

// The conversions of a printf format, each as its length modifiers and letter, with a
// '*' for each width or precision taken from the arguments. "%%" reads nothing.
std::vector<std::string> conversionsOf(const char* format) {
    std::vector<std::string> conversions;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        std::string conversion;
        while (*p && std::strchr("-+ #0123456789.*'", *p)) {
            if (*p == '*') conversion += '*';
            ++p;
        }
        while (*p && std::strchr("hlLqjzt", *p)) conversion += *p++;
        if (!*p) {
            conversions.push_back(conversion + "?");
            break;
        }
        conversions.push_back(conversion + *p);
    }
    return conversions;
}

}  // namespace

std::string translateText(const char* text) {
    if (!text) return {};
    if (!*text || !loaded()) return text;
    const QString translated = QCoreApplication::translate(nullptr, text);
    return translated.toStdString();
}

std::string translateText(const std::string& text) {
    return translateText(text.c_str());
}

bool sameConversions(const char* english, const char* translated) {
    return conversionsOf(english) == conversionsOf(translated);
}

std::string translateFormat(const char* format) {
    std::string translated = translateText(format);
    if (!sameConversions(format, translated.c_str())) return format;
    return translated;
}

std::string formatTranslated(const char* english, ...) {
    const std::string format = translateFormat(english);
    va_list args;
    va_start(args, english);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format.c_str(), args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(std::size_t(length));
        std::vsnprintf(text.data(), text.size() + 1, format.c_str(), again);
    }
    va_end(again);
    return text;
}

void loadTranslationsForLocale() {
    const std::string name = messagesLocale();
    // Messages in C and POSIX are the program's own; so is every English locale.
    if (name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0 || name.rfind("en", 0) == 0)
        return;
    const QLocale locale(QString::fromStdString(name.substr(0, name.find_first_of(".@"))));
    const QString beside = QCoreApplication::applicationDirPath();
    auto program = std::make_unique<QTranslator>();
    // Beside the program in the build tree; under share/ of the prefix once installed.
    if (!program->load(locale, QStringLiteral("folvex"), QStringLiteral("_"),
                       beside + QStringLiteral("/translations")) &&
        !program->load(locale, QStringLiteral("folvex"), QStringLiteral("_"),
                       beside + QStringLiteral("/../share/folvex/translations")))
        return;
    if (!install(std::move(program))) return;
    // Qt's own texts (the font dialog, a message box's standard buttons) in the same
    // language, where Qt's catalogue is installed.
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        install(std::move(qt));
}

bool loadTranslationFile(const std::string& path) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QString::fromStdString(path))) return false;
    return install(std::move(translator));
}

void unloadTranslations() {
    std::lock_guard lock(gTranslatorsMutex);
    for (const auto& translator : gTranslators)
        QCoreApplication::removeTranslator(translator.get());
    gTranslators.clear();
    gLoaded = false;
}
