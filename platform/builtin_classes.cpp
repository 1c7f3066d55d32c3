// The window classes the platform brings; registered by the first WinInitialize.
#include "platform/container_internal.h"
#include "platform/window_internal.h"

void registerBuiltinClasses() {
    registerBasicControls();
    registerContainerClass();
    registerFrameClass();
    registerEntryFieldClass();
    registerListBoxClass();
    registerSliderClass();
    registerHelpClass();
    registerDiffViewClass();
}
