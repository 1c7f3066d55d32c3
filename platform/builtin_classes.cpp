// The window classes the platform brings; registered by the first WinInitialize.
#include "platform/window_internal.h"

void registerBuiltinClasses() {
    registerBasicControls();
    registerFrameClass();
    registerEntryFieldClass();
    registerListBoxClass();
    registerSliderClass();
    registerHelpClass();
}
