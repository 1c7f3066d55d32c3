// Packed dates and times, and joining a directory to a name.
#include <atomic>
#include <ctime>

#include "platform/files.h"

namespace {

constexpr LONGLONG kSecondsPerDay = 86400;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
LONGLONG daysFromCivil(LONGLONG year, unsigned month, unsigned day) {
    year -= month <= 2;
    const LONGLONG era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = unsigned(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + LONGLONG(dayOfEra) - 719468;
}

void civilFromDays(LONGLONG days, std::tm* tm) {
    days += 719468;
    const LONGLONG era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    tm->tm_mday = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
    tm->tm_mon = int(month) - 1;
    tm->tm_year = int(LONGLONG(yearOfEra) + era * 400 + (month <= 2) - 1900);
}

LONGLONG floorDiv(LONGLONG a, LONGLONG b) {
    return a / b - (a % b < 0);
}

// What the local clock reads at t, as seconds since the epoch read as UTC, minus t:
// the zone's offset, and any leap seconds the zone counts.
bool localShift(LONGLONG t, LONGLONG* shift) {
    const std::time_t at = static_cast<std::time_t>(t);
    std::tm tm{};
    if (!localtime_r(&at, &tm)) return false;
    const LONGLONG local =
        daysFromCivil(LONGLONG(tm.tm_year) + 1900, unsigned(tm.tm_mon + 1), unsigned(tm.tm_mday)) *
            kSecondsPerDay +
        tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    *shift = local - t;
    return true;
}

// A UTC day over which the local clock runs at one fixed shift from UTC: its times
// are broken down by arithmetic, without glibc's lock or its search of the zone's
// rules. Each thread keeps its own days; a day is checked (the shift at its first
// and last second equal) only once it comes a second time, so that times spread over
// more days than are kept cost no more than before.
enum class DayState : unsigned char { seenOnce, steady, changing };
struct LocalDate {
    short year;           // since 1900
    unsigned char month;  // 0-11
    unsigned char day;
};
struct LocalDay {
    int day;
    int shift;
    unsigned generation;  // the days of older generations are forgotten
    DayState state;
    // The local dates the day's times fall on: the one its first second reads, and
    // the next.
    LocalDate dates[2];
};
constexpr unsigned kKeptDays = 512;
// Kept days are some 23,000 years either side of 1970, so that their years fit a
// LocalDate; any other time takes glibc's way.
constexpr LONGLONG kMostDays = 1LL << 23;

thread_local LocalDay tDays[kKeptDays];
// Generation 0 is no generation: the days of a new thread are all empty.
std::atomic<unsigned> gGeneration{1};

bool localTimeByDay(LONGLONG t, std::tm* tm) {
    const LONGLONG day = floorDiv(t, kSecondsPerDay);
    if (day <= -kMostDays || day >= kMostDays) return false;
    const unsigned generation = gGeneration.load(std::memory_order_relaxed);
    LocalDay& kept = tDays[std::uint64_t(day) % kKeptDays];
    if (kept.generation != generation || kept.day != int(day)) {
        kept = LocalDay{int(day), 0, generation, DayState::seenOnce, {}};
        return false;
    }
    if (kept.state == DayState::changing) return false;
    if (kept.state == DayState::seenOnce) {
        LONGLONG first = 0, last = 0;
        const LONGLONG start = day * kSecondsPerDay;
        const bool steady = localShift(start, &first) &&
                            localShift(start + kSecondsPerDay - 1, &last) && first == last &&
                            first > -kSecondsPerDay && first < kSecondsPerDay;
        // A change of offset (or a leap second) that day: glibc's way for each time.
        kept.state = steady ? DayState::steady : DayState::changing;
        if (!steady) return false;
        kept.shift = int(first);
        const LONGLONG firstLocalDay = floorDiv(start + first, kSecondsPerDay);
        for (int i = 0; i < 2; ++i) {
            std::tm date{};
            civilFromDays(firstLocalDay + i, &date);
            kept.dates[i] = {short(date.tm_year), (unsigned char)date.tm_mon,
                             (unsigned char)date.tm_mday};
        }
    }
    const LONGLONG local = t + kept.shift;
    const LONGLONG localDay = floorDiv(local, kSecondsPerDay);
    const LONGLONG second = local - localDay * kSecondsPerDay;
    // With a shift of less than a day the first second reads the day before where the
    // shift is negative; a time reads that local day or the one after.
    const LocalDate& date = kept.dates[localDay - (day - (kept.shift < 0))];
    tm->tm_year = date.year;
    tm->tm_mon = date.month;
    tm->tm_mday = date.day;
    tm->tm_hour = int(second / 3600);
    tm->tm_min = int(second / 60 % 60);
    tm->tm_sec = int(second % 60);
    return true;
}

}  // namespace

void forgetLocalTimeDays() {
    gGeneration.fetch_add(1, std::memory_order_relaxed);
}

void timeToFileDate(LONGLONG secondsSinceEpoch, FDATE* date, FTIME* time) {
    std::tm tm{};
    if (!localTimeByDay(secondsSinceEpoch, &tm)) {
        const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
        if (!localtime_r(&t, &tm)) tm = std::tm{};
    }
    if (date) {
        date->day = UCHAR(tm.tm_mday);
        date->month = UCHAR(tm.tm_mon + 1);
        // Sixteen bits counted from 1980 wrap for earlier years (1970 is 0xFFF6); the
        // scan undoes that when it turns the year into years since 1900.
        date->year = USHORT(tm.tm_year + 1900 - 1980);
    }
    if (time) {
        // A leap second (tm_sec 60) still fits the 0-29 range.
        time->twosecs = UCHAR(tm.tm_sec >= 59 ? 29 : tm.tm_sec / 2);
        time->minutes = UCHAR(tm.tm_min);
        time->hours = UCHAR(tm.tm_hour);
    }
}

std::string joinPath(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    std::string path;
    path.reserve(directory.size() + 1 + name.size());
    path += directory;
    path += '/';
    path += name;
    return path;
}
