#include "synth/filter/AM_FilterTypes.h"

#include <array>

namespace AM_FilterTypes {

namespace {

const AM_ValueName kTypeNames[kTypeCount] = {
    "LP Xcite",   "LP Allround", "LP MidDrive", "LP OldDrive", "LP Formant",
    "LP Vintage", "LP 12dB",     "LP 6dB",      "BP RezBand",  "BP QBand",
    "HP 24dB",    "HP 12dB",     "BR Notch",    "EQ Peaking",  "EQ LoShelf",
    "EQ HiShelf", "AP Phaser 4", "AP Phaser 8", "LP Vintage2", "SR Decimate"};

using R = Routine;

// Unbuilt routines render through the nearest built one of the same character: low-passes
// through a state-variable low-pass of their own set, band-passes and high-passes likewise;
// notch, EQ and phaser types pass the signal through unchanged.
constexpr std::array<RoutineInfo, kRoutineCount> kRoutines = {{
    {"renderXciteSSE2", 1, false, R::Allround},
    {"renderAllround", 4, true, R::Allround},
    {"renderVintage", 2, false, R::Allround},
    {"renderLowPass12", 4, true, R::LowPass12},
    {"renderRezBand", 4, true, R::RezBand},
    {"renderQBandSSE2", 1, false, R::RezBand},
    {"renderHighPass24SSE2", 1, false, R::HighPass12},
    {"renderHighPass12", 4, true, R::HighPass12},
    {"renderNotchSSE2", 1, false, R::PassThrough},
    {"renderVintage2", 2, false, R::Allround},
    {"renderDecimate", 4, true, R::Decimate},
    {"renderXciteLegacy", 1, false, R::AllroundLegacy},
    {"renderXciteLegacySSE2", 1, false, R::AllroundLegacy},
    {"renderAllroundLegacy", 1, true, R::AllroundLegacy},
    {"renderAllroundLegacySSE2", 1, false, R::AllroundLegacy},
    {"renderMidDrive", 1, false, R::AllroundLegacy},
    {"renderOldDrive", 1, false, R::AllroundLegacy},
    {"renderFormant", 1, false, R::AllroundLegacy},
    {"renderVintageLegacy", 1, false, R::AllroundLegacy},
    {"renderLowPass12Legacy", 1, false, R::LowPass12},
    {"renderLowPass6", 1, false, R::LowPass12},
    {"renderRezBandLegacy", 1, true, R::RezBandLegacy},
    {"renderQBandLegacy", 1, false, R::RezBandLegacy},
    {"renderHighPass24Legacy", 1, false, R::HighPass12},
    {"renderHighPass12Legacy", 1, false, R::HighPass12},
    {"renderNotchLegacy", 1, false, R::PassThrough},
    {"renderPeaking", 1, false, R::PassThrough},
    {"renderLowShelf", 1, false, R::PassThrough},
    {"renderHighShelf", 1, false, R::PassThrough},
    {"renderPhaser4", 1, false, R::PassThrough},
    {"renderPhaser8", 1, false, R::PassThrough},
    {"renderVintage2Legacy", 1, false, R::AllroundLegacy},
    {"renderPassThrough", 1, true, R::PassThrough},
}};

// A stand-in must itself be built, or the module would have nothing to run.
constexpr bool standInsAreBuilt() {
    for (const RoutineInfo& r : kRoutines)
        if (!kRoutines[static_cast<size_t>(r.standIn)].built)
            return false;
    return true;
}
static_assert(standInsAreBuilt());

struct TypeRoutines {
    Routine current;       // Routine::Count: the type has no current-set routine
    bool currentNeedsSSE2;
    Routine legacy;
    Routine legacySSE2;
};

constexpr TypeRoutines kByType[kTypeCount] = {
    {R::XciteSSE2, true, R::XciteLegacy, R::XciteLegacySSE2},
    {R::Allround, false, R::AllroundLegacy, R::AllroundLegacySSE2},
    {R::Count, false, R::MidDrive, R::MidDrive},
    {R::Count, false, R::OldDrive, R::OldDrive},
    {R::Count, false, R::Formant, R::Formant},
    {R::Vintage, false, R::VintageLegacy, R::VintageLegacy},
    {R::LowPass12, false, R::LowPass12Legacy, R::LowPass12Legacy},
    {R::Count, false, R::LowPass6, R::LowPass6},
    {R::RezBand, false, R::RezBandLegacy, R::RezBandLegacy},
    {R::QBandSSE2, true, R::QBandLegacy, R::QBandLegacy},
    {R::HighPass24SSE2, true, R::HighPass24Legacy, R::HighPass24Legacy},
    {R::HighPass12, false, R::HighPass12Legacy, R::HighPass12Legacy},
    {R::NotchSSE2, true, R::NotchLegacy, R::NotchLegacy},
    {R::Count, false, R::Peaking, R::Peaking},
    {R::Count, false, R::LowShelf, R::LowShelf},
    {R::Count, false, R::HighShelf, R::HighShelf},
    {R::Count, false, R::Phaser4, R::Phaser4},
    {R::Count, false, R::Phaser8, R::Phaser8},
    {R::Vintage2, false, R::Vintage2Legacy, R::Vintage2Legacy},
    {R::Decimate, false, R::Decimate, R::Decimate},
};

}  // namespace

std::span<const AM_ValueName> typeNames() { return kTypeNames; }

const RoutineInfo& info(Routine routine) {
    const auto index = static_cast<size_t>(routine);
    return kRoutines[index < kRoutines.size() ? index : static_cast<size_t>(Routine::PassThrough)];
}

Routine choose(int32_t type, int32_t patchVersion, int32_t renderLevel) {
    const TypeRoutines& t = kByType[type >= 0 && type < kTypeCount ? type : 0];
    const bool sse2 = renderLevel >= 3;
    if (patchVersion >= kCurrentSetVersion && t.current != Routine::Count && (sse2 || !t.currentNeedsSSE2))
        return t.current;
    return sse2 ? t.legacySSE2 : t.legacy;
}

Routine rendered(Routine chosen) { return info(chosen).standIn; }

}  // namespace AM_FilterTypes
