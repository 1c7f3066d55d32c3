// Pieces of memory are private anonymous mappings; the size of each is kept in front
// of it, since giving a mapping back needs its length.
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The mapping starts on a page boundary, so an offset of 16 keeps the caller's pointer aligned to
// 16 and leaves room for the length. Allocation and release must use the same offset.
constexpr std::size_t kHeaderSize = 16;

}  // namespace

APIRET DosAllocMem(PVOID* base, ULONG size, ULONG) {
    if (!base || size == 0) return ERROR_INVALID_PARAMETER;
    // The recorded length includes the header: a request for 100 bytes maps and records 116, and
    // the caller gets the address 16 bytes in.
    const std::size_t length = kHeaderSize + size;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        *base = nullptr;
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *static_cast<std::size_t*>(mapping) = length;
    *base = static_cast<char*>(mapping) + kHeaderSize;
    return NO_ERROR;
}

APIRET DosFreeMem(PVOID base) {
    if (!base) return ERROR_INVALID_PARAMETER;
    // Steps back to the start of the mapping, where the length lies. A pointer into the middle of
    // a piece would make ordinary data be read as that length.
    void* mapping = static_cast<char*>(base) - kHeaderSize;
    return munmap(mapping, *static_cast<std::size_t*>(mapping)) == 0 ? NO_ERROR
                                                                     : ERROR_INVALID_PARAMETER;
}

void markMemoryUnused(PVOID address, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

void markMemoryUsed(PVOID address, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}
