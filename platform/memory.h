// Memory taken straight from the system in large pieces, outside the heap.
//
// A piece given back returns to the system at once, whichever thread gives it back:
// no thread's heap is left holding what another thread freed.
#pragma once

#include <cstddef>

#include "platform/threads.h"
#include "platform/types.h"

constexpr ULONG PAG_READ = 0x0001;
constexpr ULONG PAG_WRITE = 0x0002;
constexpr ULONG PAG_COMMIT = 0x0010;

// Allocates size bytes (zero-filled, aligned to 16); ERROR_NOT_ENOUGH_MEMORY when the
// system has none. The flags are accepted for their names: every piece is committed,
// readable and writable.
APIRET DosAllocMem(PVOID* base, ULONG size, ULONG flags);
// Gives back a piece that DosAllocMem returned, whole.
APIRET DosFreeMem(PVOID base);

// For memory a program hands out in pieces of its own: under AddressSanitizer, room
// marked unused is caught when read or written, as freed heap memory is. Without the
// sanitizer both do nothing.
void markMemoryUnused(PVOID address, std::size_t size);
void markMemoryUsed(PVOID address, std::size_t size);
