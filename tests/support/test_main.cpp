// Every test program runs on the window system's main thread, headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/translation.h"
#include "platform/window.h"
#include "resources/program_resources.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // What the tests delete goes to a trash of their own, never the user's.
    std::string dataHome = std::filesystem::temp_directory_path() / "folvex-data-XXXXXX";
    if (!::mkdtemp(dataHome.data())) return 1;
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    // The looks of the dialogs are also checked with a larger desktop font.
    if (const char* points = std::getenv("FOLVEX_TEST_FONT_POINTS")) {
        QFont font = QApplication::font();
        font.setPointSize(std::atoi(points));
        QApplication::setFont(font);
    }
    // The looks of the dialogs are also checked in another language.
    if (const char* catalogue = std::getenv("FOLVEX_TEST_CATALOGUE"))
        if (!loadTranslationFile(catalogue)) return 1;
    registerProgramResources();
    const int result = RUN_ALL_TESTS();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    std::error_code ignored;
    std::filesystem::remove_all(dataHome, ignored);
    return result;
}
