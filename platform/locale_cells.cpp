// The locale texts of sizes, dates and times for the command line, where a listing
// asks for millions of them and from several threads at once.
//
// Qt formats each value through its format string, its calendar and its locale
// lookups, under locks that the threads would share. Instead the formats are read
// once into pieces (fixed text, numbers of a given width, the day period), and the
// pieces are held to Qt's own answer for a set of probe values before they are used.
// A locale whose texts the pieces cannot give (other digits, month names, quoted
// text) keeps Qt's answer, asked under a lock; so does any value outside the probed
// ranges. Either way the texts are Qt's, byte for byte.
#include "platform/locale_cells.h"

#include <QDate>
#include <QTime>

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

void appendNumber(std::string* out, unsigned value, int digits) {
    char buffer[12];
    int length = 0;
    do {
        buffer[length++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = length; i < digits; ++i) out->push_back('0');
    while (length) out->push_back(buffer[--length]);
}

// The pieces of a date or time format, or an unusable pattern where a letter means
// more than a number of fields the pieces know.
LocalePattern readPattern(const QString& format, const QLocale& locale) {
    LocalePattern pattern;
    bool twelveHours = false;
    for (QChar c : format) twelveHours = twelveHours || c == u'A' || c == u'a';
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        qsizetype j = i;
        while (j < format.size() && format[j] == c) ++j;
        const qsizetype run = j - i;
        LocalePiece piece;
        const bool ascii = c.unicode() < 0x80;
        if (c == u'\'') {
            return {};
        } else if (!ascii || !c.isLetter()) {
            piece.text = utf8(format.mid(i, run));
        } else if ((c == u'd' || c == u'M' || c == u'H' || c == u'h' || c == u'm' || c == u's') &&
                   run <= 2) {
            piece.digits = int(run);
            piece.kind = c == u'd'   ? LocalePiece::day
                         : c == u'M' ? LocalePiece::month
                         : c == u'H' ? LocalePiece::hour24
                         : c == u'h' ? (twelveHours ? LocalePiece::hour12 : LocalePiece::hour24)
                         : c == u'm' ? LocalePiece::minute
                                     : LocalePiece::second;
        } else if (c == u'M' && run <= 4) {
            // The month's name, as Qt gives it inside a date.
            piece.kind = LocalePiece::monthName;
            for (int month = 1; month <= 12; ++month)
                piece.names.push_back(utf8(locale.toString(QDate(2001, month, 1), format.mid(i, run))));
        } else if (c == u'y' && run == 4) {
            piece.kind = LocalePiece::year;
            piece.digits = 4;
        } else if ((c == u'A' || c == u'a') && run == 1) {
            // "AP" and "ap" are one token with "A" and "a"; Qt gives its texts.
            const QChar p = c == u'A' ? u'P' : u'p';
            if (j < format.size() && format[j] == p) ++j;
            const QString token = format.mid(i, j - i);
            piece.kind = LocalePiece::dayPeriod;
            piece.text = utf8(locale.toString(QTime(1, 0), token)) + '\n' +
                         utf8(locale.toString(QTime(13, 0), token));
        } else {
            return {};
        }
        pattern.pieces.push_back(piece);
        i = j;
    }
    pattern.usable = true;
    return pattern;
}

void render(const LocalePattern& pattern, int year, int month, int day, int hours, int minutes,
            int seconds, std::string* out) {
    for (const LocalePiece& piece : pattern.pieces) {
        switch (piece.kind) {
            case LocalePiece::literal: *out += piece.text; break;
            case LocalePiece::day: appendNumber(out, unsigned(day), piece.digits); break;
            case LocalePiece::month: appendNumber(out, unsigned(month), piece.digits); break;
            case LocalePiece::monthName: *out += piece.names[std::size_t(month - 1)]; break;
            case LocalePiece::year: appendNumber(out, unsigned(year), piece.digits); break;
            case LocalePiece::hour24: appendNumber(out, unsigned(hours), piece.digits); break;
            case LocalePiece::hour12: {
                const int h = hours % 12;
                appendNumber(out, unsigned(h == 0 ? 12 : h), piece.digits);
                break;
            }
            case LocalePiece::minute: appendNumber(out, unsigned(minutes), piece.digits); break;
            case LocalePiece::second: appendNumber(out, unsigned(seconds), piece.digits); break;
            case LocalePiece::dayPeriod: {
                const std::size_t cut = piece.text.find('\n');
                if (hours < 12)
                    out->append(piece.text, 0, cut);
                else
                    out->append(piece.text, cut + 1, std::string::npos);
                break;
            }
        }
    }
}

void renderNumber(const LocaleNumbers& numbers, ULONGLONG value, std::string* out) {
    char digits[24];
    std::size_t length = 0;
    do {
        digits[length++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    const bool grouped = numbers.fewestGrouped && length >= numbers.fewestGrouped;
    for (std::size_t i = length; i-- > 0;) {
        out->push_back(digits[i]);
        if (!grouped || i == 0) continue;
        const bool boundary =
            i == numbers.least || (i > numbers.least && (i - numbers.least) % numbers.higher == 0);
        if (boundary) *out += numbers.separator;
    }
}

// The grouping as Qt writes it: the group sizes from a long number, and the fewest
// digits that are grouped at all from numbers of every length.
LocaleNumbers readNumbers(const QLocale& locale) {
    LocaleNumbers numbers;
    if (locale.zeroDigit() != QStringLiteral("0")) return numbers;
    numbers.separator = utf8(locale.groupSeparator());
    std::string all;
    ULONGLONG power = 1;
    for (std::size_t length = 1; length <= 20; ++length, power *= 10) {
        const std::string text = utf8(locale.toString(qulonglong(power)));
        if (numbers.fewestGrouped == 0 && text.size() != length) numbers.fewestGrouped = length;
    }
    if (numbers.fewestGrouped) {
        if (numbers.separator.empty()) return numbers;
        const std::string text = utf8(locale.toString(qulonglong(18446744073709551615ULL)));
        const std::size_t last = text.rfind(numbers.separator);
        if (last == std::string::npos) return numbers;
        numbers.least = text.size() - last - numbers.separator.size();
        const std::size_t before = text.rfind(numbers.separator, last - 1);
        if (before != std::string::npos && last > before)
            numbers.higher = last - before - numbers.separator.size();
        if (numbers.least == 0 || numbers.higher == 0) return numbers;
    }
    numbers.usable = true;
    return numbers;
}

bool isPlainDate(const CDATE& date) {
    if (date.year < 1000 || date.year > 9999 || date.month < 1 || date.month > 12) return false;
    return QDate(date.year, date.month, 1).daysInMonth() >= date.day && date.day >= 1;
}

bool isPlainTime(const CTIME& time) {
    return time.hours < 24 && time.minutes < 60 && time.seconds < 60;
}

}  // namespace

LocaleCells::LocaleCells(const QLocale& locale) : formats_(cellFormatsFor(locale)) {
    numbers_ = readNumbers(formats_.locale);
    date_ = readPattern(formats_.dateFormat, formats_.locale);
    time_ = readPattern(formats_.timeFormat, formats_.locale);
    // The pieces stand only where they give Qt's own texts.
    ULONGLONG value = 0;
    for (int length = 1; length <= 20 && numbers_.usable; ++length) {
        value = value * 10 + ULONGLONG(9 - length % 10);
        for (ULONGLONG probe : {value, value / 7 + 1})
            numbers_.usable = numbers_.usable && fast(probe) == qtSize(probe);
    }
    for (ULONGLONG probe : {0ULL, 18446744073709551615ULL})
        numbers_.usable = numbers_.usable && fast(probe) == qtSize(probe);
    for (const CDATE& probe : {CDATE{1, 1, 1980}, CDATE{31, 12, 2099}, CDATE{9, 10, 2027},
                               CDATE{29, 2, 2024}, CDATE{15, 7, 1000}, CDATE{28, 11, 9999}})
        date_.usable = date_.usable && fast(probe) == qtDate(probe);
    for (UCHAR month = 1; month <= 12; ++month)
        date_.usable = date_.usable && fast(CDATE{15, month, 2027}) == qtDate(CDATE{15, month, 2027});
    for (const CTIME& probe : {CTIME{0, 0, 0, 0}, CTIME{9, 5, 8, 0}, CTIME{11, 59, 58, 0},
                               CTIME{12, 0, 0, 0}, CTIME{13, 7, 30, 0}, CTIME{23, 59, 59, 0}})
        time_.usable = time_.usable && fast(probe) == qtTime(probe);
}

std::string LocaleCells::size(ULONGLONG value) const {
    return numbers_.usable ? fast(value) : qtSize(value);
}

std::string LocaleCells::date(const CDATE& value) const {
    return date_.usable && isPlainDate(value) ? fast(value) : qtDate(value);
}

std::string LocaleCells::time(const CTIME& value) const {
    return time_.usable && isPlainTime(value) ? fast(value) : qtTime(value);
}

std::string LocaleCells::fast(ULONGLONG value) const {
    std::string text;
    renderNumber(numbers_, value, &text);
    return text;
}

std::string LocaleCells::fast(const CDATE& value) const {
    std::string text;
    render(date_, value.year, value.month, value.day, 0, 0, 0, &text);
    return text;
}

std::string LocaleCells::fast(const CTIME& value) const {
    std::string text;
    render(time_, 0, 0, 0, value.hours, value.minutes, value.seconds, &text);
    return text;
}

// Qt's locale is shared by the threads that ask: one at a time.
std::string LocaleCells::qtSize(ULONGLONG value) const {
    const std::lock_guard<std::mutex> hold(qtLock_);
    return utf8(formats_.locale.toString(qulonglong(value)));
}

std::string LocaleCells::qtDate(const CDATE& value) const {
    const std::lock_guard<std::mutex> hold(qtLock_);
    return utf8(cellDateText(formats_, value));
}

std::string LocaleCells::qtTime(const CTIME& value) const {
    const std::lock_guard<std::mutex> hold(qtLock_);
    return utf8(cellTimeText(formats_, value));
}

namespace {

// The locale of the process as it started.
const LocaleCells& startLocaleCells() {
    static const LocaleCells cells{QLocale()};
    return cells;
}

}  // namespace

std::string localeSizeText(ULONGLONG size) {
    return startLocaleCells().size(size);
}

std::string localeDateText(const CDATE& date) {
    return startLocaleCells().date(date);
}

std::string localeTimeText(const CTIME& time) {
    return startLocaleCells().time(time);
}
