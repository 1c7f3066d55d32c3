// List boxes: insertion orders, texts byte for byte, selection, and the owner's
// notifications from real clicks and keys.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include "platform/controls.h"
#include "window_test_support.h"

namespace {

// Exercises a list box through the messages a program sends and through real clicks and keys on
// its Qt widget. The fixture creates an owner whose procedure records messages, and inside it a
// list with the identifier 77. Small helpers wrap the messages for inserting, reading texts and
// querying the selection, and notifications() picks the codes sent by this list out of the shared
// log. Actions thus go in at the list or its widget, and results are read from its contents or
// from what the owner received.
class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        messageLog() = {};
        WinRegisterClass(0, "ListBoxTestOwner", recordingWindowProc, 0, 0);
        owner_ = WinCreateWindow(HWND_DESKTOP, "ListBoxTestOwner", "", WS_VISIBLE, 0, 0, 300, 300,
                                 nullptr, HWND_TOP, 1, nullptr, nullptr);
        list_ = WinCreateWindow(owner_, WC_LISTBOX, nullptr, WS_VISIBLE | WS_TABSTOP, 10, 10, 200,
                                250, owner_, HWND_TOP, 77, nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        // The list is a child of the owner and is destroyed with it.
        WinDestroyWindow(owner_);
        messageLog() = {};
    }
    // The position is an index or a negative LIT_ constant, which passes through the unsigned
    // 16-bit field with its bits unchanged. The result is the index the item got, or LIT_ERROR.
    long insert(const char* text, SHORT where) {
        return LONG(LONGFROMMR(
            WinSendMsg(list_, LM_INSERTITEM, MPFROMSHORT(USHORT(where)), MPFROMP(text))));
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        const long n = long(WinSendMsg(list_, LM_QUERYITEMCOUNT, 0, 0));
        for (long i = 0; i < n; ++i) {
            // Enough for the short names used here; a longer text would come back cut to 63 bytes
            // and its terminator.
            char buffer[64];
            WinSendMsg(list_, LM_QUERYITEMTEXT, MPFROM2SHORT(USHORT(i), sizeof buffer),
                       MPFROMP(buffer));
            out.emplace_back(buffer);
        }
        return out;
    }
    // The search begins behind the given item, and the cast to SHORT restores the sign of
    // LIT_NONE.
    SHORT selection(SHORT after = LIT_FIRST) {
        return SHORT(
            SHORT1FROMMR(WinSendMsg(list_, LM_QUERYSELECTION, MPFROMSHORT(USHORT(after)), 0)));
    }
    // The low half of the first parameter is the sender's identifier, the high half the
    // notification code.
    std::vector<USHORT> notifications() const {
        std::vector<USHORT> out;
        for (const LoggedMessage& m : messageLog().messages)
            if (m.msg == WM_CONTROL && SHORT1FROMMP(m.mp1) == 77)
                out.push_back(SHORT2FROMMP(m.mp1));
        return out;
    }
    QListWidget* widget() const { return qobject_cast<QListWidget*>(widgetOf(list_)); }
    // The rectangle is in the viewport's coordinates, so clicks at this point must go to
    // viewport() and not to the list widget.
    QPoint centreOfRow(int row) const {
        return widget()->visualItemRect(widget()->item(row)).center();
    }

    HWND owner_ = nullptr;
    HWND list_ = nullptr;
};

// Sorted insertion compares bytes: "." before capitals before small letters before
// bytes above 0x7F; equal texts go after those already there.
TEST_F(ListBoxTest, SortedInsertionKeepsByteOrder) {
    for (const char* name : {"b", "B", "..", "a\xc3\xa9", "a", "Zed", "b"})
        insert(name, LIT_SORTASCENDING);
    EXPECT_EQ(texts(), (std::vector<std::string>{"..", "B", "Zed", "a", "a\xc3\xa9", "b", "b"}));
    // "0" is byte 0x30, between "." (0x2E) and "B" (0x42), so it lands behind ".." at index 1.
    EXPECT_EQ(insert("0", LIT_SORTASCENDING), 1);
    EXPECT_EQ(insert("zz", LIT_END), 8);
    EXPECT_EQ(insert("first", 0), 0);
    // An index past the end is refused, not moved to the end: the seven names and three later
    // insertions make the ten items counted below.
    EXPECT_EQ(insert("nowhere", 42), LIT_ERROR);
    EXPECT_EQ(texts().size(), 10u);
}

TEST_F(ListBoxTest, ItemTextIsCutToTheBuffer) {
    insert("C", LIT_END);
    insert("home", LIT_END);
    // Filled beforehand, so a missing terminator would show. Of the two bytes one goes to the
    // terminator, which leaves "h" of "home" and a result of 1.
    char buffer[2] = {'x', 'x'};
    EXPECT_EQ(WinSendMsg(list_, LM_QUERYITEMTEXT, MPFROM2SHORT(1, 2), MPFROMP(buffer)), 1u);
    EXPECT_STREQ(buffer, "h");
    // There is no item 5: the result is zero and the buffer is still terminated, so old text is
    // not mistaken for an item.
    EXPECT_EQ(WinSendMsg(list_, LM_QUERYITEMTEXT, MPFROM2SHORT(5, 2), MPFROMP(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(WinSendMsg(list_, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), 0), 4u);
}

TEST_F(ListBoxTest, SelectionIsReportedAndQueried) {
    for (const char* name : {"a", "b", "c"}) insert(name, LIT_END);
    EXPECT_EQ(selection(), LIT_NONE);
    // Looks at the full 32-bit result, which the helper's cast to SHORT would hide: it must be -1
    // and not 65535.
    EXPECT_EQ(
        LONG(LONGFROMMR(WinSendMsg(list_, LM_QUERYSELECTION, MPFROMSHORT(USHORT(LIT_FIRST)), 0))),
        -1);
    WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
    EXPECT_EQ(selection(), 2);
    // Item 2 itself is selected, so starting behind it finds nothing; a loop over selections ends
    // this way.
    EXPECT_EQ(selection(2), LIT_NONE);
    QTest::mouseClick(widget()->viewport(), Qt::LeftButton, {}, centreOfRow(1));
    EXPECT_EQ(selection(), 1);
    EXPECT_FALSE(notifications().empty());
    // Fixes the kind of notification but not the number, as both the message and the click may
    // have caused one.
    for (USHORT code : notifications()) EXPECT_EQ(code, LN_SELECT);
    messageLog().messages.clear();
    WinSendMsg(list_, LM_DELETEALL, 0, 0);
    EXPECT_EQ(WinSendMsg(list_, LM_QUERYITEMCOUNT, 0, 0), 0u);
    EXPECT_EQ(selection(), LIT_NONE);
    // Emptying the list drops the selection without telling the owner.
    EXPECT_TRUE(notifications().empty());
}

TEST_F(ListBoxTest, DoubleClickAndEnterGiveEnter) {
    for (const char* name : {"a", "b"}) insert(name, LIT_END);
    QTest::mouseDClick(widget()->viewport(), Qt::LeftButton, {}, centreOfRow(0));
    QTest::keyClick(widget(), Qt::Key_Return);
    std::vector<USHORT> enters;
    // A double click may also report a selection, so only the LN_ENTER codes are counted: one from
    // the mouse and one from the Return key.
    for (USHORT code : notifications())
        if (code == LN_ENTER) enters.push_back(code);
    EXPECT_EQ(enters.size(), 2u);
    // A double click on empty space below the items is no choice.
    messageLog().messages.clear();
    QTest::mouseDClick(widget()->viewport(), Qt::LeftButton, {}, QPoint(20, 230));
    for (USHORT code : notifications()) EXPECT_NE(code, LN_ENTER);
}

// The owner refills the list while it handles the double click, as a directory list
// does when the user enters a directory.
TEST_F(ListBoxTest, OwnerMayRefillTheListWhileHandlingEnter) {
    for (const char* name : {"..", "sub"}) insert(name, LIT_SORTASCENDING);
    // Runs inside the handling of the double click, so the item that was clicked is gone when
    // control returns to the list's own code, which must not use it any more.
    messageLog().hook = [this](HWND, ULONG msg, MPARAM mp1, MPARAM, MRESULT*) {
        if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_ENTER) {
            WinSendMsg(list_, LM_DELETEALL, 0, 0);
            for (const char* name : {"x", "..", "y", "w"}) insert(name, LIT_SORTASCENDING);
        }
        // The hook only adds the refill and leaves the message to its usual handling.
        return false;
    };
    QTest::mouseDClick(widget()->viewport(), Qt::LeftButton, {}, centreOfRow(1));
    // The row's centre is worked out anew from the refilled list, and the click shows that the
    // list still takes input and selects among the new items.
    QTest::mouseClick(widget()->viewport(), Qt::LeftButton, {}, centreOfRow(0));
    EXPECT_EQ(texts(), (std::vector<std::string>{"..", "w", "x", "y"}));
    EXPECT_EQ(selection(), 0);
}

}  // namespace
