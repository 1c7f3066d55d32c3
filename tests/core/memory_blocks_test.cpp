// Records kept in blocks: each keeps its bytes through later allocations and through
// a hand-over to another owner, whatever their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_blocks.h"

namespace {

struct Record {
    char* at;
    std::string text;
};

void fill(MemoryBlocks* blocks, std::vector<Record>* records, int count, char tag) {
    for (int i = 0; i < count; ++i) {
        // Sizes from 1 byte to more than a whole block.
        const std::size_t size = i % 500 == 7 ? (std::size_t(1) << 20) + 3 : 1 + (i * 37) % 300;
        const std::string text(size, char(tag + i % 20));
        auto* at = static_cast<char*>(allocateFromBlocks(blocks, size));
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t), 0u);
        std::memcpy(at, text.data(), size);
        records->push_back({at, text});
    }
}

void expectIntact(const std::vector<Record>& records) {
    for (const Record& r : records)
        ASSERT_EQ(std::string(r.at, r.text.size()), r.text);
}

TEST(MemoryBlocksTest, RecordsSurviveLaterAllocationsAndHandOvers) {
    MemoryBlocks scan, rows;
    std::vector<Record> scanRecords, rowRecords;
    fill(&rows, &rowRecords, 3000, 'a');
    fill(&scan, &scanRecords, 3000, 'A');
    EXPECT_GT(scan.bytesTaken, std::size_t(1) << 20);

    const std::size_t taken = scan.bytesTaken + rows.bytesTaken;
    moveBlocks(&scan, &rows);
    EXPECT_EQ(scan.first, nullptr);
    EXPECT_EQ(scan.bytesTaken, 0u);
    EXPECT_EQ(rows.bytesTaken, taken);
    // The receiver goes on filling; nothing handed over is written over.
    fill(&rows, &rowRecords, 3000, 'k');
    expectIntact(scanRecords);
    expectIntact(rowRecords);

    MemoryBlocks moved = std::move(rows);
    EXPECT_EQ(rows.first, nullptr);
    expectIntact(scanRecords);
    releaseBlocks(&moved);
    EXPECT_EQ(moved.first, nullptr);
    EXPECT_EQ(moved.bytesTaken, 0u);
    // Empty owners stay usable.
    fill(&scan, &scanRecords, 1, 'z');
    moveBlocks(&rows, &scan);
}

}  // namespace
