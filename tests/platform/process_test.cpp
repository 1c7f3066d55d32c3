// Sessions started detached with separate arguments, and shell objects.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Waits for a file that a started program writes; the program runs on its own.
bool waitForFile(const std::string& path) {
    // A thousand polls of 10 ms give the program about ten seconds. After that the result is
    // false, so a program that did not start fails the caller's assertion instead of hanging the
    // test.
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SessionTest : public ::testing::Test {
  protected:
    // The script goes in front of PATH because the tests start it by its bare name. Field 6 of
    // /proc/PID/stat is the session id, and cutting at spaces finds it because the name
    // recordargs, which comes earlier in that line, has no space in it.
    void SetUp() override {
        bin = tree.subdirectory("bin");
        out = tree.path("argv.txt");
        // Writes its argument count, each argument on a line and its session id, then
        // renames the file into place so that the test never reads half of it.
        writeScript("recordargs",
                    "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;"
                    " cut -d' ' -f6 /proc/$$/stat; } > '" +
                        out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
        // The value is copied before setenv below, which may invalidate the pointer getenv
        // returned. A null pointer becomes an empty string, as std::string must not be built from
        // null.
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    void writeScript(const std::string& name, const std::string& text, mode_t mode = 0755) {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk and no longer open for writing when a test starts it.
        std::ofstream(bin + "/" + name) << text;
        chmod((bin + "/" + name).c_str(), mode);
    }

    static STARTDATA session(const char* program, std::vector<std::string> arguments) {
        STARTDATA start{};
        start.Length = 24;
        start.PgmName = program;
        start.PgmArguments = std::move(arguments);
        return start;
    }

    TempTree tree;
    std::string bin, out, savedPath;
};

TEST_F(SessionTest, ArgumentsArriveOneEachWithoutAShellInASessionOfTheirOwn) {
    fs::create_directory(tree.path("x"));
    // A shell would split this name at its spaces and at the semicolon, and would expand the
    // second argument's variable, backquotes and star. A count of 2 and two unchanged lines show
    // that neither happened.
    const std::string tricky = tree.path("a b; rm -rf x");
    const STARTDATA start = session("recordargs", {tricky, "$HOME `id` *"});
    ULONG sessionId = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&start, &sessionId, &pid), NO_ERROR);
    EXPECT_NE(pid, 0u);
    ASSERT_TRUE(waitForFile(out));
    std::istringstream lines(readFile(out));
    // The lines are read in the order the script prints them: count, the two arguments, session
    // id.
    std::string count, first, second, sid;
    std::getline(lines, count);
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, sid);
    EXPECT_EQ(count, "2");
    EXPECT_EQ(first, tricky);
    EXPECT_EQ(second, "$HOME `id` *");
    // getsid(0) is the session of the test itself, so a different number means that the program
    // was moved to another one.
    EXPECT_NE(sid, std::to_string(getsid(0)));
    EXPECT_TRUE(fs::is_directory(tree.path("x")));
}

TEST_F(SessionTest, ProgramThatCannotBeExecutedIsNotStarted) {
    // Without an execute bit the file is found on PATH but cannot be run. If it ran all the same,
    // it would create the file that the last check looks for.
    writeScript("notexecutable", "#!/bin/sh\ntouch '" + out + "'\n", 0644);
    // This file is found and executable, yet exec fails because its interpreter does not exist.
    // The failure shows up only at exec and still has to reach the caller as an error code.
    writeScript("badinterpreter", "#!/nonexistent/interpreter\n");
    for (const char* program :
         {"no-such-program-anywhere", "notexecutable", "badinterpreter", "/nonexistent/dir/prog"}) {
        const STARTDATA start = session(program, {"a", "b"});
        ULONG sessionId = 0;
        PID pid = 0;
        EXPECT_NE(DosStartSession(&start, &sessionId, &pid), NO_ERROR) << program;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST(ShellObjects, FoundOnlyForFilesAndOpenedThroughTheHandlerOnTheMainThread) {
    TempTree tree;
    TreeFile doc;
    doc.path = "doc.txt";
    tree.addFile(doc);
    tree.addDirectory("dir");
    EXPECT_EQ(WinQueryObject(tree.path("missing.txt").c_str()), 0u);
    EXPECT_EQ(WinQueryObject(tree.path("dir").c_str()), 0u);
    const HOBJECT object = WinQueryObject(tree.path("doc.txt").c_str());
    ASSERT_NE(object, 0u);

    std::vector<std::string> opened;
    bool onMainThread = false;
    // The handler holds references to this test's locals, so it has to be unset before they go out
    // of scope.
    setOpenObjectHandler([&](const std::string& path) {
        opened.push_back(path);
        onMainThread = WinIsMainThread();
        return true;
    });
    // An unsupported setting is refused. The comparison of opened at the end also shows that it
    // opened nothing.
    EXPECT_FALSE(WinSetObjectData(object, "ICON=x"));
    std::thread worker([&] {
        const HMQ hmq = WinCreateMsgQueue(WinInitialize(0), 0);
        EXPECT_TRUE(WinSetObjectData(object, "OPEN=DEFAULT"));
        WinDestroyMsgQueue(hmq);
    });
    // The worker's request is carried out by this thread while it waits.
    HEV never = 0;
    // Nothing posts this semaphore, so each wait below ends by its 10 ms timeout, and the loop
    // then looks at opened again. Joining the worker first would block this thread while the
    // worker still needs it.
    DosCreateEventSem(nullptr, &never, 0, FALSE);
    while (opened.empty()) DosWaitEventSem(never, 10);
    DosCloseEventSem(never);
    worker.join();
    setOpenObjectHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{tree.path("doc.txt")});
    EXPECT_TRUE(onMainThread);
}

}  // namespace
