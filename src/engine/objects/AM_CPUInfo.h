#pragma once
// Processor identification: vendor, signature, the SIMD features the processor reports and
// those the system lets run, and the render level the engine takes from them. Callable from any
// thread.
#include <cstdint>

struct AM_CPUInfo {
    enum : uint32_t { kMMX = 1, kSSE = 2, kSSE2 = 4, k3DNow = 8 };
    static constexpr uint32_t kComplete = 15;

    char vendor[13] = {};
    char name[31] = {};
    int32_t family = 0;
    int32_t model = 0;
    int32_t stepping = 0;
    uint32_t features = 0;
    uint32_t usableFeatures = 0;
    uint32_t completionMark = 0;
};

// What the identification instruction answered.
struct AM_CpuidAnswer {
    char vendor[12] = {};        // leaf 0
    uint32_t signature = 0;      // leaf 1, eax
    uint32_t featureFlags = 0;   // leaf 1, edx
    uint32_t extendedFlags = 0;  // leaf 0x80000001, edx; 0 when there is no such leaf
};

namespace AM_STD {

// The processor's feature bits; fills the record when one is given. 0 when the processor
// cannot be asked.
uint32_t getCPUInfo(AM_CPUInfo* info = nullptr);

// Fills the record from an answer. osAllows holds the feature bits whose instructions the
// system lets run; the usable features are those reported and allowed.
uint32_t decodeCPUInfo(const AM_CpuidAnswer& answer, uint32_t osAllows, AM_CPUInfo* info);
// The processor name from the vendor text, family and model; "Unknown" for any other.
const char* cpuName(const char* vendor, int32_t family, int32_t model);

// 3 when SSE2 is usable, else 1.
int32_t renderLevelFor(uint32_t usableFeatures);
// The render level of this machine, or the override when one is set.
int32_t getRenderLevel();
// Test hook: forces the render level (1 or 3); 0 returns to the machine's own.
void setRenderLevelOverride(int32_t level);

}  // namespace AM_STD
