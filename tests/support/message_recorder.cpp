/*
 * Puts recordingProc in front of each window's own procedure, where it notes text and enable
 * messages while recording is on and then passes every message along. The messages collect in one
 * list across windows, which keeps their order of arrival.
 */
#include "tests/support/message_recorder.h"

#include <map>

#include "platform/window.h"

namespace {

// The procedure each window had before; the entry goes at WM_DESTROY, so a handle used again is
// subclassed afresh.
std::map<HWND, PFNWP> gPrevious;
std::vector<RecordedMessage> gMessages;
bool gRecording = false;

MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const auto it = gPrevious.find(hwnd);
    if (it == gPrevious.end()) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Copied out because the erase below would leave the iterator invalid.
    const PFNWP previous = it->second;
    const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    if (!gRecording) {
        if (msg == WM_DESTROY) gPrevious.erase(hwnd);
    } else if (msg == WM_SETWINDOWPARAMS) {
        const auto* params = PVOIDFROMMP<WNDPARAMS>(mp1);
        if (params && (params->fsStatus & WPM_TEXT))
            gMessages.push_back({id, msg, params->pszText ? params->pszText : "", 0});
    } else if (msg == WM_ENABLE) {
        gMessages.push_back({id, msg, {}, SHORT1FROMMP(mp1) ? TRUE : FALSE});
    } else if (msg == WM_DESTROY) {
        gPrevious.erase(hwnd);
    }
    return previous(hwnd, msg, mp1, mp2);
}

}  // namespace

void recordMessagesOf(const std::vector<HWND>& windows) {
    gRecording = true;
    for (HWND hwnd : windows) {
        // Subclassing twice would store recordingProc as its own predecessor, and the first
        // message would then recurse without end.
        if (gPrevious.count(hwnd)) continue;
        gPrevious[hwnd] = WinSubclassWindow(hwnd, recordingProc);
    }
}

// The subclasses stay in their chains until the windows end; they only stop adding.
void stopRecording() {
    gRecording = false;
}

const std::vector<RecordedMessage>& recordedMessages() {
    return gMessages;
}
void clearRecordedMessages() {
    gMessages.clear();
}

std::string describeMessages(const std::vector<RecordedMessage>& messages) {
    std::string out;
    for (const RecordedMessage& m : messages) {
        out += "  " + std::to_string(m.id) + " ";
        if (m.msg == WM_SETWINDOWPARAMS)
            out += "text \"" + m.text + "\"";
        else
            out += m.enable ? "enable" : "disable";
        out += "\n";
    }
    return out;
}
