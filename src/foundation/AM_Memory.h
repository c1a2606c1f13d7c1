#pragma once
// Tracked memory for engine working buffers: 16-byte aligned blocks, each tagged with the source
// file and line that asked for it and recorded in a process-wide table of up to 10000 live
// blocks. The counts are reported to the log when the library unloads. Objects themselves use
// the ordinary allocator. Callable from any thread except the audio thread (which never
// allocates); the table is guarded by a short lock.
#include <cstddef>
#include <cstdint>
#include <string>

namespace AM_STD {

// A new block of size bytes, 16-byte aligned; null for size 0. Exhausted memory fails the
// assertion check "Out of Memory?" (the text is thrown).
void* allocMemory(uint32_t size, const char* file, int line);
// Frees a block of allocMemory; a null pointer is logged and ignored.
void freeMemory(void* pointer, const char* file, int line);
// How often allocMemory was called on a real-time thread (AM_Log.h); stays 0 by design.
int32_t realTimeAllocationCount();

}  // namespace AM_STD

#define AM_ALLOC(size) ::AM_STD::allocMemory(static_cast<uint32_t>(size), __FILE__, __LINE__)
#define AM_FREE(pointer) ::AM_STD::freeMemory((pointer), __FILE__, __LINE__)

// The process-wide record of live blocks. Lives from load to process end; its report runs when
// the library unloads (and may be called by tests).
class AM_MemoryRecord {
public:
    static constexpr int kSlots = 10000;

    struct Counts {
        bool recording;
        int32_t recorded;     // live blocks in the table
        int32_t allocations;  // since recording started
        int32_t frees;        // while recording
        int32_t outstanding;  // allocations not yet freed, recording or not
    };
    static Counts counts();

    // Logs "AM_MemoryRecord closing down with %d allocations vs %d freed" and stops recording;
    // later frees are late frees.
    static void report();

    // What the hidden header of a live block says.
    struct BlockInfo {
        std::string tag;       // "<file name>-<line>"
        uint64_t size;         // requested size
        uint64_t flags;        // 0 at allocation
        const void* blockStart;
    };
    static BlockInfo inspect(const void* userPointer);
};
