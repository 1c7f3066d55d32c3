// Event semaphores for the whole test program: a worker that ends late must never find
// them closed, so they are made once and never closed.
#pragma once

#include "platform/threads.h"

inline HEV processEvent() {
    HEV hev = 0;
    DosCreateEventSem(nullptr, &hev, 0, FALSE);
    return hev;
}
