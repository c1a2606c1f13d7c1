/*
 * Hands out 16-byte aligned blocks that carry their own origin, and keeps a process-wide account
 * of them. allocMemory lays out tag, header and user memory in one heap block and enters the user
 * pointer in a slot table; freeMemory goes back through the header to the heap block, clears the
 * slot and releases the block. Recording starts with an allocation and ends with report; a free
 * after that skips the table and counts as late. The outstanding count is an atomic beside the
 * table and runs on in both states.
 */
#include "foundation/AM_Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"

namespace {

// The three words directly before every user pointer.
struct BlockHeader {
    // Start of the heap block, where the tag text lies; this pointer, not the user's, goes to
    // std::free.
    char* blockStart;  // the tag
    uint64_t size;     // requested size
    uint64_t flags;    // 0 at allocation
};
static_assert(sizeof(BlockHeader) == 24);

constexpr size_t kAlignment = 16;

struct Record {
    std::mutex lock;
    bool recording = false;
    void* live[AM_MemoryRecord::kSlots] = {};
    // Slot last filled or cleared; both searches start from here.
    int32_t cursor = 0;
    int32_t recorded = 0;
    int32_t allocations = 0;
    int32_t frees = 0;
};

// Never destroyed: frees that come after the unload report (late frees from other objects'
// destructors) still find it.
Record& record() {
    static Record* r = new Record;
    return *r;
}

std::atomic<int32_t> g_outstanding{0};

BlockHeader* headerOf(const void* userPointer) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(userPointer)) -
                                          sizeof(BlockHeader));
}

const char* fileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// Logs the unload report when the library goes away.
struct UnloadReport {
    ~UnloadReport() { AM_MemoryRecord::report(); }
} g_unloadReport;

}  // namespace

namespace AM_STD {

namespace {
std::atomic<int32_t> g_realTimeCalls{0};
}  // namespace

int32_t realTimeAllocationCount() { return g_realTimeCalls.load(std::memory_order_relaxed); }

void* allocMemory(uint32_t size, const char* file, int line) {
    // Tested ahead of the size, so a request for 0 bytes on a real-time thread counts too.
    if (onRealTimeThread())
        g_realTimeCalls.fetch_add(1, std::memory_order_relaxed);
    if (file == nullptr)
        file = "";
    if (size == 0) {
        log("Allocating 0 bytes in %s - %d", file, line);
        return nullptr;
    }
    g_outstanding.fetch_add(1);
    Record& r = record();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // The first allocation, and the first one after a report, starts with an empty table.
        // Blocks from before are then missing from it, though g_outstanding still includes them.
        if (!r.recording) {
            std::memset(r.live, 0, sizeof r.live);
            r.cursor = r.recorded = r.allocations = r.frees = 0;
            r.recording = true;
        }
    }
    const char* name = fileNameOf(file);
    char lineText[16];
    const int lineLength = ItoA(lineText, line, 0);
    const size_t nameLength = std::strlen(name);
    const size_t tagLength = nameLength + 1 + static_cast<size_t>(lineLength);
    // The 48 covers the dash, the terminator, the 24 header bytes and up to 15 bytes of padding.
    // Widening size first keeps a request near 4 GiB from wrapping.
    size_t blockSize = size_t{size} + nameLength + static_cast<size_t>(lineLength) + 48;
    blockSize = (blockSize + kAlignment - 1) & ~(kAlignment - 1);
    char* block = static_cast<char*>(std::aligned_alloc(kAlignment, blockSize));
    if (block == nullptr) {
        // Taken back first because assertFailed throws; otherwise the count would stay one too
        // high.
        g_outstanding.fetch_sub(1);
        assertFailed("AM_STD", 277, "Out of Memory?");
    }
    std::memcpy(block, name, nameLength);
    block[nameLength] = '-';
    std::memcpy(block + nameLength + 1, lineText, static_cast<size_t>(lineLength));
    block[tagLength] = 0;
    const size_t minimum = tagLength + 1 + sizeof(BlockHeader);
    char* user = block + ((minimum + kAlignment - 1) & ~(kAlignment - 1));
    BlockHeader* header = headerOf(user);
    header->blockStart = block;
    header->size = size;
    header->flags = 0;

    std::lock_guard<std::mutex> guard(r.lock);
    ++r.allocations;
    int32_t slot = r.cursor;
    // Searches forward from the slot after the cursor, wrapping at the end. With no slot empty the
    // block is still handed out and counted, just not recorded.
    for (int k = 0; k < AM_MemoryRecord::kSlots; ++k) {
        slot = slot == AM_MemoryRecord::kSlots - 1 ? 0 : slot + 1;
        if (r.live[slot] == nullptr) {
            r.live[slot] = user;
            r.cursor = slot;
            ++r.recorded;
            break;
        }
    }
    return user;
}

void freeMemory(void* pointer, const char* file, int line) {
    if (file == nullptr)
        file = "";
    if (pointer == nullptr) {
        log("freeing NULL in %s %d", file, line);
        return;
    }
    const int32_t outstanding = g_outstanding.fetch_sub(1) - 1;
    char* block = headerOf(pointer)->blockStart;
    Record& r = record();
    std::unique_lock<std::mutex> guard(r.lock);
    if (r.recording) {
        ++r.frees;
        bool found = false;
        int32_t slot = r.cursor;
        // Walks backwards from the cursor, so freeing in reverse order of allocation finds each
        // block at once.
        for (int k = 0; k < AM_MemoryRecord::kSlots; ++k) {
            if (r.live[slot] == pointer) {
                r.live[slot] = nullptr;
                --r.recorded;
                found = true;
                r.cursor = slot;
                break;
            }
            slot = slot == 0 ? AM_MemoryRecord::kSlots - 1 : slot - 1;
        }
        guard.unlock();
        // A block the table does not know is logged but still released.
        if (!found)
            log("free on non-existant memory block %s", file);
        std::free(block);
        return;
    }
    guard.unlock();
    // Thins out the late lines as the count falls: 200, 90 and 4 are logged, 250 and 95 are not.
    if (outstanding == 0)
        logString("0 allocations left, all memory purged.");
    else if (outstanding < 5 || outstanding % 100 == 0 || (outstanding < 100 && outstanding % 10 == 0))
        log("%d late free %X - %s", outstanding, pointer, static_cast<const char*>(block));
    std::free(block);
}

}  // namespace AM_STD

AM_MemoryRecord::Counts AM_MemoryRecord::counts() {
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    // An allocation still in progress may already show in outstanding but not yet in the other
    // counts.
    return Counts{r.recording, r.recorded, r.allocations, r.frees, g_outstanding.load()};
}

void AM_MemoryRecord::report() {
    Record& r = record();
    int32_t allocations, frees;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        allocations = r.allocations;
        frees = r.frees;
        r.recording = false;
    }
    AM_STD::log("AM_MemoryRecord closing down with %d allocations vs %d freed", allocations, frees);
}

// The pointer must belong to a live block, since the header is read unchecked. The tag is copied
// and outlives the block; blockStart does not.
AM_MemoryRecord::BlockInfo AM_MemoryRecord::inspect(const void* userPointer) {
    const BlockHeader* header = headerOf(userPointer);
    return BlockInfo{std::string(header->blockStart), header->size, header->flags, header->blockStart};
}
