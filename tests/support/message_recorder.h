// Records the text and enabled-state messages that a set of windows receive, in
// order, so that a test can compare them with a table of expected messages.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

struct RecordedMessage {
    USHORT id;         // the window's id
    ULONG msg;         // WM_SETWINDOWPARAMS or WM_ENABLE
    std::string text;  // the text set (WM_SETWINDOWPARAMS)
    BOOL enable;       // the state set (WM_ENABLE)
    bool operator==(const RecordedMessage&) const = default;
};

// Subclasses each window (once) and starts recording; stopRecording ends it.
void recordMessagesOf(const std::vector<HWND>& windows);
void stopRecording();
const std::vector<RecordedMessage>& recordedMessages();
void clearRecordedMessages();
// One line per message, for failure output.
std::string describeMessages(const std::vector<RecordedMessage>& messages);

inline RecordedMessage textMessage(USHORT id, std::string text) {
    return RecordedMessage{id, 0x0070, std::move(text), 0};
}
inline RecordedMessage enableMessage(USHORT id, BOOL enable) {
    return RecordedMessage{id, 0x0004, {}, enable};
}
