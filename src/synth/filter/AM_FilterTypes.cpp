/*
 * Maps a filter type, a patch version and a render level to the routine that renders it. choose
 * looks the type up in one table and picks its current or legacy routine; rendered then passes
 * that choice through the routine table to the one that really runs. Both tables are constant and
 * read by position, so their rows have to keep the order of the type numbers and of the Routine
 * values. Nothing here holds changing state.
 */
#include "synth/filter/AM_FilterTypes.h"

#include <array>

namespace AM_FilterTypes {

namespace {

// The position is the type number, shared with kByType, so a name moved here without its row there
// would label another filter.
const AM_ValueName kTypeNames[kTypeCount] = {
    "LP Xcite",   "LP Allround", "LP MidDrive", "LP OldDrive", "LP Formant",
    "LP Vintage", "LP 12dB",     "LP 6dB",      "BP RezBand",  "BP QBand",
    "HP 24dB",    "HP 12dB",     "BR Notch",    "EQ Peaking",  "EQ LoShelf",
    "EQ HiShelf", "AP Phaser 4", "AP Phaser 8", "LP Vintage2", "SR Decimate"};

using R = Routine;

// A routine that is not built renders through the nearest built one of the same character
// (its stand-in); every routine of both sets is built now, so each stands for itself.
constexpr std::array<RoutineInfo, kRoutineCount> kRoutines = {{
    {"renderXciteSSE2", 1, true, R::XciteSSE2},
    {"renderAllround", 4, true, R::Allround},
    {"renderVintage", 2, true, R::Vintage},
    {"renderLowPass12", 4, true, R::LowPass12},
    {"renderRezBand", 4, true, R::RezBand},
    {"renderQBandSSE2", 1, true, R::QBandSSE2},
    {"renderHighPass24SSE2", 1, true, R::HighPass24SSE2},
    {"renderHighPass12", 4, true, R::HighPass12},
    {"renderNotchSSE2", 1, true, R::NotchSSE2},
    {"renderVintage2", 2, true, R::Vintage2},
    {"renderDecimate", 4, true, R::Decimate},
    {"renderXciteLegacy", 1, true, R::XciteLegacy},
    {"renderXciteLegacySSE2", 1, true, R::XciteLegacySSE2},
    {"renderAllroundLegacy", 1, true, R::AllroundLegacy},
    {"renderAllroundLegacySSE2", 1, true, R::AllroundLegacySSE2},
    {"renderMidDrive", 1, true, R::MidDrive},
    {"renderOldDrive", 1, true, R::OldDrive},
    {"renderFormant", 1, true, R::Formant},
    {"renderVintageLegacy", 1, true, R::VintageLegacy},
    {"renderLowPass12Legacy", 1, true, R::LowPass12Legacy},
    {"renderLowPass6", 1, true, R::LowPass6},
    {"renderRezBandLegacy", 1, true, R::RezBandLegacy},
    {"renderQBandLegacy", 1, true, R::QBandLegacy},
    {"renderHighPass24Legacy", 1, true, R::HighPass24Legacy},
    {"renderHighPass12Legacy", 1, true, R::HighPass12Legacy},
    {"renderNotchLegacy", 1, true, R::NotchLegacy},
    {"renderPeaking", 1, true, R::Peaking},
    {"renderLowShelf", 1, true, R::LowShelf},
    {"renderHighShelf", 1, true, R::HighShelf},
    {"renderPhaser4", 1, true, R::Phaser4},
    {"renderPhaser8", 1, true, R::Phaser8},
    {"renderVintage2Legacy", 1, true, R::Vintage2Legacy},
    {"renderPassThrough", 1, true, R::PassThrough},
}};

// A stand-in must itself be built, or the module would have nothing to run.
constexpr bool standInsAreBuilt() {
    // Checked at compile time over the whole table. Only one step is followed, which is enough
    // because rendered also follows only one.
    for (const RoutineInfo& r : kRoutines)
        if (!kRoutines[static_cast<size_t>(r.standIn)].built)
            return false;
    return true;
}
static_assert(standInsAreBuilt());

struct TypeRoutines {
    Routine current;       // Routine::Count: the type has no current-set routine
    // With this set, a render level below 3 gets the legacy routine even for a patch of the
    // current set.
    bool currentNeedsSSE2;
    Routine legacy;
    // Taken from render level 3 on; types without a separate SSE2 form repeat their legacy routine
    // here, so choose needs no special case.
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

// The span views a table with static storage, so it stays valid as long as the program runs.
std::span<const AM_ValueName> typeNames() { return kTypeNames; }

const RoutineInfo& info(Routine routine) {
    const auto index = static_cast<size_t>(routine);
    // A value outside the table gets the pass-through entry, so the reference returned is valid
    // for any argument.
    return kRoutines[index < kRoutines.size() ? index : static_cast<size_t>(Routine::PassThrough)];
}

Routine choose(int32_t type, int32_t patchVersion, int32_t renderLevel) {
    // A type out of range, such as -1, is treated as type 0.
    const TypeRoutines& t = kByType[type >= 0 && type < kTypeCount ? type : 0];
    const bool sse2 = renderLevel >= 3;
    // Three conditions must hold for the current set. Type 0 in a current patch gets XciteSSE2 at
    // level 3 but XciteLegacy at level 2, while type 3 has no current routine and gets OldDrive at
    // any version and level.
    if (patchVersion >= kCurrentSetVersion && t.current != Routine::Count && (sse2 || !t.currentNeedsSSE2))
        return t.current;
    return sse2 ? t.legacySSE2 : t.legacy;
}

Routine rendered(Routine chosen) { return info(chosen).standIn; }

}  // namespace AM_FilterTypes
