// Every test program runs on the window system's main thread, headless.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window.h"
#include "resources/program_resources.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    registerProgramResources();
    const int result = RUN_ALL_TESTS();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return result;
}
