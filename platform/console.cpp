// The window system without a screen: the prompts that stand in for message boxes,
// the terminal's status line, and the texts the command line needs of the platform.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>
// The terminal headers name a control character CTIME, which is our record's name.
#undef CTIME

#include <QDateTime>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/translation.h"
#include "platform/window_internal.h"

namespace {

std::atomic<bool> gWithoutScreen{false};
std::atomic<ULONG> gAnswer{MBID_YES};

// Both streams and the status line are written under one lock, so that a prompt
// of the worker and a line of the main thread never cut into each other.
std::mutex gConsoleMutex;
std::string gStatus;
bool gStatusShown = false;
int gOutputError = 0;  // errno of the first write to standard output that failed

void noteOutputError(ConsoleStream stream, bool failed) {
    if (failed && stream == ConsoleStream::output && !gOutputError) gOutputError = errno ? errno : EIO;
}

FILE* fileOf(ConsoleStream stream) {
    return stream == ConsoleStream::output ? stdout : stderr;
}

int descriptorOf(ConsoleStream stream) {
    return stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO;
}

std::size_t terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
    return 80;
}

// Cuts at a character boundary, never inside a UTF-8 sequence; one column a
// character is near enough for a status line.
std::string fitToWidth(const std::string& text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters > columns) return text.substr(0, i);
    }
    return text;
}

void takeStatusAway() {
    if (!gStatusShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    gStatusShown = false;
}

void showStatus() {
    if (gStatus.empty()) return;
    // One column short of the width, so that the cursor never wraps to a new line.
    std::fputs(fitToWidth(gStatus, terminalColumns() - 1).c_str(), stderr);
    std::fflush(stderr);
    gStatusShown = true;
}

}  // namespace

void markWithoutScreen() {
    gWithoutScreen = true;
    // Without TZ, glibc looks at /etc/localtime again on every local-time conversion;
    // a listing converts a time or two per row. Naming that same file keeps its rules
    // and spares the looks. Set before any other thread runs; a TZ of the user's stays.
    setenv("TZ", ":/etc/localtime", 0);
}

BOOL WinIsWithoutScreen() {
    return gWithoutScreen ? TRUE : FALSE;
}

void setConsoleAnswer(ULONG answer) {
    gAnswer = answer == MBID_NO ? MBID_NO : MBID_YES;
}

bool isTerminal(ConsoleStream stream) {
    return isatty(descriptorOf(stream)) == 1;
}

void writeConsole(ConsoleStream stream, const std::string& text) {
    std::lock_guard lock(gConsoleMutex);
    const bool statusWasShown = gStatusShown;
    takeStatusAway();
    errno = 0;
    noteOutputError(stream,
                    std::fwrite(text.data(), 1, text.size(), fileOf(stream)) != text.size());
    if (statusWasShown) {
        errno = 0;
        noteOutputError(stream, std::fflush(fileOf(stream)) != 0);
        showStatus();
    }
}

std::string consoleOutputFailure() {
    std::lock_guard lock(gConsoleMutex);
    errno = 0;
    noteOutputError(ConsoleStream::output, std::fflush(stdout) != 0);
    return gOutputError ? std::strerror(gOutputError) : std::string();
}

bool isDisplayAvailable() {
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (!platforms || !*platforms) return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
    // "wayland;xcb" names platforms to try in turn; "xcb:option" carries options.
    const std::string list = platforms;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        start = end + 1;
        if (name.empty()) continue;
        if (name == "xcb") {
            if (isSet("DISPLAY")) return true;
        } else if (name.compare(0, 7, "wayland") == 0) {
            if (isSet("WAYLAND_DISPLAY")) return true;
        } else {
            // offscreen, minimal, vnc, linuxfb, eglfs: no display server to reach.
            return true;
        }
    }
    return false;
}

void setConsoleStatus(const std::string& text) {
    static const bool terminal = isTerminal(ConsoleStream::error);
    if (!terminal) return;
    std::lock_guard lock(gConsoleMutex);
    // Lines written to standard output meanwhile must reach the terminal before the
    // status line is drawn below them.
    std::fflush(stdout);
    takeStatusAway();
    gStatus = text;
    showStatus();
}

ULONG promptOnConsole(const MessageBoxRequest& request) {
    const ULONG buttons = request.style & 0x000F;
    const bool question = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
    const bool yes = gAnswer == MBID_YES;
    std::string text = translateText(request.title) + ": " + translateText(request.text);
    if (question) {
        // The question stands on the first line; reasons may follow it on lines of
        // their own.
        const std::size_t end = text.find('\n');
        text.insert(end == std::string::npos ? text.size() : end, yes ? " Yes" : " No");
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fflush(stdout);
    writeConsole(ConsoleStream::error, text);
    if (question) return yes ? MBID_YES : MBID_NO;
    if (buttons == MB_OKCANCEL) return yes ? MBID_OK : MBID_CANCEL;
    return MBID_OK;
}

namespace {

constexpr int kOffsetChangesThatDay = 1 << 30;

// The zone's offset is looked up once a day: most days keep one offset from start to
// end, and only on a day that changes it does each time need a look of its own. A
// listing of many files would otherwise spend most of its time in the zone rules.
int offsetFromUtc(const QDate& day, const QTime& clock) {
    thread_local std::unordered_map<qint64, int> offsetOfDay;
    const qint64 key = day.toJulianDay();
    auto found = offsetOfDay.find(key);
    if (found == offsetOfDay.end()) {
        const int start = QDateTime(day, QTime(0, 0), Qt::LocalTime).offsetFromUtc();
        const int end = QDateTime(day, QTime(23, 59, 59), Qt::LocalTime).offsetFromUtc();
        found = offsetOfDay.emplace(key, start == end ? start : kOffsetChangesThatDay).first;
    }
    if (found->second != kOffsetChangesThatDay) return found->second;
    return QDateTime(day, clock, Qt::LocalTime).offsetFromUtc();
}

}  // namespace

std::string isoDateTimeText(const CDATE& date, const CTIME& time) {
    const QDate day(date.year, date.month, date.day);
    const QTime clock(time.hours, time.minutes, time.seconds);
    if (!day.isValid() || !clock.isValid()) return {};
    const int offset = offsetFromUtc(day, clock);
    const int magnitude = (offset < 0 ? -offset : offset) / 60;
    if (date.year > 9999) {
        char wide[40];
        std::snprintf(wide, sizeof wide, "%d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year,
                      date.month, date.day, time.hours, time.minutes, time.seconds,
                      offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
        return wide;
    }
    // Written by hand: a listing writes one or two a row, and printf is most of that.
    char text[] = "0000-00-00T00:00:00+00:00";
    const auto put = [&text](int at, int digits, int value) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) text[at + i] = char('0' + value % 10);
    };
    put(0, 4, date.year);
    put(5, 2, date.month);
    put(8, 2, date.day);
    put(11, 2, time.hours);
    put(14, 2, time.minutes);
    put(17, 2, time.seconds);
    text[19] = offset < 0 ? '-' : '+';
    put(20, 2, magnitude / 60);
    put(23, 2, magnitude % 60);
    return std::string(text, sizeof text - 1);
}
