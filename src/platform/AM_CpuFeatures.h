#pragma once
// What the processor offers to the render routines. Read once through the compiler's cpuid
// support; callable from any thread.

#include <cstdint>

namespace AM_Platform {

struct CpuFeatures {
    bool sse = false;
    bool sse2 = false;
    bool sse3 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool sse42 = false;
    bool avx = false;
    bool avx2 = false;
    // AVX2 gathers are known to be fast: Intel processors with AVX-VNNI (Alder Lake, Sapphire
    // Rapids and later) and AMD processors with AVX-512F (Zen 4 and later). Elsewhere (AMD
    // before Zen 4, Intel Skylake to Tiger Lake with the gather data sampling fix, processors
    // not known) a gather is slower than the loads it replaces. Only with avx2.
    bool fastGather = false;
};

// The cpuid words the features are read from. A leaf the processor does not have (above
// maxLeaf, or sub-leaf 1 of leaf 7 above maxSubLeaf7) reads as zeros, and so does xcr0
// without OSXSAVE.
struct CpuidWords {
    uint32_t maxLeaf = 0;                 // leaf 0: EAX
    uint32_t vendor[3] = {};              // leaf 0: EBX, EDX, ECX ("GenuineIntel", "AuthenticAMD")
    uint32_t ecx1 = 0, edx1 = 0;          // leaf 1
    uint32_t maxSubLeaf7 = 0, ebx7 = 0;   // leaf 7, sub-leaf 0: EAX, EBX
    uint32_t eax7s1 = 0;                  // leaf 7, sub-leaf 1: EAX
    uint32_t xcr0 = 0;                    // XGETBV(0), low word
};

CpuFeatures featuresOf(const CpuidWords& words);

// The features with the VEXA_FAST_GATHER setting applied: "1" takes the gathers wherever there
// is AVX2, "0" never (so that a measurement, for example under a tool that presents a processor
// of its own, can choose the form); without a setting (null or empty) the features stand, and
// any other value is logged and ignored.
CpuFeatures withGatherSetting(CpuFeatures features, const char* setting);

// The processor's features with the process's VEXA_FAST_GATHER setting, read once.
const CpuFeatures& cpuFeatures();

}  // namespace AM_Platform
