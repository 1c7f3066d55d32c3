#include "core/memory_blocks.h"

#include <algorithm>

#include "platform/memory.h"

struct MemoryBlock {
    MemoryBlock* next;  // blocks filled earlier
    std::size_t size;   // usable bytes behind this header
    std::size_t used;
};

// Under AddressSanitizer the room of a block that no record was given stays marked
// unused, so that a record read or written past its own end is caught as on the heap.

namespace {

// Large enough that a million records need a few hundred blocks, small enough that a
// directory of three files touches one page of it.
constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kHeaderSize = (sizeof(MemoryBlock) + kAlignment - 1) & ~(kAlignment - 1);

std::size_t aligned(std::size_t size) {
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}

MemoryBlock* lastOf(MemoryBlock* block) {
    while (block->next) block = block->next;
    return block;
}

}  // namespace

MemoryBlocks::MemoryBlocks(MemoryBlocks&& other) noexcept {
    moveBlocks(&other, this);
}

MemoryBlocks& MemoryBlocks::operator=(MemoryBlocks&& other) noexcept {
    if (this != &other) {
        releaseBlocks(this);
        moveBlocks(&other, this);
    }
    return *this;
}

MemoryBlocks::~MemoryBlocks() {
    releaseBlocks(this);
}

void* allocateFromBlocks(MemoryBlocks* blocks, std::size_t size) {
    const std::size_t asked = size;
    size = aligned(size);
    MemoryBlock* block = blocks->first;
    if (!block || block->size - block->used < size) {
        const std::size_t blockSize = std::max(kBlockSize, kHeaderSize + size);
        PVOID base = nullptr;
        if (DosAllocMem(&base, ULONG(blockSize), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
            return nullptr;
        block = static_cast<MemoryBlock*>(base);
        block->next = blocks->first;
        block->size = blockSize - kHeaderSize;
        block->used = 0;
        blocks->first = block;
        blocks->bytesTaken += blockSize;
        markMemoryUnused(reinterpret_cast<char*>(block) + kHeaderSize, block->size);
    }
    void* room = reinterpret_cast<char*>(block) + kHeaderSize + block->used;
    block->used += size;
    markMemoryUsed(room, asked);
    return room;
}

void releaseBlocks(MemoryBlocks* blocks) {
    MemoryBlock* block = blocks->first;
    while (block) {
        MemoryBlock* next = block->next;
        markMemoryUsed(reinterpret_cast<char*>(block) + kHeaderSize, block->size);
        DosFreeMem(block);
        block = next;
    }
    blocks->first = nullptr;
    blocks->bytesTaken = 0;
}

void moveBlocks(MemoryBlocks* from, MemoryBlocks* to) {
    if (!from->first) return;
    // The receiver goes on filling its own current block; the others' come behind it.
    if (to->first) {
        MemoryBlock* last = lastOf(from->first);
        last->next = to->first->next;
        to->first->next = from->first;
    } else {
        to->first = from->first;
    }
    to->bytesTaken += from->bytesTaken;
    from->first = nullptr;
    from->bytesTaken = 0;
}
