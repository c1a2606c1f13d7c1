#include "platform/AM_CpuFeatures.h"

#include <cpuid.h>

namespace AM_Platform {

namespace {

CpuFeatures detect() {
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return features;
    features.sse = (edx & bit_SSE) != 0;
    features.sse2 = (edx & bit_SSE2) != 0;
    features.sse3 = (ecx & bit_SSE3) != 0;
    features.ssse3 = (ecx & bit_SSSE3) != 0;
    features.sse41 = (ecx & bit_SSE4_1) != 0;
    features.sse42 = (ecx & bit_SSE4_2) != 0;
    // AVX also needs the operating system to save the wide registers.
    bool osSavesYmm = false;
    if ((ecx & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        osSavesYmm = (low & 0x6) == 0x6;
    }
    features.avx = (ecx & bit_AVX) != 0 && osSavesYmm;
    unsigned ebx7 = 0, ecx7 = 0, edx7 = 0, eax7 = 0;
    if (features.avx && __get_cpuid_count(7, 0, &eax7, &ebx7, &ecx7, &edx7) != 0)
        features.avx2 = (ebx7 & bit_AVX2) != 0;
    return features;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace AM_Platform
