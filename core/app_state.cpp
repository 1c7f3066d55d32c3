/*
 * The state lives in static storage, rebuilt in place on reset and never destroyed at exit.
 */
#include "core/app_state.h"

#include <new>

namespace {
alignas(AppState) unsigned char gStorage[sizeof(AppState)];
AppState* gState = new (gStorage) AppState;
}  // namespace

AppState& appState() {
    return *gState;
}

void resetAppState() {
    gState->~AppState();
    gState = new (gStorage) AppState;
}
