// The memory of the container's records: a million rows are a million records, made
// and given back on the main thread. Taken from blocks of the pool rather than one by
// one from the heap, they cost no allocator header each, and a block goes back to
// the system as soon as its last record is freed (clearing all rows gives back all of
// it, with no heap left holding a million free chunks).
//
// Main thread only, as every container request.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/container_internal.h"
#include "platform/memory.h"

namespace {

// Blocks are aligned to their size, so that a record finds its block from its own
// address.
constexpr std::size_t kBlockSize = std::size_t(1) << 20;
// Larger records come from the heap, one by one.
constexpr std::size_t kLargestPooled = 4096;
constexpr std::size_t kAlignment = 16;

struct PoolBlock {
    std::size_t used;  // bytes handed out, header included
    std::size_t live;  // records not yet freed
};
constexpr std::size_t kHeaderSize = (sizeof(PoolBlock) + kAlignment - 1) & ~(kAlignment - 1);

PoolBlock* gCurrent = nullptr;
std::size_t gBytes = 0;  // blocks mapped and records taken from the heap

PoolBlock* newBlock() {
    // Twice the size, then the unaligned ends cut off.
    void* mapping = mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kBlockSize - 1) & ~(kBlockSize - 1);
    if (aligned > start) munmap(mapping, aligned - start);
    if (aligned + kBlockSize < start + 2 * kBlockSize)
        munmap(reinterpret_cast<void*>(aligned + kBlockSize),
               start + 2 * kBlockSize - (aligned + kBlockSize));
    auto* block = reinterpret_cast<PoolBlock*>(aligned);
    gBytes += kBlockSize;
    block->used = kHeaderSize;
    block->live = 0;
    markMemoryUnused(reinterpret_cast<char*>(block) + kHeaderSize, kBlockSize - kHeaderSize);
    return block;
}

void releaseBlock(PoolBlock* block) {
    gBytes -= kBlockSize;
    markMemoryUsed(block, kBlockSize);
    munmap(block, kBlockSize);
}

std::size_t rounded(std::size_t size) {
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}

}  // namespace

void* allocateRecordMemory(std::size_t size) {
    if (size > kLargestPooled) {
        void* memory = std::calloc(1, size);
        if (memory) gBytes += size;
        return memory;
    }
    const std::size_t room = rounded(size);
    if (!gCurrent || kBlockSize - gCurrent->used < room) {
        PoolBlock* block = newBlock();
        if (!block) return nullptr;
        // A full block whose records are all gone already goes back now.
        if (gCurrent && gCurrent->live == 0) releaseBlock(gCurrent);
        gCurrent = block;
    }
    void* memory = reinterpret_cast<char*>(gCurrent) + gCurrent->used;
    gCurrent->used += room;
    ++gCurrent->live;
    markMemoryUsed(memory, size);
    std::memset(memory, 0, size);
    return memory;
}

void freeRecordMemoryOf(void* memory, std::size_t size) {
    if (size > kLargestPooled) {
        gBytes -= size;
        std::free(memory);
        return;
    }
    markMemoryUnused(memory, size);
    auto* block = reinterpret_cast<PoolBlock*>(reinterpret_cast<std::uintptr_t>(memory) &
                                               ~(kBlockSize - 1));
    if (--block->live > 0) return;
    if (block == gCurrent)
        block->used = kHeaderSize;  // empty again: filled anew from the start
    else
        releaseBlock(block);
}

std::size_t recordMemoryBytes() {
    return gBytes;
}
