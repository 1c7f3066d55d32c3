// Sizes, dates and times as the details view's cells show them, for the command line,
// where a listing asks for millions of them and from several threads at once.
#pragma once

#include <QLocale>
#include <mutex>
#include <string>
#include <vector>

#include "platform/container_internal.h"

struct LocalePiece {
    enum Kind { literal, day, month, monthName, year, hour24, hour12, minute, second, dayPeriod };
    Kind kind = literal;
    int digits = 1;    // a number's least digits (1 or 2; 4 for the year)
    std::string text;  // fixed text; a day period's two texts, a line feed between
    std::vector<std::string> names;  // a month's name, January first
};

struct LocalePattern {
    bool usable = false;
    std::vector<LocalePiece> pieces;
};

struct LocaleNumbers {
    bool usable = false;
    std::string separator;
    std::size_t least = 3;          // digits in the group on the right
    std::size_t higher = 3;         // digits in each group left of it
    std::size_t fewestGrouped = 0;  // numbers with fewer digits have no separator; 0: never
};

// The texts of one locale, the same bytes as cellFormatsFor gives. Any thread.
class LocaleCells {
  public:
    explicit LocaleCells(const QLocale& locale);
    std::string size(ULONGLONG value) const;
    std::string date(const CDATE& value) const;
    std::string time(const CTIME& value) const;
    // Whether the texts are made without Qt (for tests and figures).
    bool makesSizes() const { return numbers_.usable; }
    bool makesDates() const { return date_.usable; }
    bool makesTimes() const { return time_.usable; }

  private:
    std::string fast(ULONGLONG value) const;
    std::string fast(const CDATE& value) const;
    std::string fast(const CTIME& value) const;
    std::string qtSize(ULONGLONG value) const;
    std::string qtDate(const CDATE& value) const;
    std::string qtTime(const CTIME& value) const;

    CellFormats formats_;
    LocaleNumbers numbers_;
    LocalePattern date_;
    LocalePattern time_;
    mutable std::mutex qtLock_;
};
