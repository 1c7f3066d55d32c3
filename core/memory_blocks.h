// Room for many small records of one owner (the entries of a scan, the names the rows
// show), taken in large blocks and given back all at once.
//
// A million files are a million records: allocated one by one on one thread and freed
// one by one on another, they leave that other thread's heap with a million foreign
// chunks to sort out later, at a moment nobody chose. Blocks go back to the system
// whole, on whichever thread lets them go.
#pragma once

#include <cstddef>

struct MemoryBlock;

// Owns its blocks; moving hands them over, destruction gives them back.
struct MemoryBlocks {
    MemoryBlock* first = nullptr;  // the block being filled
    std::size_t bytesTaken = 0;    // what the blocks hold from the system

    MemoryBlocks() = default;
    MemoryBlocks(const MemoryBlocks&) = delete;
    MemoryBlocks& operator=(const MemoryBlocks&) = delete;
    MemoryBlocks(MemoryBlocks&& other) noexcept;
    MemoryBlocks& operator=(MemoryBlocks&& other) noexcept;
    ~MemoryBlocks();
};

// Room for size bytes, aligned for any record; null when no memory can be had.
void* allocateFromBlocks(MemoryBlocks* blocks, std::size_t size);
// Gives every block back; whatever pointed into them is gone.
void releaseBlocks(MemoryBlocks* blocks);
// Adds from's blocks to to's; from is left empty.
void moveBlocks(MemoryBlocks* from, MemoryBlocks* to);
