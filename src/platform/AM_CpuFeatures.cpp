/*
 * Reads raw cpuid words, derives feature flags from them, and lets an environment setting override
 * the gather choice. Reading is kept apart from deriving, so the flags depend on nothing but the
 * words passed in. The result is computed on first use and then shared by all callers.
 */
#include "platform/AM_CpuFeatures.h"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/AM_DebugOutput.h"

namespace AM_Platform {

namespace {

// The array type admits only 12-letter names plus their NUL; the NUL is not compared, as the cpuid
// words hold none.
bool vendorIs(const CpuidWords& words, const char (&name)[13]) {
    return std::memcmp(words.vendor, name, 12) == 0;
}

CpuidWords readWords() {
    CpuidWords words;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    words.maxLeaf = eax;
    // The name is spelled across EBX, EDX, ECX in that order, not in register order.
    words.vendor[0] = ebx;
    words.vendor[1] = edx;
    words.vendor[2] = ecx;
    if (words.maxLeaf < 1)
        return words;
    __cpuid(1, eax, ebx, ecx, edx);
    words.ecx1 = ecx;
    words.edx1 = edx;
    // XGETBV faults as an invalid instruction unless OSXSAVE is set, so this test must come first.
    if ((ecx & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = low;
    }
    if (words.maxLeaf < 7)
        return words;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    words.maxSubLeaf7 = eax;
    words.ebx7 = ebx;
    if (words.maxSubLeaf7 >= 1) {
        __cpuid_count(7, 1, eax, ebx, ecx, edx);
        words.eax7s1 = eax;
    }
    return words;
}

}  // namespace

CpuFeatures featuresOf(const CpuidWords& words) {
    CpuFeatures features;
    if (words.maxLeaf < 1)
        return features;
    const uint32_t ecx = words.ecx1, edx = words.edx1;
    features.sse = (edx & bit_SSE) != 0;
    features.sse2 = (edx & bit_SSE2) != 0;
    features.sse3 = (ecx & bit_SSE3) != 0;
    features.ssse3 = (ecx & bit_SSSE3) != 0;
    features.sse41 = (ecx & bit_SSE4_1) != 0;
    features.sse42 = (ecx & bit_SSE4_2) != 0;
    // AVX also needs the operating system to save the wide registers.
    const bool osSavesYmm = (ecx & bit_OSXSAVE) != 0 && (words.xcr0 & 0x6) == 0x6;
    features.avx = (ecx & bit_AVX) != 0 && osSavesYmm;
    // Leaves avx2 and fastGather false when the system does not save the wide registers, whatever
    // leaf 7 says.
    if (!features.avx || words.maxLeaf < 7)
        return features;
    features.avx2 = (words.ebx7 & bit_AVX2) != 0;
    const bool avxVnni = words.maxSubLeaf7 >= 1 && (words.eax7s1 & (1u << 4)) != 0;
    // Serves only to tell processor generations apart; no AVX-512 flag is reported.
    const bool avx512f = (words.ebx7 & bit_AVX512F) != 0;
    features.fastGather = features.avx2 && ((vendorIs(words, "GenuineIntel") && avxVnni) ||
                                            (vendorIs(words, "AuthenticAMD") && avx512f));
    return features;
}

CpuFeatures withGatherSetting(CpuFeatures features, const char* setting) {
    if (setting == nullptr || *setting == 0)
        return features;
    if (std::strcmp(setting, "1") == 0 || std::strcmp(setting, "0") == 0) {
        features.fastGather = features.avx2 && setting[0] == '1';
        return features;
    }
    char line[160];
    // At most 64 characters of the setting are shown, so the line needs 52 + 64 + 1 = 117 of the
    // 160 bytes.
    std::snprintf(line, sizeof(line), "WARNING: VEXA_FAST_GATHER is \"%.64s\", not 0 or 1: ignored", setting);
    logLine(line);
    return features;
}

const CpuFeatures& cpuFeatures() {
    // Initialisation of a local static runs once even with several threads calling; later changes
    // to the environment have no effect.
    static const CpuFeatures features = withGatherSetting(featuresOf(readWords()), std::getenv("VEXA_FAST_GATHER"));
    return features;
}

}  // namespace AM_Platform
