#include "platform/control_texts.h"

#include <cctype>

namespace {

// Where a creation text's marker stands: a '~' with a character after it.
std::size_t markerPosition(const std::string& text, bool marksMnemonic) {
    if (!marksMnemonic) return std::string::npos;
    const std::size_t at = text.find('~');
    return at != std::string::npos && at + 1 < text.size() ? at : std::string::npos;
}

}  // namespace

QString plainText(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

char mnemonicLetter(const std::string& text, bool marksMnemonic) {
    const std::size_t at = markerPosition(text, marksMnemonic);
    if (at == std::string::npos) return 0;
    return char(std::tolower(static_cast<unsigned char>(text[at + 1])));
}

QString ampersandText(const std::string& text, bool marksMnemonic, bool underline) {
    const std::size_t at = markerPosition(text, marksMnemonic);
    QString before = plainText(at == std::string::npos ? text : text.substr(0, at));
    before.replace(QStringLiteral("&"), QStringLiteral("&&"));
    if (at == std::string::npos) return before;
    QString after = plainText(text.substr(at + 1));
    after.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return before + (underline ? QStringLiteral("&") : QString()) + after;
}

QString labelText(const std::string& text, bool marksMnemonic) {
    const std::size_t at = markerPosition(text, marksMnemonic);
    if (at == std::string::npos) return plainText(text);
    return plainText(text.substr(0, at)) + plainText(text.substr(at + 1));
}

QString titleText(const std::string& text) {
    QString title = plainText(text);
    // "[*][*]" is how Qt shows a "[*]" of the text itself.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}
