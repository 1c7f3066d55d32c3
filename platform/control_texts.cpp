#include "platform/control_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <cctype>
#include <vector>

#include "platform/accessibility_internal.h"
#include "platform/translation.h"
#include "platform/visible_text.h"

namespace {

// Where a creation text's marker stands: a '~' with a character after it.
std::size_t markerPosition(const std::string& text, bool marksMnemonic) {
    if (!marksMnemonic) return std::string::npos;
    const std::size_t at = text.find('~');
    return at != std::string::npos && at + 1 < text.size() ? at : std::string::npos;
}

// One line's paths, cut at each '/'. A part between two '/' that holds no blank is a
// middle component when it is neither the first of its path (after a blank, or at the
// start of the line) nor its last (followed by a blank or the end of the line).
struct PathParts {
    QStringList parts;
    std::vector<std::vector<int>> droppable;  // per path, its middle components in order
};

PathParts splitPaths(const QString& line) {
    PathParts p;
    p.parts = line.split(QLatin1Char('/'));
    const int n = int(p.parts.size());
    std::vector<int> current;
    for (int i = 1; i < n; ++i) {
        const QString& before = p.parts[i - 1];
        const bool first =
            (i == 1 && before.isEmpty()) || (!before.isEmpty() && before.back().isSpace());
        const bool blank = p.parts[i].contains(QLatin1Char(' '));
        const bool last = i == n - 1 || blank;
        if (first && !current.empty()) {
            p.droppable.push_back(current);
            current.clear();
        }
        if (!first && !last && !p.parts[i].isEmpty()) current.push_back(i);
        if (last && !current.empty()) {
            p.droppable.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) p.droppable.push_back(current);
    return p;
}

QString joinKept(const QStringList& parts, const std::vector<bool>& dropped) {
    QString out;
    bool inGap = false;
    for (int i = 0; i < int(parts.size()); ++i) {
        if (dropped[std::size_t(i)]) {
            if (!inGap) out += QStringLiteral("/...");
            inGap = true;
            continue;
        }
        inGap = false;
        if (i > 0) out += QLatin1Char('/');
        out += parts[i];
    }
    return out;
}

QString fittedLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    PathParts p = splitPaths(line);
    std::vector<bool> dropped(std::size_t(p.parts.size()), false);
    QString shown = line;
    for (;;) {
        auto most = p.droppable.end();
        for (auto it = p.droppable.begin(); it != p.droppable.end(); ++it)
            if (!it->empty() && (most == p.droppable.end() || it->size() > most->size())) most = it;
        if (most == p.droppable.end()) break;
        // The components nearest the start give way first, so the last ones stay longest.
        dropped[std::size_t(most->front())] = true;
        most->erase(most->begin());
        shown = joinKept(p.parts, dropped);
        if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
    return metrics.elidedText(shown, Qt::ElideMiddle, width);
}

int buttonTextRoom(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const QStyle::SubElement contents =
        qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
        : qobject_cast<QCheckBox*>(button)  ? QStyle::SE_CheckBoxContents
                                            : QStyle::SE_PushButtonContents;
    // A little room for the focus frame the style draws around the text.
    return button->style()->subElementRect(contents, &option, button).width() - 4;
}

// Qt shows a tooltip that looks like markup as rich text: such a text is escaped.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

QString fittedPathText(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0) return text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList fitted;
    for (const QString& line : lines) fitted << fittedLine(line, metrics, width);
    return fitted.join(QLatin1Char('\n'));
}

void showButtonText(QAbstractButton* button, const std::string& original, bool marksMnemonic) {
    if (marksMnemonic) {
        button->setText(ampersandText(original, marksMnemonic, true));
        button->setToolTip(QString());
        setReadableText(button, labelText(original, marksMnemonic));
        return;
    }
    const QString whole = plainText(translateText(original));
    QString shown = fittedPathText(whole, button->fontMetrics(), buttonTextRoom(button));
    button->setToolTip(shown == whole ? QString() : plainToolTip(whole));
    // A screen reader reads the whole text, however much of it the button shows.
    setReadableText(button, whole);
    button->setText(shown.replace(QStringLiteral("&"), QStringLiteral("&&")));
}

void showLabelText(QLabel* label, const std::string& original, bool marksMnemonic) {
    if (marksMnemonic) {
        label->setText(labelText(original, marksMnemonic));
        label->setToolTip(QString());
        setReadableText(label, label->text());
        return;
    }
    const QString whole = plainText(translateText(original));
    const QString shown =
        fittedPathText(whole, label->fontMetrics(), label->contentsRect().width());
    label->setToolTip(shown == whole ? QString() : plainToolTip(whole));
    setReadableText(label, whole);
    label->setText(shown);
}

QString plainText(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString visiblePlainText(std::string_view text) {
    const std::string shown = visibleText(text);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

char mnemonicLetter(const std::string& original, bool marksMnemonic) {
    const std::string text = translateText(original);
    const std::size_t at = markerPosition(text, marksMnemonic);
    if (at == std::string::npos) return 0;
    return char(std::tolower(static_cast<unsigned char>(text[at + 1])));
}

QString ampersandText(const std::string& original, bool marksMnemonic, bool underline) {
    const std::string text = translateText(original);
    const std::size_t at = markerPosition(text, marksMnemonic);
    QString before = plainText(at == std::string::npos ? text : text.substr(0, at));
    before.replace(QStringLiteral("&"), QStringLiteral("&&"));
    if (at == std::string::npos) return before;
    QString after = plainText(text.substr(at + 1));
    after.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return before + (underline ? QStringLiteral("&") : QString()) + after;
}

QString labelText(const std::string& original, bool marksMnemonic) {
    const std::string text = translateText(original);
    const std::size_t at = markerPosition(text, marksMnemonic);
    if (at == std::string::npos) return plainText(text);
    return plainText(text.substr(0, at)) + plainText(text.substr(at + 1));
}

QString titleText(const std::string& text) {
    QString title = plainText(translateText(text));
    // "[*][*]" is how Qt shows a "[*]" of the text itself.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}
