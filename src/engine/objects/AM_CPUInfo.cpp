/*
 * Asks the processor for its identification leaves and turns the answers into feature bits, a name
 * and a render level. getCPUInfo gathers the raw registers and what the platform layer reports for
 * SSE and SSE2, and decodeCPUInfo turns both into the record without touching the hardware, so it
 * gives the same result for the same answer on any machine. getRenderLevel sits on top: it uses
 * the override when that is not zero, otherwise a level worked out once and kept.
 */
#include "engine/objects/AM_CPUInfo.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/AM_CpuFeatures.h"

namespace AM_STD {

namespace {

std::atomic<int32_t> g_renderLevelOverride{0};

struct NameRow {
    const char* vendor;
    int32_t family;
    int32_t modelFrom, modelTo;  // -1: any
    const char* name;
};

// The first row that fits wins, and both model bounds are inclusive. The vendor-only rows at the
// end take any family and model, so a narrower row for the same vendor has to stand before them.
constexpr NameRow kNames[] = {
    {"GenuineIntel", 4, 0, 1, "INTEL 486DX"},       {"GenuineIntel", 4, 2, 2, "INTEL 486SX"},
    {"GenuineIntel", 4, 3, 3, "INTEL 486DX2"},      {"GenuineIntel", 4, 4, 4, "INTEL 486SL"},
    {"GenuineIntel", 4, 5, 5, "INTEL 486SX2"},      {"GenuineIntel", 4, 7, 7, "INTEL 486DX2E"},
    {"GenuineIntel", 4, 8, 8, "INTEL 486DX4"},      {"GenuineIntel", 5, 1, 3, "INTEL Pentium"},
    {"GenuineIntel", 5, 4, 4, "INTEL Pentium-MMX"}, {"GenuineIntel", 6, 1, 1, "INTEL Pentium-Pro"},
    {"GenuineIntel", 6, 3, 3, "INTEL Pentium-II"},  {"GenuineIntel", 6, 5, 5, "INTEL Pentium-II"},
    {"GenuineIntel", 6, 6, 6, "INTEL Celeron"},     {"GenuineIntel", 6, 7, 8, "INTEL Pentium-III"},
    {"GenuineIntel", 6, 10, 10, "INTEL Pentium-III"}, {"GenuineIntel", 15, 0, 0, "INTEL Pentium-4"},
    {"AuthenticAMD", 4, -1, -1, "AMD Am486"},       {"AuthenticAMD", 5, 0, 3, "AMD K5"},
    {"AuthenticAMD", 5, 6, 7, "AMD K6"},            {"AuthenticAMD", 5, 8, 8, "AMD K6-2"},
    {"AuthenticAMD", 5, 9, 15, "AMD K6-3"},         {"AuthenticAMD", 6, -1, -1, "AMD ATHLON"},
    {"CyrixInstead", -1, -1, -1, "Cyrix"},          {"CentaurHauls", -1, -1, -1, "Centaur"},
};

}  // namespace

const char* cpuName(const char* vendor, int32_t family, int32_t model) {
    for (const NameRow& row : kNames) {
        if (std::strncmp(vendor, row.vendor, 12) != 0)
            continue;
        if (row.family >= 0 && row.family != family)
            continue;
        if (row.modelFrom >= 0 && (model < row.modelFrom || model > row.modelTo))
            continue;
        return row.name;
    }
    return "Unknown";
}

uint32_t decodeCPUInfo(const AM_CpuidAnswer& answer, uint32_t osAllows, AM_CPUInfo* info) {
    uint32_t features = 0;
    if (answer.featureFlags & (1u << 23))
        features |= AM_CPUInfo::kMMX;
    if (answer.featureFlags & (1u << 25))
        features |= AM_CPUInfo::kSSE;
    if (answer.featureFlags & (1u << 26))
        features |= AM_CPUInfo::kSSE2;
    if (answer.extendedFlags & (1u << 31))
        features |= AM_CPUInfo::k3DNow;
    if (info == nullptr)
        return features;
    *info = AM_CPUInfo{};
    info->usableFeatures = features & osAllows;
    info->features = features;
    int32_t family = static_cast<int32_t>((answer.signature >> 8) & 0xf);
    if (family == 15)
        family = static_cast<int32_t>((answer.signature >> 20) & 0xff) * 16 + 15;
    info->family = family;
    info->model = static_cast<int32_t>((answer.signature >> 4) & 0xf);
    info->stepping = static_cast<int32_t>(answer.signature & 0xf);
    std::memcpy(info->vendor, answer.vendor, 12);
    info->vendor[12] = 0;
    // The copy takes at most 30 characters, and the record was reset just before, so the last byte
    // stays zero and the name is terminated however long the table text is.
    std::strncpy(info->name, cpuName(info->vendor, info->family, info->model), sizeof(info->name) - 1);
    // Written after all other fields, so a record that was never filled still holds 0 here.
    info->completionMark = AM_CPUInfo::kComplete;
    return features;
}

uint32_t getCPUInfo(AM_CPUInfo* info) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    AM_CpuidAnswer answer;
    // The vendor text comes in the register order ebx, edx, ecx: "Genu", "ineI", "ntel" make
    // "GenuineIntel". Copying them in the order of their names would match no row of the name
    // table.
    std::memcpy(answer.vendor + 0, &ebx, 4);
    std::memcpy(answer.vendor + 4, &edx, 4);
    std::memcpy(answer.vendor + 8, &ecx, 4);
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
        answer.signature = eax;
        answer.featureFlags = edx;
    }
    // An answer above 0x80000000 means that at least leaf 0x80000001 exists. Otherwise
    // extendedFlags keeps its initial 0 and 3DNow! is not reported.
    const unsigned highestExtended = __get_cpuid_max(0x80000000u, nullptr);
    if (highestExtended > 0x80000000u && __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) != 0)
        answer.extendedFlags = edx;
    // MMX and 3DNow! need no system support; SSE and SSE2 run when the system saves their
    // registers, which every x86-64 system does.
    uint32_t osAllows = AM_CPUInfo::kMMX | AM_CPUInfo::k3DNow;
    const AM_Platform::CpuFeatures& platform = AM_Platform::cpuFeatures();
    if (platform.sse)
        osAllows |= AM_CPUInfo::kSSE;
    if (platform.sse2)
        osAllows |= AM_CPUInfo::kSSE2;
    return decodeCPUInfo(answer, osAllows, info);
#else
    (void)info;
    return 0;
#endif
}

int32_t renderLevelFor(uint32_t usableFeatures) { return (usableFeatures & AM_CPUInfo::kSSE2) != 0 ? 3 : 1; }

int32_t getRenderLevel() {
    const int32_t forced = g_renderLevelOverride.load(std::memory_order_relaxed);
    if (forced != 0)
        return forced;
    // The static is initialised once, even when several threads arrive together, so the processor
    // is asked a single time. If it can't be asked, info keeps its zero fields and the level is 1.
    // An override never enters this value, so setting 0 brings it back.
    static const int32_t level = [] {
        AM_CPUInfo info;
        getCPUInfo(&info);
        return renderLevelFor(info.usableFeatures);
    }();
    return level;
}

void setRenderLevelOverride(int32_t level) { g_renderLevelOverride.store(level, std::memory_order_relaxed); }

}  // namespace AM_STD
