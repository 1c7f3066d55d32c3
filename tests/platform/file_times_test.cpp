// Local times broken down into packed dates and times must read exactly as glibc's
// localtime_r reads them, across offset changes, odd offsets and zone changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// Sets the process's zone for the test's own conversions and puts the old one back.
class ZoneScope {
  public:
    ZoneScope() {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    }
    ~ZoneScope() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        forgetLocalTimeDays();
    }
    void use(const std::string& zone) {
        setenv("TZ", zone.c_str(), 1);
        tzset();
        forgetLocalTimeDays();
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

bool zoneInstalled(const std::string& zone) {
    if (zone.find('/') == std::string::npos && zone.find(',') != std::string::npos) return true;
    struct stat st;
    return stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
}

std::time_t utc(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    return timegm(&tm);
}

// Every step seconds from first to last, and each day's first and last second.
std::vector<std::time_t> timesBetween(std::time_t first, std::time_t last, std::time_t step) {
    std::vector<std::time_t> times;
    for (std::time_t t = first; t <= last; t += step) times.push_back(t);
    for (std::time_t day = first - ((first % 86400) + 86400) % 86400; day <= last; day += 86400) {
        times.push_back(day);
        times.push_back(day + 86399);
    }
    return times;
}

// What localtime_r says, in the packed fields, against timeToFileDate; each time is
// asked three times, so that a day is met unseen, seen once and kept.
void expectSameAsGlibc(const std::string& zone, const std::vector<std::time_t>& times) {
    int mismatches = 0;
    for (int round = 0; round < 3; ++round)
        for (std::time_t t : times) {
            std::tm tm{};
            ASSERT_NE(localtime_r(&t, &tm), nullptr) << zone << " " << t;
            FDATE date{};
            FTIME time{};
            timeToFileDate(LONGLONG(t), &date, &time);
            const bool same = date.year == USHORT(tm.tm_year + 1900 - 1980) &&
                              date.month == tm.tm_mon + 1 && date.day == tm.tm_mday &&
                              time.hours == tm.tm_hour && time.minutes == tm.tm_min &&
                              time.twosecs == (tm.tm_sec >= 59 ? 29 : tm.tm_sec / 2);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << zone << ": " << t << " round " << round << " reads "
                              << SHORT(date.year) + 1980 << "-" << int(date.month) << "-"
                              << int(date.day) << " " << int(time.hours) << ":" << int(time.minutes)
                              << ", glibc " << tm.tm_year + 1900 << "-" << tm.tm_mon + 1 << "-"
                              << tm.tm_mday << " " << tm.tm_hour << ":" << tm.tm_min;
        }
}

TEST(LocalFileTimes, ReadAsGlibcDoesAcrossOffsetChangesAndZones) {
    struct Span {
        int fromYear, fromMonth, toYear, toMonth;
        std::time_t step;
    };
    // A year of changes each, and the odd corners: local mean times before 1900, the
    // war years, times before 1970, a skipped calendar day (Apia, end of 2011).
    const std::vector<Span> spans = {
        {2024, 1, 2025, 1, 3917},  {1890, 1, 1894, 1, 86413 * 3}, {1940, 1, 1950, 1, 40009},
        {1968, 1, 1971, 1, 20011}, {2011, 12, 2012, 1, 601},      {2037, 12, 2038, 3, 7211},
    };
    // Offsets of half and quarter hours, a change of half an hour (Lord Howe), a zone
    // given by its rules alone, one that counts leap seconds, and one without changes.
    const std::vector<std::string> zones = {"Europe/Berlin",
                                            "Australia/Lord_Howe",
                                            "Asia/Kathmandu",
                                            "America/St_Johns",
                                            "Pacific/Apia",
                                            "Europe/Paris",
                                            "right/Europe/Berlin",
                                            "CET-1CEST,M3.5.0,M10.5.0/3",
                                            "UTC"};
    std::vector<std::vector<std::time_t>> times;
    for (const Span& s : spans)
        times.push_back(
            timesBetween(utc(s.fromYear, s.fromMonth, 1), utc(s.toYear, s.toMonth, 1), s.step));
    // Each second around the leap second at the end of 2016, as a zone that counts
    // leap seconds numbers them.
    times.push_back(timesBetween(utc(2017, 1, 1) - 100, utc(2017, 1, 1) + 100, 1));
    if (!zoneInstalled("Europe/Berlin") || !zoneInstalled("Australia/Lord_Howe"))
        GTEST_SKIP() << "the zone data (tzdata) is not installed";
    ZoneScope scope;
    // The zones one after the other on the same times, in one thread: the days kept
    // for one zone never answer for the next.
    for (const std::vector<std::time_t>& some : times)
        for (const std::string& zone : zones) {
            if (!zoneInstalled(zone)) continue;
            scope.use(zone);
            expectSameAsGlibc(zone, some);
        }
}

}  // namespace
