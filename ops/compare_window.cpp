// Folvex's own compare window and the thread that compares for it.
//
// Thread rules. The comparison thread owns nothing of the window: it fills its job and
// posts WMU_COMPARE_DONE to the window, which takes the result on the main thread. A
// window closed first raises the job's stop flag; the post then finds no window, and the
// job goes with the thread's last reference.
#include "ops/compare_window.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/app_state.h"
#include "core/shared_boxes.h"
#include "core/status_texts.h"
#include "core/text_diff.h"
#include "platform/controls.h"
#include "platform/diff_view.h"
#include "platform/threads.h"
#include "platform/translation.h"
#include "platform/visible_text.h"
#include "platform/window.h"

namespace {

// Two paths go in, and either a line diff or a one-line outcome comes out, worked out on a thread
// so that the main thread stays free. openCompareWindow builds the window and a CompareJob, and
// startCompare files the job under a ticket for compareThread to collect. compare then picks a
// byte or a line comparison and fills the job. The message posted at the end brings takeResult to
// pass the content to the view and set the status line. Window and thread each hold a reference to
// the job, so either can end first.
constexpr const char* kClientClass = "FolvexCompare";
constexpr ULONG WMU_COMPARE_DONE = WM_USER + 0x40;
constexpr ULONG kViewId = 100;
constexpr ULONG kStatusId = 101;
// Only this much of each file is judged as text or binary; a NUL further on does not keep a file
// from the line diff.
constexpr std::size_t kSniffBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 1 << 20;

// The paths and client are set before the thread exists, so it reads them without a lock; stop is
// atomic because both sides use it while the thread runs. content stays null after a failure, a
// byte comparison or a stopped diff.
struct CompareJob {
    std::string leftPath, rightPath;
    HWND client = nullptr;
    std::atomic<bool> stop{false};
    // Written by the thread before its post, read by the window after it.
    std::shared_ptr<DiffViewContent> content;
    std::string outcome;  // the status line when there are no differences to step through
    bool coarse = false;
};

// Belongs to the client window, which keeps it under QWL_USER until WM_DESTROY deletes it. The
// count and coarse are kept here because each later move between differences rewrites the status
// line from them.
struct CompareWindow {
    HWND frame = nullptr;
    std::shared_ptr<CompareJob> job;
    std::size_t differences = 0;
    bool coarse = false;
};

// ---- the comparison -------------------------------------------------------------

std::string readFailure(const std::string& path) {
    // Taken first, since building the message may itself change errno.
    const char* reason = std::strerror(errno);
    return formatText("Couldn't read %s: %s", visibleText(path).c_str(), reason);
}

std::string readFailure(const std::string& path, const std::error_code& error) {
    return formatText("Couldn't read %s: %s", visibleText(path).c_str(), error.message().c_str());
}

// Reads at most limit bytes (all with limit 0); false with errno set on failure.
bool readFile(const std::string& path, std::size_t limit, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->clear();
    char buffer[64 * 1024];
    while (limit == 0 || out->size() < limit) {
        // With a limit of 100000 the first pass asks for 65536 bytes and the second for the
        // remaining 34464, so the limit is never passed.
        const std::size_t want =
            limit == 0 ? sizeof buffer : std::min(sizeof buffer, limit - out->size());
        in.read(buffer, std::streamsize(want));
        out->append(buffer, std::size_t(in.gcount()));
        // A short last read sets eof but still delivers bytes, so they are appended before this
        // test. A read error that delivers nothing also leaves here, and the final return reports
        // it.
        if (in.gcount() == 0 || in.eof()) break;
        if (in.bad()) return false;
    }
    return !in.bad();
}

// UTF-8 throughout, no NUL; a sequence cut by the end of the sample counts as whole.
bool looksLikeText(const std::string& sample) {
    const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t n = sample.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == 0) return false;
        std::size_t length = 1;
        if (c >= 0x80) {
            // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF; a
            // continuation byte in the lead position is refused too.
            if (c >= 0xC2 && c <= 0xDF)
                length = 2;
            else if (c >= 0xE0 && c <= 0xEF)
                length = 3;
            else if (c >= 0xF0 && c <= 0xF4)
                length = 4;
            else
                return false;
            for (std::size_t k = 1; k < length; ++k) {
                // For example, a three-byte lead at index 65535 of a 65536-byte sample has its
                // other bytes beyond the sample.
                if (i + k >= n) return true;
                if ((p[i + k] & 0xC0) != 0x80) return false;
            }
        }
        i += length;
    }
    // An empty sample gets here as well, so an empty file is compared as text.
    return true;
}

// Reads both files in step, one chunk at a time, and counts equal bytes in offset, which is
// therefore zero-based. The sizes serve only the messages.
void compareBytes(CompareJob& job, unsigned long long leftSize, unsigned long long rightSize) {
    std::ifstream left(job.leftPath, std::ios::binary), right(job.rightPath, std::ios::binary);
    if (!left) return void(job.outcome = readFailure(job.leftPath));
    if (!right) return void(job.outcome = readFailure(job.rightPath));
    std::string a(kChunkBytes, '\0'), b(kChunkBytes, '\0');
    unsigned long long offset = 0;
    bool differ = false;
    while (!job.stop.load(std::memory_order_relaxed)) {
        left.read(a.data(), std::streamsize(a.size()));
        right.read(b.data(), std::streamsize(b.size()));
        const std::size_t na = std::size_t(left.gcount()), nb = std::size_t(right.gcount());
        const std::size_t common = std::min(na, nb);
        const auto at = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(common), b.begin());
        // With "abcde" against "abc" all 3 common bytes match, offset becomes 3, and the unequal
        // counts below make byte 3 the first difference.
        offset += std::size_t(at.first - a.begin());
        if (at.first != a.begin() + std::ptrdiff_t(common) || na != nb) {
            differ = true;
            break;
        }
        // Equal short chunks do not end the loop; the next round reads nothing from either file
        // and stops here.
        if (na == 0) break;
    }
    // A raised stop flag also arrives here with differ false. The text it writes is not shown,
    // because compareThread posts nothing once stop is set.
    if (!differ) {
        job.outcome = formatText("The files are identical (%llu bytes).", leftSize);
        return;
    }
    job.outcome = formatText("Left %llu bytes, right %llu bytes; they first differ at byte %llu.",
                             leftSize, rightSize, offset);
}

void compareTexts(CompareJob& job) {
    auto content = std::make_shared<DiffViewContent>();
    content->leftTitle = job.leftPath;
    content->rightTitle = job.rightPath;
    if (!readFile(job.leftPath, 0, &content->leftText))
        return void(job.outcome = readFailure(job.leftPath));
    if (!readFile(job.rightPath, 0, &content->rightText))
        return void(job.outcome = readFailure(job.rightPath));
    content->leftLines = splitLines(content->leftText);
    content->rightLines = splitLines(content->rightText);
    TextDiff diff = diffLines(content->leftLines, content->rightLines, &job.stop);
    // Leaves the job without content or outcome; the window that would show them is closing.
    if (diff.stopped) return;
    content->rows.reserve(diff.rows.size());
    for (const DiffRow& row : diff.rows)
        content->rows.push_back({row.left, row.right, row.changed});
    content->differenceStarts = std::move(diff.differenceStarts);
    job.coarse = diff.coarse;
    // Equal lines do not prove equal bytes, so the whole texts are compared to choose the message.
    if (content->differenceStarts.empty())
        job.outcome =
            content->leftText == content->rightText
                ? TEXT_NOOP("The files are identical.")
                : TEXT_NOOP("No line differs; only the line ends at the end of the files do.");
    // Handed over even without differences, so the view shows both files while the status line
    // shows the outcome.
    job.content = std::move(content);
}

void compare(CompareJob& job) {
    std::error_code error;
    const unsigned long long leftSize = std::filesystem::file_size(job.leftPath, error);
    if (error) return void(job.outcome = readFailure(job.leftPath, error));
    const unsigned long long rightSize = std::filesystem::file_size(job.rightPath, error);
    if (error) return void(job.outcome = readFailure(job.rightPath, error));
    // One file over the limit is enough; a file of exactly 512 MiB can still be compared as text.
    if (leftSize > kLargestComparedText || rightSize > kLargestComparedText)
        return compareBytes(job, leftSize, rightSize);
    std::string a, b;
    if (!readFile(job.leftPath, kSniffBytes, &a))
        return void(job.outcome = readFailure(job.leftPath));
    if (!readFile(job.rightPath, kSniffBytes, &b))
        return void(job.outcome = readFailure(job.rightPath));
    if (!looksLikeText(a) || !looksLikeText(b)) return compareBytes(job, leftSize, rightSize);
    compareTexts(job);
}

// DosCreateThread takes no pointer: the thread takes its job by a ticket.
std::mutex gJobsMutex;
ULONG gLastTicket = 0;
// Holds a job only from startCompare until its thread collects it.
std::map<ULONG, std::shared_ptr<CompareJob>> gJobs;
std::atomic<ULONG> gRunning{0};

void compareThread(ULONG ticket) {
    std::shared_ptr<CompareJob> job;
    {
        std::lock_guard lock(gJobsMutex);
        // The entry must exist: startCompare files it before creating the thread. Extracting it
        // moves the map's reference here, so the map does not prolong the job's life.
        job = std::move(gJobs.extract(ticket).mapped());
    }
    const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
    compare(*job);
    if (!job->stop.load()) WinPostMsg(job->client, WMU_COMPARE_DONE, 0, 0);
    DosEnterCritSec();
    WinDestroyMsgQueue(hmq);
    DosExitCritSec();
    // Released before the count drops, so a count of zero means that no comparison thread still
    // holds a job.
    job.reset();
    --gRunning;
    // Comes after the decrement, so the main thread wakes to the new count.
    wakeMainThread();
}

bool startCompare(const std::shared_ptr<CompareJob>& job) {
    ULONG ticket;
    {
        std::lock_guard lock(gJobsMutex);
        ticket = ++gLastTicket;
        gJobs.emplace(ticket, job);
    }
    // Raised before the thread exists; a quick thread could otherwise decrement first and wrap the
    // unsigned count below zero.
    ++gRunning;
    if (DosCreateThread(nullptr, compareThread, ticket, CREATE_READY, kThreadStackSize) == NO_ERROR)
        return true;
    std::lock_guard lock(gJobsMutex);
    // No thread will collect this ticket, so the entry would otherwise keep the job alive.
    gJobs.erase(ticket);
    --gRunning;
    return false;
}

// ---- the window ----------------------------------------------------------------------

HWND gNewest = nullptr;

// Gives null once WM_DESTROY has cleared the pointer.
CompareWindow* windowData(HWND client) {
    return static_cast<CompareWindow*>(WinQueryWindowPtr(client, QWL_USER));
}

void showDifference(HWND client, long index) {
    const CompareWindow* w = windowData(client);
    // The view counts from 0: index 0 of 3 reads "Difference 1 of 3".
    std::string text = formatText("Difference %ld of %zu", index + 1, w->differences);
    if (w->coarse) text += ", aligned coarsely";
    WinSetWindowText(WinWindowFromID(client, kStatusId), text.c_str());
}

void takeResult(HWND client) {
    CompareWindow* w = windowData(client);
    const CompareJob& job = *w->job;
    HWND view = WinWindowFromID(client, kViewId);
    w->coarse = job.coarse;
    if (job.content) {
        w->differences = job.content->differenceStarts.size();
        // The message carries the address of this local pointer, which works because WinSendMsg
        // returns only after the view has handled it; a posted message would find it gone.
        const std::shared_ptr<const DiffViewContent> content = job.content;
        WinSendMsg(view, DVM_SETCONTENT, MPFROMP(&content), 0);
    }
    // Covers failures, byte comparisons and texts without differing lines.
    if (w->differences == 0)
        WinSetWindowText(WinWindowFromID(client, kStatusId), job.outcome.c_str());
    else
        showDifference(client, long(WinSendMsg(view, DVM_QUERYDIFFERENCE, 0, 0)));
}

void layOut(HWND client) {
    RECTL r{};
    WinQueryWindowRect(client, &r);
    const LONG statusHeight = appState().cyRow > 0 ? appState().cyRow : 24;
    const LONG height = r.yTop - r.yBottom, width = r.xRight - r.xLeft;
    // The origin is at the bottom left, so the status line lies at the top: with height 400 and a
    // row of 24 it starts at 376, and the view fills 0 to 376.
    WinSetWindowPos(WinWindowFromID(client, kStatusId), nullptr, 4, height - statusHeight,
                    width - 8, statusHeight, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(WinWindowFromID(client, kViewId), nullptr, 0, 0, width,
                    std::max(0L, long(height - statusHeight)), SWP_MOVE | SWP_SIZE);
}

MRESULT compareWindowProc(HWND client, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_SIZE: layOut(client); return 0;
        case WMU_COMPARE_DONE: takeResult(client); return 0;
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == kViewId && SHORT2FROMMP(mp1) == DVN_DIFFERENCE)
                showDifference(client, long(LONGFROMMP(mp2)));
            return 0;
        // Destroying the frame destroys this client with it, which leads to the WM_DESTROY cleanup
        // below.
        case WM_CLOSE: WinDestroyWindow(windowData(client)->frame); return 0;
        case WM_DESTROY:
            if (CompareWindow* w = windowData(client)) {
                // Raised while w still holds its reference to the job; a running thread keeps its
                // own.
                w->job->stop = true;
                // Closing an older window leaves the newest one recorded.
                if (gNewest == w->frame) gNewest = nullptr;
                WinSetWindowPtr(client, QWL_USER, nullptr);
                delete w;
            }
            return 0;
        default: return WinDefWindowProc(client, msg, mp1, mp2);
    }
}

PFNWP gFrameProc = nullptr;

// Escape closes the window from wherever the focus is in it.
MRESULT compareFrameProc(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && !(SHORT1FROMMP(mp1) & KC_KEYUP) &&
        SHORT2FROMMP(mp2) == VK_ESC) {
        // Posted rather than sent, so the frame is not destroyed while its own procedure is still
        // running.
        WinPostMsg(WinWindowFromID(frame, FID_CLIENT), WM_CLOSE, 0, 0);
        return MRESULT(TRUE);
    }
    return gFrameProc(frame, msg, mp1, mp2);
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HWND openCompareWindow(const std::string& leftPath, const std::string& rightPath) {
    static const bool registered =
        WinRegisterClass(0, kClientClass, compareWindowProc, CS_SIZEREDRAW, 4) != FALSE;
    (void)registered;
    auto job = std::make_shared<CompareJob>();
    job->leftPath = leftPath;
    job->rightPath = rightPath;

    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_SHELLPOSITION |
                  FCF_TASKLIST | FCF_NOBYTEALIGN;
    HWND client = nullptr;
    const std::string title = visibleText(fileName(leftPath)) + " - " + kProgramTitle;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClientClass, title.c_str(), 0,
                                    NULLHANDLE, 0, &client);
    if (!frame) return nullptr;
    auto* w = new CompareWindow;
    w->frame = frame;
    w->job = job;
    // Must precede startCompare, as the thread posts to this handle.
    job->client = client;
    WinSetWindowPtr(client, QWL_USER, w);
    gFrameProc = WinSubclassWindow(frame, compareFrameProc);
    WinCreateWindow(client, WC_STATIC, TEXT_NOOP("Comparing..."),
                    WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, 0, 0, 0, 0, client, HWND_TOP,
                    kStatusId, nullptr, nullptr);
    HWND view = WinCreateWindow(client, WC_DIFFVIEW, nullptr, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0,
                                client, HWND_TOP, kViewId, nullptr, nullptr);
    // The children were created with no size, so they are placed before the frame is shown.
    layOut(client);
    gNewest = frame;
    WinShowWindow(frame, TRUE);
    WinSetFocus(HWND_DESKTOP, view);
    // Started last, when the window data and both children are ready for the result. On failure
    // the window stays open with the message, and its frame is still returned.
    if (!startCompare(job))
        WinSetWindowText(WinWindowFromID(client, kStatusId),
                         TEXT_NOOP("Couldn't start the comparison."));
    return frame;
}

HWND compareWindowView(HWND frame) {
    return WinWindowFromID(WinWindowFromID(frame, FID_CLIENT), kViewId);
}

HWND compareWindowStatus(HWND frame) {
    return WinWindowFromID(WinWindowFromID(frame, FID_CLIENT), kStatusId);
}

HWND newestCompareWindow() {
    return gNewest;
}

// Can stay above zero after a window closes, until its thread has noticed the stop flag and
// finished.
ULONG compareThreadsRunning() {
    return gRunning.load();
}
