// Packed dates and times, and joining a directory to a name.
#include <ctime>

#include "platform/files.h"

void timeToFileDate(LONGLONG secondsSinceEpoch, FDATE* date, FTIME* time) {
    const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) tm = std::tm{};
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
