/*
 * Keeps the value of each parameter in the engine and moves those values into the variables that
 * the modules read. buildParameterRegistry lays out the arrays, collects the descriptors and
 * variable pointers of the whole object tree and applies the defaults, so it has to run before
 * values are set or blocks processed. After that setParam clamps a value and either stores it at
 * once or leaves a target and a bit for the block routine. processBlock takes those bits, advances
 * the glides and adds the XY offsets on top of the stored values. values_ holds the plain value
 * without offsets, while the variable behind valuePointers_ holds what the modules hear. The
 * modulator activity words, the meters and the published order are derived from the same registry.
 */
#include "engine/params/AM_ParaMan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_CircuitObject.h"
#include "engine/params/AM_CustomParamTable.h"
#include "engine/params/AM_MidiCCNames.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "foundation/AM_Memory.h"

namespace {

// Reads a plain cell that another thread may be writing. The read is relaxed, so it gives a whole
// value but no ordering against other cells; where order matters, the code relies on the release
// and acquire operations on the bit words and flags.
template <typename T>
T load(const T& cell) {
    // atomic_ref needs a non-const object, hence the cast; nothing is written through it.
    return std::atomic_ref<T>(const_cast<T&>(cell)).load(std::memory_order_relaxed);
}
// Counterpart of load(): the value arrives whole, yet a reader may see it before or after
// neighbouring stores. A caller that must publish several cells together has to follow them with a
// release operation.
template <typename T>
void store(T& cell, T value) {
    std::atomic_ref<T>(cell).store(value, std::memory_order_relaxed);
}

// The bits a word holds, taken (the word left zero); a word without bits is only read.
uint32_t takeBits(std::atomic<uint32_t>& word) {
    // The acquire pairs with the release fetch_or in setParam, so the target stored before a bit
    // was set is visible once the bit is taken. A bit that arrives after the exchange stays in the
    // word for the next call.
    return word.load(std::memory_order_relaxed) != 0 ? word.exchange(0, std::memory_order_acquire) : 0;
}

constexpr uint32_t kTextBlock = 1540;  // type word of a text block
// On a source it admits the source to the via list; on a parameter it says that the stored number
// is a position in that list and not a source number.
constexpr uint32_t kViaSelector = 0x400000;
// On a source it proposes that source as the default of the via list; on a parameter it asks for
// that default.
constexpr uint32_t kViaDefault = 0x100000;
// On a parameter it asks for the first source that carries the same bit as its default.
constexpr uint32_t kFirstFlaggedDefault = 0x800000;

// One row of the fixed parameter table. buildFixedInfo copies the fields unchanged and then adapts
// a few of them to the host.
struct FixedDef {
    const char* shortName;
    const char* longName;
    uint32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
};

// The row order is a contract: buildFixedInfo indexes this table with the same numbers that
// fixedPointer, getValueStrings and parameterChanged switch on. A row inserted in the middle
// shifts every later parameter, so the constants have to move with it. For text rows maxValue is
// the size in bytes, which setParameterValueComplex uses as its limit.
const FixedDef kFixed[AM_ParaMan::kFixedCount] = {
    {"SBase", "SwingBase", 0, 0, 23, 4, 0},
    {"Swing", "Swing", 1, 0, 100, 0, 0x3},
    {"SLite", "Swing Light", 3, 0, 1, 0, 0},
    {"STrig", "SwingTrigger", 0, 0, 1, 1, 0x1000000},
    {"SelMod", "SelectModule", 0, 0, 1000, 0, 0x1000100},
    {"PForm", "PatchFormat", 0, 0, 2, 1, 0x21000100},
    {"PComp", "PatchCompression", 0, 0, 1, 0, 0x21000100},
    {"PName", "PatchNamed", 0, 0, 1, 1, 0x1000100},
    {"PFold", "PatchFolder", kTextBlock, 0, 256, 0, 0x8000000},
    {"PFile", "PatchFileName", kTextBlock, 0, 64, 0, 0x8000080},
    {"GFile", "GUI FileName", kTextBlock, 0, 64, 0, 0x28008000},
    {"GScale", "GUI Scale", 0, -3, 10, 0, 0x21008000},
    {"MetaA", "MetaA", kTextBlock, 0, 128, 0, 0x100},
    {"MetaD", "MetaD", kTextBlock, 0, 512, 0, 0x100},
    {"MetaH", "MetaH", kTextBlock, 0, 512, 0, 0x100},
    {"ChLay", "Channel Layout", 0, 0, 8, 0, 0x1008000},
    {"SurrO", "Surround Options", 0, 0, 2, 1, 0x1008000},
    {"Levels", "Levels", 260, 0, 16, 1, 0x400},
    {"MidiLed", "Midi Activity", 3, 0, 1, 0, 0},
    {"ChanMet", "ChanMet", 3, 0, 9, 0, 0},
    {"Rev", "Revision", 0, 12001, 12001, 12001, 0},
    {"LED", "LED Colour", 1, 0, 1, 0, 0x1000001},
    {"PAGE", "PAGE", 0, 0, 128, 0, 0x1008080},
    {"MidiL", "MIDI Learn", 0, 0, 7, 1, 0x1000100},
    {"MidiT", "MIDI Type", 0, 0, 3, 2, 0x1000100},
    {"MidiC", "MIDI Learn Cmd", 4, 0, 8, 1, 0x1001180},
    {"PagesOn", "Display PAGES", 0, 0, 1, 0, 0x1008000},
    {"CoreN", "CoreN", 4, 0, 64, 0, 0x8008000},
    {"Slice", "Slice", 4, 0, 4, 0, 0x8008000},
    {"UI_op", "GUI opens", 0, 0, 100, 0, 0x1009000},
    {"inVU", "input VU", 3, -100, 6, 0, 0},
    {"inPeak", "input Peak", 3, -100, 6, 0, 0},
    {"outVU", "output VU", 3, -100, 6, 0, 0},
    {"outPeak", "output Peak", 3, -100, 6, 0, 0},
    {"MidiA", "Midi A param", kTextBlock, 0, 256, 0, 0},
    {"MidiP", "Midi P param", kTextBlock, 0, 128, 0, 0},
    {"updCplx", "update complex", 4, 0, 4, 0, 0x100},
    {"CPU", "CPU Load", 3, 0, 100, 0, 0},
    {"MetaCat", "MetaCatebories", kTextBlock, 0, 512, 0, 0x100},
    {"MetaF", "MetaFeatures", kTextBlock, 0, 512, 0, 0x100},
    {"MetaCha", "MetaCharacter", kTextBlock, 0, 512, 0, 0x100},
    {"0Instnc", "Do Not Save Instance", 0, 0, 1, 0, 0x1000100},
    {"outDtd", "outDated", 3, 0, 1, 0, 0},
    {"DFold", "Display Folder", kTextBlock, 0, 256, 0, 0x8000000},
    {"API", "Plugin API", 0, 0, 0, 0, 0x100},
    {"Arch", "Architecture", 0, 0, 0, 0, 0x100},
    {"CtrlA", "Control A", 0, 0, 128, 2, 0x1008080},
    {"CtrlB", "Control B", 0, 0, 128, 11, 0x1008080},
    {"MetaB", "MetaBank", kTextBlock, 0, 128, 0, 0x100},
};

// The position is the parameter value, so the 24 names cover the range 0 to 23 and the default 4
// reads "1/4".
const AM_ValueName kSwingBaseNames[] = {"1/64",     "1/32",     "1/16",     "1/8",      "1/4",      "1/2",
                                        "1/1",      "1/32 dot", "1/16 dot", "1/8 dot",  "1/4 dot",  "1/2 dot",
                                        "1/16 trip", "1/8 trip", "1/4 trip", "1/2 trip", "1/1 trip", "2/1",
                                        "3/1",      "4/1",      "5/1",      "6/1",      "7/1",      "8/1"};
const AM_ValueName kPatchFormatNames[] = {"native", "h2p", "h2p extended", "nksf"};
const AM_ValueName kCompressionNames[] = {"all modules", "active only"};
const AM_ValueName kChannelLayoutNames[] = {"auto/surround", "multichannel", "stereo 1+2",
                                            "stereo 3+4",    "stereo 5+6",   "stereo 7+8",
                                            "mono",          "stereo-surround", "mono-surround"};
const AM_ValueName kSurroundNames[] = {"all channels", "no lfe", "dry c + lfe"};
// Eight names for the values 0 to 7; the default 1 reads "normal".
const AM_ValueName kMidiLearnNames[] = {"none", "normal", "integer", "fine", "octaves", "semitone", "selected",
                                        "fineSelected"};

// X and Y alternate, which is why getParameterInfo treats an even coordinate as an X axis. There
// are eight names, so a higher coordinate limit would need more entries here and in kXYLong.
const char* const kXYShort[8] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};
const char* const kXYLong[8] = {"X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4"};

// Views a list of 32-byte names as AM_ValueName without copying. The pointer holds until the
// vector is next changed, and an empty list gives null, which getValueStrings reports as no names.
const AM_ValueName* asNames(const std::vector<std::array<char, 32>>& list) {
    return list.empty() ? nullptr : reinterpret_cast<const AM_ValueName*>(list.data()->data());
}

// Halves go up, also below zero: 2.5 gives 3, -0.5 gives 0 and -1 stays -1, which matters because
// -1 means no target. The value must fit an int32_t; setParam has clamped it to the parameter's
// range before it gets here.
int32_t roundStepped(float value) { return static_cast<int32_t>(std::floor(value + 0.5f)); }

// Matches the two capital letters anywhere in the text, so longer names that contain them count
// too.
bool containsAU(const char* text) { return text != nullptr && std::strstr(text, "AU") != nullptr; }

}  // namespace

// asNames reinterprets arrays of one type as arrays of the other, so a different size would shift
// every name after the first.
static_assert(sizeof(std::array<char, 32>) == sizeof(AM_ValueName));

// ---- construction ----

AM_ParaMan::AM_ParaMan(AM_ParaManServices* owner, int32_t xyCount, int32_t targetsPerXY, int32_t matrixSlots)
    : AM_ParameterInterface(owner, "PCore: Core"), services_(owner) {
    AM_STD::log("Starting REVISION %d", kRevision);
    std::strcpy(patchFile_, "initialize.h2p");
    if (xyCount < 0 || xyCount > kMaxXY) {
        AM_STD::log("ALERT! AM_ParaMan: %d XY coordinates requested, using %d", xyCount, kMaxXY);
        xyCount = std::clamp(xyCount, 0, kMaxXY);
    }
    // A negative count would make the index arithmetic of the layout run backwards.
    targetsPerXY = std::max(targetsPerXY, 0);
    // The block routine's touched-target list has one entry per cell.
    if (xyCount * targetsPerXY > kMaxMetaCells) {
        AM_STD::log("ALERT! AM_ParaMan: %d x %d meta cells exceed %d, using %d targets per coordinate", xyCount,
                    targetsPerXY, kMaxMetaCells, xyCount > 0 ? kMaxMetaCells / xyCount : 0);
        // The division rounds down, so the product stays within the limit: if the limit were 100
        // cells, 8 coordinates would keep 12 targets each, 96 cells in all.
        targetsPerXY = xyCount > 0 ? kMaxMetaCells / xyCount : 0;
    }
    matrixSlots_ = std::max(matrixSlots, 0);
    xyCount_ = xyCount;
    targetsPerXY_ = targetsPerXY;
    // Local index of the first kFixed row. The coordinates come first, then three parameters per
    // meta cell, two modulator usage words and five parameters per matrix slot. With 2
    // coordinates, 3 targets and 1 slot these are 0-1, 2-19, 20-21 and 22-26, so the base is 2 *
    // 10 + 2 + 5 = 27.
    fixedBase_ = xyCount_ * (3 * targetsPerXY_ + 1) + 2 + 5 * matrixSlots_;
    // The size of the whole tree is not known yet; until getStateSize has counted it, the
    // reference parameters report a maximum of 0.
    registryCount_ = 0;
    parameterCount_ = parameterCount_own();

    // These sizes equal the maxValue of the matching text rows in kFixed. setParameterValueComplex
    // copies up to maxValue bytes into the buffers, so a row may not grow without its buffer.
    allocateTables(128, 512, 512, 512, 512, 512, 128);
    std::strcpy(archText_, "Win x86");
    const char* api = owner != nullptr ? owner->getPluginAPI() : nullptr;
    // An interface name that contains AU is shortened to it. The copy below stops one byte before
    // the end and does not write that byte, so a long name relies on it being zero already.
    if (containsAU(api))
        std::strcpy(apiText_, "AU");
    else if (api != nullptr)
        std::strncpy(apiText_, api, sizeof(apiText_) - 1);
    // Position 0 has to be "None", because the value of the two control parameters is a position
    // in this list and 0 selects no controller.
    controllerNames_.clear();
    std::array<char, 32> none{};
    std::strcpy(none.data(), "None");
    controllerNames_.push_back(none);
    for (const AM_MidiCCNameText& name : getMidiCCNameArray())
        controllerNames_.push_back(name);
    // -1 marks a class for which no source has been found.
    for (auto& c : classFirstSource_)
        c = -1;
}

// Both kinds of buffer come from AM_ALLOC and so go back through AM_FREE. A pointer is null when
// its allocation failed or was not made.
AM_ParaMan::~AM_ParaMan() {
    for (MetaText& t : metaTexts_)
        if (t.text != nullptr)
            AM_FREE(t.text);
    if (textBuffer_ != nullptr)
        AM_FREE(textBuffer_);
}

// The order of the arguments is the order of metaTexts_ that fixedPointer relies on, with the bank
// text at 6. A buffer that has to grow is replaced and starts empty: the old text is not carried
// over, and a pointer handed out earlier no longer holds.
void AM_ParaMan::allocateTables(int32_t author, int32_t description, int32_t usage, int32_t categories,
                                int32_t features, int32_t character, int32_t bank) {
    const int32_t requests[6] = {author, description, usage, categories, features, character};
    for (int i = 0; i < 6; ++i) {
        // The floor is 128 bytes for the author and 512 for the others, so an author request of
        // 100 gives 128. The test below compares with the request itself, which lets an existing
        // 512-byte buffer serve a request for 300.
        const int32_t capacity = std::max(requests[i], i == 0 ? 128 : 512);
        MetaText& t = metaTexts_[static_cast<size_t>(i)];
        if (t.text != nullptr && t.capacity >= requests[i])
            continue;
        if (t.text != nullptr)
            AM_FREE(t.text);
        t.text = static_cast<char*>(AM_ALLOC(capacity));
        // A failed allocation leaves a null text with capacity 0, so the next call tries again.
        t.capacity = t.text != nullptr ? capacity : 0;
        if (t.text != nullptr)
            std::memset(t.text, 0, static_cast<size_t>(capacity));
    }
    // The bank text is allocated once and keeps its size for later calls.
    MetaText& b = metaTexts_[6];
    if (b.text == nullptr) {
        const int32_t capacity = std::max(bank, 128);
        b.text = static_cast<char*>(AM_ALLOC(capacity));
        b.capacity = b.text != nullptr ? capacity : 0;
        if (b.text != nullptr)
            std::memset(b.text, 0, static_cast<size_t>(capacity));
    }
}

// Makes room for at least capacity bytes. Growing clears the buffer and drops its old contents; a
// request that already fits leaves both alone. Asking for 0 bytes before the first allocation
// returns false, because there is no buffer yet.
bool AM_ParaMan::reserveTextBuffer(int32_t capacity) {
    if (capacity <= textCapacity_)
        return textBuffer_ != nullptr;
    // The new block is allocated before the old one is freed, so a failure leaves the old buffer
    // usable.
    char* grown = static_cast<char*>(AM_ALLOC(capacity));
    if (grown == nullptr)
        return false;
    std::memset(grown, 0, static_cast<size_t>(capacity));
    if (textBuffer_ != nullptr)
        AM_FREE(textBuffer_);
    textBuffer_ = grown;
    textCapacity_ = capacity;
    return true;
}

// Clears the whole field first, so that nothing of a longer earlier name stays behind the
// terminator.
void AM_ParaMan::setDefaultFileName() {
    std::memset(patchFile_, 0, sizeof(patchFile_));
    std::strcpy(patchFile_, "initialize.h2p");
    loadedRevision_ = 6001;
}

// ---- own descriptors ----

const ParamInfo* AM_ParaMan::getParameterInfo(int32_t index) {
    if (index < 0 || index >= parameterCount_own())
        return nullptr;
    // Every descriptor is built in the same scratch record and the next call overwrites it, so a
    // caller that keeps one must copy it. For the same reason two threads may not ask at the same
    // time.
    ParamInfo& p = scratchInfo_;
    p = ParamInfo();
    const int32_t X = xyCount_, T = targetsPerXY_;
    char s[32], l[64];
    if (index < X) {
        p.setNames(kXYShort[index], kXYLong[index]);
        p.type = AM_ParamType::kXYCoordinate;
        p.minValue = -100;
        p.maxValue = 100;
        p.flags = 0x7;
    } else if (index < X + 3 * X * T) {
        // f is the coordinate, g the target column and kind the member: 0 target, 1 positive
        // range, 2 negative range. With 2 coordinates and 3 targets, index 13 gives e = 11, f = 1,
        // g = 0 and kind 2, named MR21 and, since f is odd, "XY1 Down1". getParameterPointer and
        // parameterChanged repeat this split and must agree with it.
        const int32_t e = index - X, f = e / (3 * T), g = (e - 3 * T * f) / 3, kind = e % 3;
        const bool even = (f % 2) == 0;
        static const char* const kShort[3] = {"MT%d%d", "ML%d%d", "MR%d%d"};
        static const char* const kLongX[3] = {"XY%d TargetX%d", "XY%d Right%d", "XY%d Left%d"};
        static const char* const kLongY[3] = {"XY%d TargetY%d", "XY%d Up%d", "XY%d Down%d"};
        std::snprintf(s, sizeof(s), kShort[kind], f + 1, g + 1);
        std::snprintf(l, sizeof(l), even ? kLongX[kind] : kLongY[kind], f / 2 + 1, g + 1);
        p.setNames(s, l);
        if (kind == 0) {
            p.type = AM_ParamType::kParamReference;
            p.minValue = -1;
            // Provisional limit; buildParameterRegistry replaces it with the index of the last
            // parameter once the tree is complete. The minimum of -1 leaves room for no target.
            p.maxValue = static_cast<float>(std::max(registryCount_ - 1, 0));
            p.defaultValue = -1;
            p.flags = 0x10080;
        } else {
            p.type = AM_ParamType::kContinuous;
            p.minValue = -100;
            p.maxValue = 100;
            // With these defaults a coordinate at 100 raises its target by 50 and one at -100
            // lowers it by 50, since processBlock multiplies the negative range by a negative
            // coordinate and by -0.01.
            p.defaultValue = kind == 1 ? 50.0f : -50.0f;
            p.flags = 0x1000081;
        }
    } else if (index < X + 3 * X * T + 2) {
        // These two expose the words that hold the active modulator bits, 23 modulators to a word,
        // as meter values. setParam refuses meters, so the bits change through the modulator
        // functions below.
        const bool first = index == X + 3 * X * T;
        p.setNames(first ? "ModU1" : "ModU2", first ? "Mod usage1" : "Mod usage2");
        p.type = AM_ParamType::kMeter;
        p.minValue = 1.0f;
        p.maxValue = 2;
        p.defaultValue = 1;
    } else if (index < fixedBase_) {
        // Each slot has five members in the order target, source, depth, via source, via depth.
        // With the cells ending at 19 and the usage words at 20-21, index 25 gives e = 3, which is
        // the via source of slot 1.
        const int32_t e = index - (X + 3 * X * T + 2), slot = e / 5 + 1;
        switch (e % 5) {
        case 0:
            std::snprintf(s, sizeof(s), "MMT%d", slot);
            std::snprintf(l, sizeof(l), "Matrix%d Target", slot);
            p.setNames(s, l);
            p.type = AM_ParamType::kParamReference;
            p.minValue = -1;
            p.maxValue = static_cast<float>(std::max(registryCount_ - 1, 0));
            p.defaultValue = -1;
            p.flags = 0x10080;
            break;
        case 1:
        case 3: {
            const bool via = e % 5 == 3;
            std::snprintf(s, sizeof(s), via ? "MMVS%d" : "MMS%d", slot);
            std::snprintf(l, sizeof(l), via ? "Matrix%d ViaSrc" : "Matrix%d Source", slot);
            p.setNames(s, l);
            // The name of the matching depth parameter is hidden in the second half of shortName,
            // where companionName finds it. The visible short name therefore has to stay below 16
            // characters, and the terminator of the companion comes from the bytes the reset left.
            char companion[16];
            std::snprintf(companion, sizeof(companion), via ? "MMVD%d" : "MMD%d", slot);
            std::memcpy(p.shortName + 16, companion, std::min<size_t>(std::strlen(companion), 15));
            // No range is set here, because the number of sources is unknown at this point; the
            // registry fills the maximum of a source selector that still has 0.
            p.type = AM_ParamType::kStepped;
            p.flags = 0x14;
            break;
        }
        default: {
            const bool via = e % 5 == 4;
            std::snprintf(s, sizeof(s), via ? "MMVD%d" : "MMD%d", slot);
            std::snprintf(l, sizeof(l), via ? "Matrix%d Via" : "Matrix%d Depth", slot);
            p.setNames(s, l);
            p.type = AM_ParamType::kContinuous;
            p.minValue = -100;
            p.maxValue = 100;
            p.flags = 0x7;
            break;
        }
        }
    } else {
        // buildFixedInfo sets the ParamID itself, so the assignment below is skipped.
        return buildFixedInfo(index - fixedBase_);
    }
    // This is the local index; buildParameterRegistry overwrites it with the index in the whole
    // tree.
    p.ParamID = index;
    return &p;
}

// Writes into the same scratch record as getParameterInfo, so the pointer has the same short life.
// fixed has to lie inside kFixed; the caller has checked the range.
const ParamInfo* AM_ParaMan::buildFixedInfo(int32_t fixed) {
    const FixedDef& d = kFixed[fixed];
    ParamInfo& p = scratchInfo_;
    p = ParamInfo();
    p.setNames(d.shortName, d.longName);
    p.type = d.type;
    p.minValue = d.minValue;
    p.maxValue = d.maxValue;
    p.defaultValue = d.defaultValue;
    p.flags = d.flags;
    // This host starts with layout 2, "stereo 1+2", instead of 0.
    if (fixed == kChLay && services_ != nullptr && services_->getHostName() != nullptr &&
        std::strcmp(services_->getHostName(), "Live") == 0)
        p.defaultValue = 2;
    // With fewer than three output channels there is nothing to choose, and a maximum of 0 makes
    // setParam clamp every choice to 0. The test comes after the host default so that it also
    // overrides the 2 set above.
    if ((fixed == kChLay || fixed == kSurrO) && services_ != nullptr && services_->getOutputChannelCount() < 3) {
        p.maxValue = 0;
        p.defaultValue = 0;
    }
    p.ParamID = fixedBase_ + fixed;
    return &p;
}

// The offset 16 has to match the memcpy in getParameterInfo. For a parameter without a companion
// this is whatever the second half of shortName holds.
const char* AM_ParaMan::companionName(const ParamInfo& info) { return info.shortName + 16; }

// ---- own value cells ----

void* AM_ParaMan::getParameterPointer(int32_t index) {
    const int32_t X = xyCount_, T = targetsPerXY_;
    if (index < 0 || index >= parameterCount_own())
        return nullptr;
    AM_HostInfo* h = services_ != nullptr ? services_->getHostInfo() : nullptr;
    if (index < X)
        return &xyValues_[static_cast<size_t>(index)];
    if (index < X + 3 * X * T) {
        const int32_t e = index - X, f = e / (3 * T), g = (e - 3 * T * f) / 3, kind = e % 3;
        MetaCell& cell = metaCells_[static_cast<size_t>(f * T + g)];
        // A meta target has no variable on purpose: without one, notifyOwner calls
        // parameterChanged, which checks the choice and enters it in the cell.
        if (kind == 0)
            return nullptr;
        return kind == 1 ? &cell.positiveRange : &cell.negativeRange;
    }
    if (index < X + 3 * X * T + 2) {
        if (h == nullptr)
            return nullptr;
        // Besides returning the pointer, this remembers the tree-wide index of the first usage
        // word, which needs firstParameterIndex_ to be set.
        if (index == X + 3 * X * T) {
            modU1Global_ = firstParameterIndex_ + index;
            return &h->activeModulators1;
        }
        return &h->activeModulators2;
    }
    if (index < fixedBase_) {
        const int32_t e = index - (X + 3 * X * T + 2), slot = e / 5;
        // The engine may hold fewer matrix slots than this object declares parameters for; the
        // surplus ones get no variable.
        if (h == nullptr || h->matrixSlots == nullptr || slot >= h->matrixSlotCount)
            return nullptr;
        AM_MatrixSlot& m = h->matrixSlots[slot];
        switch (e % 5) {
        case 1: return &m.source;
        case 2: return &m.depth;
        case 3: return &m.viaSource;
        case 4: return &m.viaDepth;
        // The slot target is null for the same reason as a meta target: parameterChanged checks it
        // and stores it in the slot itself.
        default: return nullptr;
        }
    }
    return fixedPointer(index - fixedBase_);
}

// Gives the variable behind a fixed parameter. Some rows have none: getParameterData serves Levels
// and updCplx, and getValueStrings supplies the texts of API and Arch. The element type has to fit
// the row, because directStore writes an int32_t for stepped parameters and a float for the
// others.
void* AM_ParaMan::fixedPointer(int32_t fixed) {
    AM_HostInfo* h = services_ != nullptr ? services_->getHostInfo() : nullptr;
    auto meter = [this](AM_EngineMeter m) -> void* { return services_ != nullptr ? services_->getEngineMeter(m) : nullptr; };
    switch (fixed) {
    case kSBase: return h != nullptr ? &h->swingDivision : nullptr;
    case kSwing: return h != nullptr ? &h->swingAmount : nullptr;
    case kSLite: return h != nullptr ? &h->swingGate : nullptr;
    case kSTrig: return h != nullptr ? &h->swingAnchorSet : nullptr;
    case kSelMod: return &selectedModule_;
    case kPForm: return &patchFormat_;
    case kPComp: return &compression_;
    case kPName: return &patchNamed_;
    case kPFold: return patchFolder_;
    case kPFile: return patchFile_;
    case kGFile: return guiFile_;
    case kGScale: return &guiScale_;
    case kMetaA: return metaTexts_[0].text;
    case kMetaD: return metaTexts_[1].text;
    case kMetaH: return metaTexts_[2].text;
    case kChLay: return h != nullptr ? &h->channelLayout : nullptr;
    case kSurrO: return h != nullptr ? &h->surroundOptions : nullptr;
    case kMidiLed: return meter(AM_EngineMeter::MidiActivity);
    case kChanMet: return meter(AM_EngineMeter::ChannelMeter);
    case kLED: return &led_;
    case kPAGE: return &page_;
    case kMidiL: return &midiLearn_;
    case kMidiT: return &midiType_;
    case kMidiC: return midiCommand_;
    case kPagesOn: return &pagesOn_;
    case kCoreN: return coreName_;
    case kSlice: return h != nullptr ? &h->slice : nullptr;
    case kUI_op: return &uiOpens_;
    case kInVU: return meter(AM_EngineMeter::InputVU);
    case kInPeak: return meter(AM_EngineMeter::InputPeak);
    case kOutVU: return meter(AM_EngineMeter::OutputVU);
    case kOutPeak: return meter(AM_EngineMeter::OutputPeak);
    case kMidiA: return firstAuthor_;
    case kMidiP: return firstFileName_;
    case kCPU: return &cpuLoad_;
    case kMetaCat: return metaTexts_[3].text;
    case kMetaF: return metaTexts_[4].text;
    case kMetaCha: return metaTexts_[5].text;
    case k0Instnc: return &doNotSaveInstance_;
    case kOutDtd: return &outdated_;
    case kDFold: return displayFolder_;
    case kCtrlA: return &controlA_;
    case kCtrlB: return &controlB_;
    case kMetaB: return metaTexts_[6].text;
    default: return nullptr;  // Levels, Rev, updCplx, API, Arch
    }
}

// Takes a tree-wide index and looks in three places: the lists of the fixed parameters here, the
// source names for modulation selectors and, for other stepped parameters, the module that owns
// them. Returns 0 and a null list when none has names. The names are not copied and stay the
// property of whoever holds them.
int32_t AM_ParaMan::getValueStrings(int32_t index, const AM_ValueName** names) {
    const AM_ValueName* list = nullptr;
    int32_t count = 0;
    const int32_t local = index - firstParameterIndex_;
    if (local >= fixedBase_ && local < parameterCount_own()) {
        switch (local - fixedBase_) {
        case kSBase: list = kSwingBaseNames, count = 24; break;
        case kPForm: list = kPatchFormatNames, count = 3; break;
        case kPComp: list = kCompressionNames, count = 2; break;
        case kChLay: list = kChannelLayoutNames, count = 8; break;
        case kSurrO: list = kSurroundNames, count = 3; break;
        case kMidiL: list = kMidiLearnNames, count = 8; break;
        case kAPI: list = reinterpret_cast<const AM_ValueName*>(apiText_), count = 1; break;
        case kArch: list = reinterpret_cast<const AM_ValueName*>(archText_), count = 1; break;
        case kCtrlA:
        case kCtrlB:
            list = asNames(controllerNames_);
            count = static_cast<int32_t>(controllerNames_.size());
            break;
        default: break;
        }
    }
    if (list == nullptr && index >= 0 && index < registryCount_ && params_Info != nullptr) {
        const ParamInfo& info = params_Info[index];
        const int32_t sourceCount = static_cast<int32_t>(sourceNames_.size());
        // The number of names follows the selector's own maximum, so a replicated module that may
        // reach only up to source 4 offers five names and not the whole list.
        if ((info.flags & AM_ParamFlag::kModSourceSelector) != 0 && info.maxValue <= static_cast<float>(sourceCount)) {
            const bool via = (info.flags & kViaSelector) != 0;
            list = asNames(via ? viaValueNames_ : sourceValueNames_);
            count = static_cast<int32_t>(info.maxValue) + 1;
            const int32_t available = static_cast<int32_t>(via ? viaValueNames_.size() : sourceValueNames_.size());
            // The test above still admits a maximum equal to the source count, which would ask for
            // one name too many: 10 sources with a maximum of 10 give 11, cut back to 10. The via
            // list may be shorter still.
            count = std::min(count, available);
        } else if (info.kind() == AM_ParamType::kStepped && info.ownerIndex != objectIndex_) {
            // The owner numbers its parameters from 0, so it gets the local index. Leaving out
            // this object's own parameters keeps the call from coming back here.
            if (AM_AudioObject* owner = ownerOf(info))
                return owner->getValueStrings(info.localIndex, names);
        }
    }
    if (names != nullptr)
        *names = list;
    return list != nullptr ? count : 0;
}

// ---- state size and registry ----

int32_t AM_ParaMan::getStateSize() {
    // The tree is counted once and the result kept. buildParameterRegistry cuts its arrays by the
    // same counts, so the size reported to the engine and the layout agree.
    if (!counted_) {
        AM_AudioObject* root = asAudioObject(getRoot());
        registryCount_ = root != nullptr ? root->getNumParameters(true) : parameterCount_own();
        smoothedCount_ = 0;
        metaCount_ = 0;
        for (int32_t i = 0; i < registryCount_ && root != nullptr; ++i)
            if (const ParamInfo* info = root->getParameterInfoRecursive(i)) {
                if ((info->flags & AM_ParamFlag::kSmoothed) != 0)
                    ++smoothedCount_;
                if ((info->flags & AM_ParamFlag::kMidiLearn) != 0)
                    ++metaCount_;
            }
        entryCount_ = services_ != nullptr ? services_->getEntryCount() : 0;
        counted_ = true;
    }
    // 6 words per parameter cover the pointers, values, smoothing slots, visited list, published
    // table and touched marks; 5 per smoothed one cover the four-word record and the queue; 12
    // bytes per entry cover the three source tables. With N 100, S 40, X 2, T 3, 20 meta
    // parameters and 10 entries this is 4 * 930 + 120 + 400 = 4240 bytes with 8-byte pointers. An
    // array added to the registry needs its share added here.
    const int64_t N = registryCount_, S = smoothedCount_, X = xyCount_, T = targetsPerXY_;
    // Value-pointer entries are machine pointers here, not 32-bit words.
    const int64_t bytes = 4 * (84 + 6 * N + 5 * S + X + 4 * X * T + metaCount_) + 12 * int64_t{entryCount_} +
                          N * static_cast<int64_t>(sizeof(void*) - 4);
    return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

// Cuts typed arrays one after another out of a single block. take() checks no limit; the builder
// compares cursor with end after the last array.
struct AM_ParaMan::Storage {
    uint8_t* cursor;
    uint8_t* end;
    template <typename T>
    T* take(int64_t count) {
        // Rounds the address up to the type's alignment: an address ending in 4 moves to 8 for an
        // 8-byte type. Taking the pointer array first keeps such gaps out of the middle.
        uintptr_t at = (reinterpret_cast<uintptr_t>(cursor) + alignof(T) - 1) & ~(uintptr_t{alignof(T)} - 1);
        T* result = reinterpret_cast<T*>(at);
        // An empty array still takes one element, so its pointer stays distinct from the one that
        // follows.
        cursor = reinterpret_cast<uint8_t*>(at + sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)));
        return result;
    }
};

// Finds the object a descriptor belongs to. Its own index is answered without the table, so this
// works for the object's own parameters even when there is no host info; for others an index
// outside the table gives null.
AM_AudioObject* AM_ParaMan::ownerOf(const ParamInfo& info) const {
    if (info.ownerIndex == objectIndex_)
        return const_cast<AM_ParaMan*>(this);
    if (objectTable_ == nullptr || hostInfo_ == nullptr || info.ownerIndex < 0 || info.ownerIndex >= hostInfo_->objectCount)
        return nullptr;
    return objectTable_[info.ownerIndex];
}

// Builds everything the other methods read: the run-time arrays, descriptors, source tables,
// published order and defaults. It replaces the arrays and bit words while it runs, so no other
// thread may set parameters or process a block meanwhile. The steps depend on each other: names
// before source tables, tables before selector limits, limits before defaults.
void AM_ParaMan::buildParameterRegistry(AM_HostInfo* hostInfo) {
    hostInfo_ = hostInfo;
    const int32_t need = getStateSize();  // the counts of the engine's layout
    objectTable_ = hostInfo != nullptr ? hostInfo->objects : nullptr;
    AM_AudioObject* root = asAudioObject(getRoot());
    const int32_t N = registryCount_, S = smoothedCount_;
    // At least one source is kept, because source 0 is written below as "none".
    const int32_t sourceCount = std::max(hostInfo != nullptr ? hostInfo->modulatorCount : 1, 1);
    if (entryCount_ < sourceCount) {
        AM_STD::log("ALERT! AM_ParaMan: entry count %d is below the %d modulation sources, using %d", entryCount_,
                    sourceCount, sourceCount);
        // The source tables are indexed by source number and so need an entry for each.
        entryCount_ = sourceCount;
    }

    // 1. The run-time arrays, in the engine state when it has room.
    Storage st{};
    // The engine's block is used when it holds at least the size getStateSize reported; otherwise
    // the object provides its own.
    if (voiceState_ != nullptr && stateWords_ * 4 >= need) {
        st = {voiceState_, voiceState_ + stateWords_ * 4};
    } else {
        // Counts in units of eight bytes and adds eight spare units for the rounding of the
        // division and for alignment.
        ownStorage_.assign(static_cast<size_t>(need) / 8 + 8, 0);
        st = {reinterpret_cast<uint8_t*>(ownStorage_.data()), reinterpret_cast<uint8_t*>(ownStorage_.data() + ownStorage_.size())};
    }
    // Zero is a needed start value, not only tidiness: processBlock takes a nonzero touched mark
    // to mean that an offset has already been added in this block.
    std::memset(st.cursor, 0, static_cast<size_t>(st.end - st.cursor));
    valuePointers_ = st.take<void*>(N);
    values_ = st.take<float>(N);
    smoothingSlot_ = st.take<int32_t>(N);
    records_ = st.take<SmoothingRecord>(S);
    queue_ = st.take<int32_t>(S);
    visited_ = st.take<int32_t>(N);
    metaList_ = st.take<int32_t>(metaCount_);
    publishedTable_ = st.take<int32_t>(N);
    xyList_ = st.take<int32_t>(std::max(xyCount_, 1));
    sourceFirstSlot_ = st.take<int32_t>(entryCount_);
    sourceCount_ = st.take<int32_t>(entryCount_);
    viaTable_ = st.take<int32_t>(entryCount_);
    touchedMark_ = st.take<int32_t>(N);
    AM_ASSERT(st.cursor <= st.end, "AM_ParaMan state block too small");
    queueCount_ = 0;
    // One bit per smoothed parameter, rounded up to whole words: 32 need one word and 33 need two.
    // With none, pendingWords_ is 0 and the loops do nothing, while the arrays below still get one
    // element.
    pendingWords_ = (S + 31) / 32;
    pendingBits_ = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(std::max(pendingWords_, 1)));
    immediateBits_ = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(std::max(pendingWords_, 1)));
    queuedFlags_ = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(std::max(S, 1)));
    smoothingsPending_.store(false, std::memory_order_relaxed);
    // The engine gets direct pointers into the arrays just cut; another build makes them stale and
    // sets them again.
    if (hostInfo != nullptr) {
        hostInfo->parameterValues = values_;
        hostInfo->sourceFirstSlot = sourceFirstSlot_;
        hostInfo->sourceSlotCount = sourceCount_;
        hostInfo->viaTable = viaTable_;
    }

    // 2. The registry.
    params_Info = std::make_unique<ParamInfo[]>(static_cast<size_t>(std::max(N, 1)));

    // 3. Source names.
    sourceNames_.assign(static_cast<size_t>(sourceCount), ModSourceName{});
    // The placeholder lets a source that nobody names show up in the selector lists instead of
    // appearing blank.
    for (ModSourceName& s : sourceNames_)
        s.setName("undefined");
    sourceNames_[0].setName("none");
    sourceNames_[0].flags = 2;
    sendMessage(0, AM_TreeMsg::kModulatorNames, 1, sourceNames_.data());
    for (int32_t i = 0; i < sourceCount; ++i)
        if (sourceNames_[static_cast<size_t>(i)].flags == 0x0FFFFFFF)
            AM_STD::log("ModulationSourceNames[ %d ] %s not initialized", i, sourceNames_[static_cast<size_t>(i)].name);

    // 4. The per-source tables.
    int32_t slot = 0;
    uint32_t always[2] = {0, 0};
    alwaysOnSources_.clear();
    viaSources_.clear();
    classFirstSource_.fill(-1);
    firstFlaggedSource_ = -1;
    int32_t viaDefault = -1;
    for (int32_t i = 0; i < sourceCount; ++i) {
        const ModSourceName& s = sourceNames_[static_cast<size_t>(i)];
        // A running sum gives the first slot of each source: counts of 1, 4 and 4 give first slots
        // 0, 1 and 5.
        sourceFirstSlot_[i] = slot;
        sourceCount_[i] = s.count;
        slot += s.count;
        if ((s.flags & 0x1) != 0) {
            if (i <= 22)
                always[0] |= 1u << i;
            else if (i - 23 < 23)
                always[1] |= 1u << (i - 23);
        }
        if ((s.flags & 0x2) != 0)
            alwaysOnSources_.push_back(i);
        // The class is the four bits from bit 16, so flags of 0x30000 mean class 3. The first
        // source of a class becomes the default of selectors with that class; class 0 means none.
        const uint32_t cls = (s.flags >> 16) & 0xF;
        if (cls != 0 && classFirstSource_[cls] < 0)
            classFirstSource_[cls] = i;
        if ((s.flags & kFirstFlaggedDefault) != 0 && firstFlaggedSource_ < 0)
            firstFlaggedSource_ = i;
        if ((s.flags & kViaSelector) != 0) {
            // The default is remembered as a position in the via list, since that is what a via
            // selector stores. It must be read before the source is appended: if sources 0, 3 and
            // 7 are in the list and 7 is the first to carry the bit, the default is 2.
            if ((s.flags & kViaDefault) != 0 && viaDefault < 0)
                viaDefault = static_cast<int32_t>(viaSources_.size());
            viaTable_[viaSources_.size()] = i;
            viaSources_.push_back(i);
        }
    }
    // Without a marked source the first entry of the list serves as default.
    viaDefault_ = std::max(viaDefault, 0);
    if (hostInfo != nullptr) {
        hostInfo->alwaysActive1 = AM_modulatorWord(always[0]);
        hostInfo->alwaysActive2 = AM_modulatorWord(always[1]);
    }
    viaNames_.clear();
    for (int32_t v : viaSources_)
        viaNames_.push_back(sourceNames_[static_cast<size_t>(v)]);
    // Copies the names into plain 32-byte arrays, the form asNames can hand out.
    auto nameList = [](const std::vector<ModSourceName>& from) {
        std::vector<std::array<char, 32>> list(from.size());
        for (size_t i = 0; i < from.size(); ++i)
            std::memcpy(list[i].data(), from[i].name, sizeof(from[i].name));
        return list;
    };
    sourceValueNames_ = nameList(sourceNames_);
    viaValueNames_ = nameList(viaNames_);

    // 5. The descriptors.
    int32_t smoothSlot = 0, previousOwner = -2;
    // Counted afresh while the list is filled. This takes the continuous parameters alone, whereas
    // getStateSize reserved room for every one with the flag.
    metaCount_ = 0;
    int32_t xyFound = 0;
    for (int32_t i = 0; i < N; ++i) {
        ParamInfo& info = params_Info[i];
        // A parameter without a description keeps its place as a blank record, so the indices
        // after it do not move.
        if (root == nullptr || !root->copyParameterInfo(i, &info))
            info = ParamInfo();
        info.ParamID = i;
        void* pointer = root != nullptr ? root->getParameterPointerRecursive(i) : nullptr;
        // Two parameters with one variable overwrite each other's values. This is logged with the
        // first match and not prevented. The search is quadratic, which is acceptable here because
        // it runs in set-up and not in a block.
        if (pointer != nullptr)
            for (int32_t j = 0; j < i; ++j)
                if (valuePointers_[j] == pointer) {
                    AM_STD::log("Parm %d %s same ptr as param %d %s", i, info.longNameText(), j, params_Info[j].longNameText());
                    break;
                }
        // A glide ends in a variable, so without one the flag is dropped. The parameter then gets
        // no smoothing slot and is stored directly.
        if (pointer == nullptr && (info.flags & AM_ParamFlag::kSmoothed) != 0) {
            AM_STD::log("ALERT! Can't smooth %d/%s with NULL pointer", i, info.longNameText());
            info.flags &= ~AM_ParamFlag::kSmoothed;
        }
        valuePointers_[i] = pointer;
        visited_[i] = 0;
        AM_AudioObject* owner = ownerOf(info);
        // The parameters of one object follow each other, so a change of owner marks the start of
        // its group. Subtracting the local index gives the base: global 131 with local index 1
        // sets 130.
        if (info.ownerIndex != previousOwner) {
            previousOwner = info.ownerIndex;
            if (owner != nullptr)
                owner->setFirstParameterIndex(i - info.localIndex);
        }
        if ((info.flags & AM_ParamFlag::kModSourceSelector) != 0) {
            if (services_ != nullptr && !services_->declaresModSources())
                AM_STD::log("%s has Modsoucres, please add\nProcessDescription.hasModSources = true;\nto constructor to "
                            "enable CTRL A/B preferences",
                            info.longNameText());
            // A maximum of 0 means that the module left the limit to the registry; any other limit
            // is kept, unless the selector takes its choices from the via list.
            if (info.maxValue == 0.0f) {
                info.maxValue = static_cast<float>(sourceCount - 1);
                if (owner != nullptr && owner->hasModSources() && owner->getReplicaCount() > 1) {
                    // An instance of a replicated module may choose the sources before its own:
                    // with the first modulator at 5 the limit is 4. The bit tested below adds its
                    // own ones, so with two modulators it becomes 6.
                    int32_t reach = owner->getFirstModulator() - 1;
                    if ((info.trailing[0] & 0x8) != 0)
                        reach += owner->getModulatorCount();
                    info.maxValue = static_cast<float>(std::max(reach, 0));
                }
            }
            info.minValue = 0;
            const uint32_t cls = (info.flags >> 16) & 0xF;
            // The three default rules run in rising priority: class, then via default, then first
            // flagged source. Each overrides the one before when it applies.
            if (cls != 0 && classFirstSource_[cls] >= 0)
                info.defaultValue = static_cast<float>(classFirstSource_[cls]);
            if ((info.flags & kViaDefault) != 0)
                info.defaultValue = static_cast<float>(viaDefault_);
            if ((info.flags & kFirstFlaggedDefault) != 0 && firstFlaggedSource_ >= 0)
                info.defaultValue = static_cast<float>(firstFlaggedSource_);
            // A via selector holds a list position, so the length of that list replaces every
            // limit worked out above.
            if ((info.flags & kViaSelector) != 0)
                info.maxValue = static_cast<float>(std::max(static_cast<int32_t>(viaSources_.size()) - 1, 0));
            // Class 14 gets the set of always-on sources as a bit mask over four words: source 37
            // is bit 5 of word 1. Sources from 128 on do not fit and are left out.
            if (cls == 14) {
                for (int32_t& w : info.links)
                    w = 0;
                for (int32_t s : alwaysOnSources_)
                    if (s < 128)
                        info.links[s / 32] |= static_cast<int32_t>(1u << (s % 32));
                info.stateByte = 1;
            }
        }
        if ((info.flags & AM_ParamFlag::kSmoothed) != 0) {
            smoothingSlot_[i] = smoothSlot;
            // The record starts idle, with -1 steps remaining. Its position is the slot number
            // that the pending bits, the queue and smoothingSlot_ all use.
            records_[smoothSlot] = SmoothingRecord{i, 0.0f, -1, 0.0f};
            ++smoothSlot;
        } else {
            smoothingSlot_[i] = -1;
        }
        if (info.kind() == AM_ParamType::kContinuous && (info.flags & AM_ParamFlag::kMidiLearn) != 0)
            metaList_[metaCount_++] = i;
        // Claims the coordinate parameters in tree order. xyList_ keeps their tree-wide indices,
        // through which processBlock reads the coordinate values.
        if (info.kind() == AM_ParamType::kXYCoordinate && xyFound < xyCount_) {
            xyList_[xyFound] = i;
            info.localIndex = xyFound;
            info.ownerIndex = objectIndex_;
            firstMetaTarget_ = i + 1;
            ++xyFound;
        }
        // The real upper limit is known only now; it replaces the provisional one from
        // getParameterInfo.
        if (info.kind() == AM_ParamType::kParamReference)
            info.maxValue = static_cast<float>(N - 1);
    }
    // Parameters that lost the flag for want of a variable are no longer counted.
    smoothedCount_ = smoothSlot;

    // 6. The product's set-up, then the published order.
    if (services_ != nullptr)
        services_->setupParameters();
    // Sorted after the product's set-up, because that may still change flags and revisions through
    // paramInfoForSetup, and before the defaults, so that changed defaults take effect as well.
    sortIntoPublishedOrder();

    // 7. - 8. Cells and defaults.
    for (MetaCell& c : metaCells_)
        store(c.target, -1);
    // The defaults go through setParamValue so that owners react as they do to any change, and
    // immediately so that no glide starts. The cell targets were set to -1 first because setting a
    // target parameter looks at the old target, and a leftover 0 would mean parameter 0. Meters
    // and complex blocks are left out.
    for (int32_t i = 0; i < N; ++i) {
        const uint32_t k = params_Info[i].kind();
        if (k == AM_ParamType::kStepped || k == AM_ParamType::kContinuous || k == AM_ParamType::kXYCoordinate ||
            k == AM_ParamType::kParamReference)
            setParamValue(i, params_Info[i].defaultValue, 44100.0f, true);
    }

    // 9. - 11.
    const int32_t chLay = firstParameterIndex_ + fixedBase_ + kChLay;
    if (services_ != nullptr && services_->hostIsBitwig() && chLay < N && getParamValue(chLay, false) == 0.0f)
        services_->setParameterValue(chLay, 2.0f, 0);
    // Modules of this kind keep their modulators active whatever the selectors say.
    // activateModulator marks them with a count that the update at the end leaves in place.
    if (services_ != nullptr && objectTable_ != nullptr)
        for (int32_t m = 0; m < hostInfo->objectCount; ++m) {
            AM_AudioObject* o = objectTable_[m];
            if (o != nullptr && (o->getCategoryMask() & AM_Kind::kForcedActive) != 0 && o->getModulatorCount() > 0)
                for (int32_t n = 0; n < o->getModulatorCount(); ++n)
                    activateModulator(hostInfo, o->getFirstModulator() + n);
        }
    const char* const keys[2] = {"Control A Default", "Control B Default"};
    for (int which = 0; which < 2; ++which) {
        const int32_t g = firstParameterIndex_ + fixedBase_ + (which == 0 ? kCtrlA : kCtrlB);
        if (g >= N)
            continue;
        // The limit follows the length of the name list. A stored preference is clamped to it and
        // becomes the default as well as the value, so a later return to the default keeps the
        // user's choice.
        ParamInfo& info = params_Info[g];
        info.maxValue = static_cast<float>(controllerNames_.size() - 1);
        int32_t value = 0;
        if (services_ != nullptr && services_->findAudioPreferenceValue(keys[which], &value)) {
            info.defaultValue = static_cast<float>(std::clamp(value, 0, static_cast<int32_t>(controllerNames_.size() - 1)));
            setParam(g, info.defaultValue, 44100.0f, true);
        }
    }

    // 12.
    collectMeters();
    // Comes last because it derives the active modulators from the selector values, which the
    // steps above were still changing.
    updateActiveModulators(false);
}

// Gives automatable parameters their published numbers, in order of revision and then of registry
// position. Parameters added with a higher revision therefore come after the existing ones and do
// not shift their numbers. Others get -1.
void AM_ParaMan::sortIntoPublishedOrder() {
    const int32_t N = registryCount_;
    for (int32_t i = 0; i < N; ++i)
        if (params_Info[i].ParamID != i)
            AM_STD::log("ALERT! params_Info[ i ].ParamID %d != Param %d", params_Info[i].ParamID, i);
    std::vector<int32_t> order(static_cast<size_t>(N));
    std::iota(order.begin(), order.end(), 0);
    // The sort has to be stable, otherwise parameters of one revision could change places:
    // revisions 1, 3, 1 give the order 0, 2, 1.
    std::stable_sort(order.begin(), order.end(),
                     [this](int32_t a, int32_t b) { return params_Info[a].revision < params_Info[b].revision; });
    publishedCount_ = 0;
    for (int32_t i : order) {
        ParamInfo& info = params_Info[i];
        if ((info.flags & AM_ParamFlag::kAutomatable) != 0) {
            info.publishedIndex = publishedCount_;
            publishedTable_[publishedCount_++] = i;
        } else {
            info.publishedIndex = -1;
        }
    }
}

// Null before the registry is built and for an index outside it. The record belongs to the
// registry and lasts until the next build.
const ParamInfo* AM_ParaMan::paramInfo(int32_t index) const {
    return params_Info != nullptr && index >= 0 && index < registryCount_ ? &params_Info[index] : nullptr;
}

// Writable access for the product's set-up. Changes to flags or revision after the sort do not
// reach the published order.
ParamInfo* AM_ParaMan::paramInfoForSetup(int32_t index) {
    return params_Info != nullptr && index >= 0 && index < registryCount_ ? &params_Info[index] : nullptr;
}

void* AM_ParaMan::getValuePointer(int32_t index) const {
    return valuePointers_ != nullptr && index >= 0 && index < registryCount_ ? valuePointers_[index] : nullptr;
}

// Redirects a parameter to another variable. The type has to suit the kind, an int32_t for stepped
// and reference parameters and a float otherwise, because directStore casts by kind. The new
// variable is not given the current value here.
void AM_ParaMan::setValuePointer(int32_t index, void* pointer) {
    if (valuePointers_ != nullptr && index >= 0 && index < registryCount_)
        valuePointers_[index] = pointer;
}

// Notes an object whose complex data changed, for getParameterData to fetch later. Returns the
// position when the object is already noted, and -1 both when it is newly entered and when the
// table is full.
int32_t AM_ParaMan::registerComplexUpdate(AM_AudioObject* object) {
    for (size_t i = 0; i < complexUpdates_.size(); ++i)
        if (complexUpdates_[i].load() == object)
            return static_cast<int32_t>(i);
    // The exchange succeeds only on an empty slot, so two threads cannot claim the same one.
    for (auto& slot : complexUpdates_) {
        AM_AudioObject* expected = nullptr;
        if (slot.compare_exchange_strong(expected, object))
            return -1;
    }
    return -1;
}

// ---- setting values ----

void AM_ParaMan::setParamValue(int32_t index, float value, float sampleRate, bool immediate) {
    setParam(index, value, sampleRate, immediate);
}

void AM_ParaMan::logRefusedValue(int32_t index, float value) {
    // Automation can deliver such values at audio rate; the log keeps a handful.
    if (refusedLogs_.fetch_add(1, std::memory_order_relaxed) < 16)
        AM_STD::log("ERROR AM_ParaMan::setParam refused non-finite value %f for %d %s", value, index,
                    params_Info[index].longNameText());
}

// The common way in for a parameter value: it rejects what cannot be stored, clamps the rest,
// stores it or asks the block routine for a glide, and tells the owner. Out-of-range values are
// corrected and logged, not refused. It may run beside the block routine, so shared cells go
// through load() and store().
void AM_ParaMan::setParam(int32_t index, float value, float sampleRate, bool immediateRequest) {
    if (params_Info == nullptr || values_ == nullptr || index < 0 || index >= registryCount_) {
        AM_STD::log("Can't set Parmeter with ID %d\n", index);
        return;
    }
    bool immediate = immediateRequest;
    // While a state is being loaded the values should arrive at once; gliding from the old patch
    // to the new one would be audible and would leave later readers with values in between.
    if (loading_.load(std::memory_order_relaxed) || suspended_.load(std::memory_order_relaxed) ||
        readerLevel_.load(std::memory_order_relaxed) > 0)
        immediate = true;
    const ParamInfo& info = params_Info[index];
    const uint32_t kind = info.kind();
    // Complex data comes in through setParameterValueComplex, and meters are written by the
    // engine.
    if (kind == AM_ParamType::kComplex)
        return;
    if (kind == AM_ParamType::kMeter) {
        AM_STD::log("AM_ParaMan::setParam k_meter %d %s\n", index, info.longNameText());
        return;
    }
    // This has to come before the clamp: a NaN compares false with both limits and would pass
    // through into the audio variables.
    if (!std::isfinite(value)) {
        logRefusedValue(index, value);
        return;
    }
    // setModulationCell changes the limits of range parameters at run time, hence the atomic
    // reads.
    const float maxValue = load(info.maxValue), minValue = load(info.minValue);
    if (value > maxValue) {
        static AM_LogLimiter aboveRate;
        AM_STD::logLimited(aboveRate, "value > params_Info[ id ].maxValue: maxValue %f, id=%d value=%f, %s", maxValue,
                           index, value, info.longNameText());
        value = maxValue;
    } else if (value < minValue) {
        if (info.longNameText() == "Revision")
            AM_STD::log("Preset for rev %d loaded into rev %d, %s", static_cast<int32_t>(value),
                        static_cast<int32_t>(minValue), info.longNameText());
        else {
            static AM_LogLimiter belowRate;
            AM_STD::logLimited(belowRate, "value < params_Info[ id ].minValue %s %f < %f", info.longNameText(), value,
                               minValue);
        }
        value = minValue;
    }

    const int32_t slot = smoothingSlot_[index];
    // Slot 37 is bit 5 of word 1. The flag is tested with the slot because the set-up may add or
    // remove the flag after the slots were given out.
    if ((load(info.flags) & AM_ParamFlag::kSmoothed) != 0 && slot >= 0) {
        SmoothingRecord& rec = records_[slot];
        const uint32_t bit = 1u << (slot & 31);
        const size_t word = static_cast<size_t>(slot >> 5);
        // Busy means that the block routine is gliding this parameter or has been asked to. In
        // either case a plain store could be overwritten by its next step.
        const bool busy = queuedFlags_[static_cast<size_t>(slot)].load(std::memory_order_relaxed) != 0 ||
                          (pendingBits_[word].load(std::memory_order_relaxed) & bit) != 0;
        if (!immediate && !busy && value == load(values_[index])) {
            // Nothing to glide: the same value again only marks the state as changed.
            stateChanged_.store(true, std::memory_order_relaxed);
            immediate = true;
        }
        // The target goes in before the bit is set with release; the other way round the block
        // could take the bit and glide to the old target.
        store(rec.target, value);
        if (immediate) {
            directStore(index, info, value);
            // A direct store alone would not end a running glide. The immediate bit makes the
            // block routine drop the parameter from its queue and land on the target.
            if (busy) {
                immediateBits_[word].fetch_or(bit, std::memory_order_release);
                pendingBits_[word].fetch_or(bit, std::memory_order_release);
                smoothingsPending_.store(true, std::memory_order_release);
            }
        } else {
            // The bit has to be set before the flag. The block takes the flag first and then the
            // words; with the order reversed it could take the flag, find no bit and leave the
            // change waiting until some other parameter moves.
            pendingBits_[word].fetch_or(bit, std::memory_order_release);
            smoothingsPending_.store(true, std::memory_order_release);
        }
        // The owner hears the final value straight away, not the steps of the glide.
        notifyOwner(index, info, value, sampleRate);
        return;
    }
    directStore(index, info, value);
    notifyOwner(index, info, value, sampleRate);
}

// Stores without a glide. values_ keeps every value as a float, while the variable of a stepped or
// reference parameter is an integer; a value of 2.6 becomes 3 in both, so the two stay equal.
void AM_ParaMan::directStore(int32_t index, const ParamInfo& info, float value) {
    const uint32_t kind = info.kind();
    const bool stepped = kind == AM_ParamType::kStepped || kind == AM_ParamType::kParamReference;
    const int32_t rounded = stepped ? roundStepped(value) : 0;
    store(values_[index], stepped ? static_cast<float>(rounded) : value);
    void* cell = valuePointers_[index];
    if (cell == nullptr)
        return;
    if (stepped)
        store(*static_cast<int32_t*>(cell), rounded);
    else
        store(*static_cast<float*>(cell), value);
    // Choosing another source changes which modulators are needed. The variable must already hold
    // the new choice, because the update reads the variables. The selectors of inactive modules do
    // not count and need no update.
    if ((load(info.flags) & AM_ParamFlag::kModSourceSelector) != 0 && isSelectorOwnerActive(index))
        requestModulatorUpdate();
}

// Mixers count as active whatever checkActive says, as do parameters of this object and those
// without an owner. updateActiveModulatorsLocked applies the same rule and must stay in step with
// it.
bool AM_ParaMan::isSelectorOwnerActive(int32_t index) {
    AM_AudioObject* owner = ownerOf(params_Info[index]);
    if (owner == nullptr || owner == this)
        return true;
    return owner->checkActive() || (owner->getCategoryMask() & AM_Kind::kAudioMixer) != 0;
}

// Tells the owning module about a value when it has no variable that could show it, or when the
// flag asks for a call in any case. A parameter that changes the render routine also makes the
// owner's callbacks be chosen again.
void AM_ParaMan::notifyOwner(int32_t index, const ParamInfo& info, float value, float sampleRate) {
    AM_AudioObject* owner = ownerOf(info);
    if (owner == nullptr)
        return;
    // The lock bit of the same word may be changed by the editor meanwhile.
    const uint32_t flags = load(info.flags);
    if (valuePointers_[index] == nullptr || (flags & AM_ParamFlag::kNotifyAlways) != 0) {
        int32_t local = info.localIndex;
        float v = info.kind() == AM_ParamType::kStepped || info.kind() == AM_ParamType::kParamReference
                      ? static_cast<float>(roundStepped(value))
                      : value;
        // The owner gets copies, so it cannot disturb the caller. For a reference parameter the
        // corrected copy is kept: if the owner refuses target 57 and writes -1, -1 goes into
        // values_ and the display shows no target.
        const float given = v;
        float rate = sampleRate;
        owner->parameterChanged(&local, &v, &rate);
        if (info.kind() == AM_ParamType::kParamReference && v != given)
            store(values_[index], v);
    }
    if ((flags & AM_ParamFlag::kChangesRender) == 0)
        return;
    // Off the audio thread the refresh can be broadcast through the tree right away.
    if (!AM_STD::onRealTimeThread()) {
        owner->sendMessage(0, AM_TreeMsg::kRefreshCallbacks, owner->getObjectIndex(), owner->getSharedState());
        return;
    }
    // Host automation inside the render: no broadcast and no writer lock here; the circuits that
    // run the owner choose its routine again at their next block.
    for (AM_AudioObject* o = AM_AudioObject::asAudioObject(owner->getParent()); o != nullptr;
         o = AM_AudioObject::asAudioObject(o->getParent()))
        if (o->isCircuit())
            static_cast<AM_CircuitObject*>(o)->requestCallbackRefresh(owner->getSharedState());
}

// Returns the value the parameter was set to, not what is heard at the moment: a glide from 0 to
// 10 reads 10 from the start, and XY offsets are not included. Unknown indices, or a call before
// the registry exists, give 0.
float AM_ParaMan::getParamValue(int32_t index, bool published) {
    if (params_Info == nullptr || values_ == nullptr)
        return 0.0f;
    // A published number is translated first; from here on the index is the internal one.
    if (published) {
        if (index < 0 || index >= publishedCount_)
            return 0.0f;
        index = publishedTable_[index];
    }
    if (index < 0 || index >= registryCount_)
        return 0.0f;
    const ParamInfo& info = params_Info[index];
    const int32_t slot = smoothingSlot_[index];
    if (slot >= 0)
        return load(records_[slot].target);
    void* cell = valuePointers_[index];
    if (info.kind() == AM_ParamType::kMeter)
        return cell != nullptr ? load(*static_cast<float*>(cell)) : load(values_[index]);
    // Stepped variables are read directly, so a change made to the variable without setParam is
    // seen too.
    if (info.kind() == AM_ParamType::kStepped && cell != nullptr)
        return static_cast<float>(load(*static_cast<int32_t*>(cell)));
    return load(values_[index]);
}

// ---- the block routine ----

AM_ProcessCallback AM_ParaMan::getProcessCallback(AM_HostInfo*) { return &AM_ParaMan::blockRoutine; }

// Plain function for the render list. The record's module must be an AM_ParaMan, since the cast is
// not checked.
void AM_ParaMan::blockRoutine(int32_t*, int32_t*, AM_ModuleRecord* record, AM_HostInfo*) {
    static_cast<AM_ParaMan*>(record->module)->processBlock();
}

// Fills the gap with the last entry, so the order of the queue changes and the same position holds
// a different entry afterwards. A loop that removes must look at that position again instead of
// moving on.
void AM_ParaMan::removeFromQueue(int32_t position) {
    const int32_t slot = queue_[position];
    queuedFlags_[static_cast<size_t>(slot)].store(0, std::memory_order_relaxed);
    queue_[position] = queue_[--queueCount_];
}

// Takes over what setParam has left since the last block: cancels glides, lands immediate values
// and starts or redirects glides. The queue is plain memory, so this belongs to the block routine
// alone.
void AM_ParaMan::applyPendingSmoothings() {
    // Each flag and word is read before it is taken: most blocks find nothing, and a plain load
    // costs no locked bus cycle.
    if (clearQueueRequest_.load(std::memory_order_relaxed) && clearQueueRequest_.exchange(false, std::memory_order_acquire)) {
        // A glide cut short by a load lands on its target rather than half-way.
        for (int32_t q = 0; q < queueCount_; ++q) {
            SmoothingRecord& rec = records_[queue_[q]];
            rec.remaining = -1;
            const float target = load(rec.target);
            store(values_[rec.parameter], target);
            if (void* cell = valuePointers_[rec.parameter])
                store(*static_cast<float*>(cell), target);
            queuedFlags_[static_cast<size_t>(queue_[q])].store(0, std::memory_order_relaxed);
        }
        queueCount_ = 0;
    }
    if (!smoothingsPending_.load(std::memory_order_relaxed) ||
        !smoothingsPending_.exchange(false, std::memory_order_acquire))
        return;
    for (int32_t w = 0; w < pendingWords_; ++w) {
        // The immediate bits are merged into the pending set, so an immediate request counts even
        // when its pending bit has not arrived yet.
        const uint32_t immediate = takeBits(immediateBits_[w]);
        const uint32_t pending = takeBits(pendingBits_[w]) | immediate;
        // Clears the lowest set bit at each turn and so visits only the set ones: bits 10100 in
        // the first word give slots 2 and 4.
        for (uint32_t bits = pending; bits != 0; bits &= bits - 1) {
            const int32_t slot = w * 32 + std::countr_zero(bits);
            SmoothingRecord& rec = records_[slot];
            const int32_t p = rec.parameter;
            const ParamInfo& info = params_Info[p];
            const float target = load(rec.target);
            const bool queued = queuedFlags_[static_cast<size_t>(slot)].load(std::memory_order_relaxed) != 0;
            // The last value asked for was immediate: the parameter leaves the queue and takes the
            // target now, and whatever glide was under way is forgotten.
            if ((immediate & (1u << (slot & 31))) != 0) {
                if (queued)
                    for (int32_t q = 0; q < queueCount_; ++q)
                        if (queue_[q] == slot) {
                            removeFromQueue(q);
                            break;
                        }
                rec.remaining = -1;
                rec.step = 0.0f;
                store(values_[p], target);
                if (void* cell = valuePointers_[p])
                    store(*static_cast<float*>(cell), target);
                continue;
            }
            // Measured from the present value, so a new target in the middle of a glide continues
            // from there without a jump.
            float delta = target - load(values_[p]);
            // A cyclic parameter takes the shorter way round. From 350 to 10 with a maximum of 360
            // the difference is -340, the other way is 360 - 340 = 20, and so it rises by 20
            // through the wrap in processBlock. The arithmetic takes the range to start at 0.
            if ((load(info.flags) & AM_ParamFlag::kCyclic) != 0) {
                const float maxValue = load(info.maxValue);
                const float other = delta < 0.0f ? maxValue + delta : delta - maxValue;
                if (std::fabs(other) < std::fabs(delta))
                    delta = other;
            }
            // Without a glide there is nothing to do. With one the parameter must still be given a
            // step of 0, or it would keep running towards the earlier target.
            if (delta == 0.0f && !queued)
                continue;
            // One step is a fixed share of the distance. The last of the steps does not add but
            // stores the target itself, so rounding errors leave nothing behind.
            rec.step = delta * kSmoothingFactor;
            rec.remaining = kSmoothingSteps;
            if (!queued) {
                // The flag keeps a slot from being queued twice, so a queue with one place per
                // smoothed parameter cannot overflow.
                queue_[queueCount_++] = slot;
                queuedFlags_[static_cast<size_t>(slot)].store(1, std::memory_order_relaxed);
            }
        }
    }
}

// One pass per audio block. Pending repairs come first, then the glides, then the XY offsets; the
// offsets must come last because they start from the values the glides have just produced.
void AM_ParaMan::processBlock() {
    tracePoint("in");
    if (values_ == nullptr) {
        tracePoint("out");
        return;
    }
    // A cell let go of its target, whose variable may still contain the old offset. Restoring the
    // variables before the offsets are added again lets the remaining targets come out right in
    // the same block.
    if (metaTargetsChanged_.load(std::memory_order_relaxed) && metaTargetsChanged_.exchange(false))
        updateMetaParameters();
    // Picks up a request that arrived while another thread held the modulator lock and was not
    // served by it.
    if (modulatorsDirty_.load(std::memory_order_relaxed))
        requestModulatorUpdate();

    // Smoothing.
    if (suspended_.load(std::memory_order_relaxed) && suspended_.exchange(false)) {
        // The load just applied set every value itself; only forget what was asked before it.
        applyPendingSmoothings();
    } else {
        applyPendingSmoothings();
        int32_t visitedCount = 0;
        // No increment here: when a glide ends, removeFromQueue puts another entry in this place.
        for (int32_t q = 0; q < queueCount_;) {
            SmoothingRecord& rec = records_[queue_[q]];
            const int32_t p = rec.parameter;
            visited_[visitedCount++] = p;
            if (--rec.remaining > 0) {
                const ParamInfo& info = params_Info[p];
                const float lo = load(info.minValue), hi = load(info.maxValue);
                float v = load(values_[p]) + rec.step;
                // Wraps a cyclic value at either end: 365 in a range of 0 to 360 becomes 5. One
                // correction is enough, as a step is a fraction of the range.
                if ((load(info.flags) & AM_ParamFlag::kCyclic) != 0) {
                    if (v < lo)
                        v += hi - lo;
                    else if (v > hi)
                        v -= hi - lo;
                }
                // Another thread may have stored a value since the step was set.
                store(values_[p], std::clamp(v, lo, hi));
                ++q;
            } else {
                rec.remaining = -1;
                store(values_[p], load(rec.target));
                removeFromQueue(q);  // the moved entry is visited next
            }
        }
        // The stepped values now go to the variables. This includes parameters that left the queue
        // in this block, so their final value arrives too.
        for (int32_t k = visitedCount - 1; k >= 0; --k) {
            const int32_t p = visited_[k];
            if (void* cell = valuePointers_[p])
                store(*static_cast<float*>(cell), load(values_[p]));
        }
    }

    // Meta offsets.
    int32_t touchedCount = 0;
    for (int32_t row = 0; row < xyCount_; ++row) {
        const float v = load(values_[xyList_[row]]);
        for (int32_t column = 0; column < targetsPerXY_; ++column) {
            MetaCell& cell = metaCells_[static_cast<size_t>(row * targetsPerXY_ + column)];
            const int32_t t = load(cell.target);
            if (t < 0 || t >= registryCount_ || valuePointers_[t] == nullptr)
                continue;
            // The coordinate is a percentage of the range on its side: 50 with a positive range of
            // 40 gives 20, and -50 with a negative range of -30 gives -15. The sign of a range
            // sets the direction, so either side can raise or lower the target.
            const float offset = v > 0.0f ? v * load(cell.positiveRange) * 0.01f : v * load(cell.negativeRange) * -0.01f;
            store(cell.offset, offset);
            float& variable = *static_cast<float*>(valuePointers_[t]);
            // The first cell that reaches a target starts from the stored value, so offsets do not
            // pile up from block to block. Later cells add to the variable: a value of 30 with
            // offsets 20 and -5 ends at 45.
            if (touchedMark_[t] == 0) {
                touchedMark_[t] = 1;
                touched_[static_cast<size_t>(touchedCount++)] = t;
                store(variable, load(values_[t]) + offset);
            } else {
                store(variable, load(variable) + offset);
            }
        }
    }
    for (int32_t k = 0; k < touchedCount; ++k) {
        const int32_t t = touched_[static_cast<size_t>(k)];
        // The marks have to be zero again for the next block; clearing the listed ones is cheaper
        // than clearing the whole array.
        touchedMark_[t] = 0;
        const ParamInfo& info = params_Info[t];
        float& variable = *static_cast<float*>(valuePointers_[t]);
        const float v = load(variable), lo = load(info.minValue), hi = load(info.maxValue);
        // A clamp without branches. In a range of 0 to 100, 130 gives (130 + 100 - 30) / 2 = 100,
        // 45 gives (45 + 100 - 55) / 2 = 45 and -20 gives (20 + 100 - 120) / 2 = 0. It is applied
        // once after all offsets, so opposite ones can cancel out first.
        store(variable, (std::fabs(v - lo) + hi + lo - std::fabs(v - hi)) * 0.5f);
    }
    stateChanged_.store(false, std::memory_order_relaxed);
    tracePoint("out");
}

// ---- meta cells ----

void AM_ParaMan::setModulationCell(int32_t row, int32_t column, int32_t target) {
    // Assigns a target to one cell, or with -2 keeps the target and only brings the ranges up to
    // date. Other negative numbers and indices beyond the registry clear the cell.
    if (row < 0 || row >= xyCount_ || column < 0 || column >= targetsPerXY_ || params_Info == nullptr)
        return;
    MetaCell& cell = metaCells_[static_cast<size_t>(row * targetsPerXY_ + column)];
    const float a = getParamValue(xyList_[row], false);
    const int32_t old = load(cell.target);
    if (target == -2)
        target = old;
    else if (target < 0)
        target = -1;
    if (target >= registryCount_)
        target = -1;
    if (target >= 0) {
        setParam(target, load(values_[target]), 44100.0f, false);
        // The ranges may be as wide as the target's whole span in either direction: a target from
        // -100 to 100 allows -200 to 200. The limits of the two range parameters change with it,
        // so the same position can mean different limits from one target to the next.
        const float d = params_Info[target].maxValue - params_Info[target].minValue;
        // The ML and MR parameters of this cell.
        const int32_t base = firstParameterIndex_ + xyCount_ + 3 * (row * targetsPerXY_ + column);
        // base is the cell's target parameter, and the two ranges follow at 1 and 2, as laid out
        // in getParameterInfo.
        for (int k = 1; k <= 2; ++k) {
            ParamInfo& range = params_Info[base + k];
            store(range.minValue, -d);
            store(range.maxValue, d);
        }
        store(cell.positiveRange, std::clamp(load(cell.positiveRange), -d, d));
        store(cell.negativeRange, std::clamp(load(cell.negativeRange), -d, d));
    }
    // The old target's variable still contains this cell's offset. Setting its stored value again
    // takes the offset out, and the flag has the next block check once more, in case the block
    // routine added the offset in the meantime.
    if (target != old && old >= 0 && old < registryCount_) {
        setParam(old, load(values_[old]), 44100.0f, false);
        metaTargetsChanged_.store(true);
    }
    store(cell.target, target);
    // The same formula as in processBlock, so that a reader of the cell sees a matching offset
    // before the next block has run.
    const float offset = a > 0.0f ? a * 0.01f * load(cell.positiveRange) : a * -0.01f * load(cell.negativeRange);
    store(cell.offset, offset);
    setParam(xyList_[row], a, 44100.0f, false);
}

const AM_ParaMan::MetaCell* AM_ParaMan::getModulationCell(int32_t row, int32_t column) const {
    if (row < 0 || row >= xyCount_ || column < 0 || column >= targetsPerXY_)
        return nullptr;
    return &metaCells_[static_cast<size_t>(row * targetsPerXY_ + column)];
}

// Goes through setModulationCell for each cell, so that every former target gets its plain value
// back.
void AM_ParaMan::clearModulationCells() {
    for (int32_t r = 0; r < xyCount_; ++r)
        for (int32_t c = 0; c < targetsPerXY_; ++c)
            setModulationCell(r, c, -1);
}

// Sets the variables of all parameters with the learn flag back to their stored values. Targets
// that are still assigned lose their offset here too, but processBlock adds it again later in the
// same block.
void AM_ParaMan::updateMetaParameters() {
    for (int32_t i = 0; i < registryCount_; ++i) {
        const ParamInfo& info = params_Info[i];
        if ((load(info.flags) & AM_ParamFlag::kMidiLearn) == 0)
            continue;
        void* cell = valuePointers_[i];
        if (cell == nullptr) {
            AM_STD::log("ALERT! Metaparam has nullptr %d: %s", i, info.longNameText());
            continue;
        }
        const float stored = load(values_[i]);
        const bool stepped = info.kind() == AM_ParamType::kStepped || info.kind() == AM_ParamType::kParamReference;
        // The variable has to be read by kind: interpreting the integer of a stepped parameter as
        // a float would give a false difference.
        const float variable = stepped ? static_cast<float>(load(*static_cast<int32_t*>(cell))) : load(*static_cast<float*>(cell));
        if (variable != stored) {
            static AM_LogLimiter updatingRate;
            AM_STD::logLimited(updatingRate, "Updating %s %f -> %f", info.longNameText(), variable, stored);
            if (stepped)
                store(*static_cast<int32_t*>(cell), roundStepped(stored));
            else
                store(*static_cast<float*>(cell), stored);
        }
    }
}

// ---- own parameter reactions ----

void AM_ParaMan::parameterChanged(int32_t* index, float* value, float*) {
    // index is local to this object. value is null when the call announces a complex block that
    // has already been copied to its variable.
    if (index == nullptr)
        return;
    const int32_t i = *index, X = xyCount_, T = targetsPerXY_;
    // Coordinates need no reaction, as processBlock reads them anew in each block.
    if (i < X)
        return;
    if (i < X + 3 * X * T) {
        const int32_t e = i - X, f = e / (3 * T), g = (e - 3 * T * f) / 3, kind = e % 3;
        if (kind == 0) {
            if (value == nullptr)
                return;
            int32_t t = roundStepped(*value);
            if (t != -1) {
                // The target has to be continuous, because processBlock writes the sum into its
                // variable as a float. Anything refused becomes -1, and notifyOwner stores that
                // correction.
                const bool ok = t >= 3 * X * T && t < registryCount_ && params_Info[t].kind() == AM_ParamType::kContinuous;
                if (!ok)
                    t = -1;
            }
            *value = static_cast<float>(t);
            setModulationCell(f, g, t);
        } else {
            // A range has changed: entering the same target again clamps both ranges and works out
            // the offset anew.
            setModulationCell(f, g, load(metaCells_[static_cast<size_t>(f * T + g)].target));
        }
        return;
    }
    if (i < X + 3 * X * T + 2)
        return;
    if (i < fixedBase_) {
        const int32_t e = i - (X + 3 * X * T + 2);
        if (e % 5 != 0 || value == nullptr)
            return;
        int32_t t = roundStepped(*value);
        if (t != -1) {
            bool ok = t >= i && t < registryCount_ && params_Info[t].kind() == AM_ParamType::kContinuous;
            if (ok && services_ != nullptr) {
                const AM_ModuleEntry* entry = services_->getModuleEntry(params_Info[t].ownerIndex);
                // Only modules with a valid matrix number can be reached by the modulation matrix;
                // without the engine services this part of the check is skipped.
                ok = entry != nullptr && entry->matrix >= 0;
            }
            if (!ok)
                t = -1;
        }
        *value = static_cast<float>(t);
        const int32_t slot = e / 5;
        // The slot has to be up to date before matrixChanged() tells the engine to look at it.
        if (hostInfo_ != nullptr && hostInfo_->matrixSlots != nullptr && slot < hostInfo_->matrixSlotCount)
            store(hostInfo_->matrixSlots[slot].target, t);
        if (services_ != nullptr)
            services_->matrixChanged();
        return;
    }
    switch (i - fixedBase_) {
    case kPFile:
        if (readerLevel_.load() < 0 && services_ != nullptr)
            services_->notifyWrapper(2, 0);
        break;
    case kMidiC: {
        if (services_ == nullptr)
            break;
        // The command block is two words, the argument first and then the command, which fits the
        // 8 bytes of its table row. setParameterValueComplex has filled both before this call.
        // Commands without a case are ignored.
        const int32_t argument = midiCommand_[0], command = midiCommand_[1];
        switch (command) {
        case 0: services_->removeMidiAssignsOfParameter(argument); break;
        case 1: services_->setMidiLearnTarget(argument); break;
        case 3: services_->addMidiLearnTarget(argument); break;
        case 4: services_->deleteAllMidiAssigns(); break;
        default: break;
        }
        break;
    }
    case kCtrlA:
    case kCtrlB:
        if (services_ != nullptr)
            services_->notifyWrapper(8, 0);
        break;
    default:
        break;
    }
}

// ---- modulator activity ----

void AM_ParaMan::activateModulator(AM_HostInfo* hostInfo, int32_t index) {
    // Modulators are numbered from 1, and 0 means none. Counts exist up to 64, while the activity
    // bits reach only up to AM_kMaxModulators.
    if (index < 1 || index > 64)
        return;
    // 255 marks a permanent use: changeModulatorUse does not lower it and
    // updateActiveModulatorsLocked does not reset it.
    modulatorUse_[static_cast<size_t>(index)] = 255;
    if (hostInfo == nullptr || index > AM_kMaxModulators)
        return;
    // Modulators 1 to 23 occupy bits 0 to 22 of the first word, the rest start again at bit 0 of
    // the second: 24 is bit 0 and 30 is bit 6.
    float& word = index <= 23 ? hostInfo->activeModulators1 : hostInfo->activeModulators2;
    const uint32_t bit = index <= 23 ? 1u << (index - 1) : 1u << (index - 24);
    // Reading and writing back are two separate steps, so two callers at once could lose a bit.
    // Call this during set-up or with the modulator lock held.
    store(word, AM_modulatorWord(AM_modulatorBits(load(word)) | bit));
}

// Adds or removes one use of a modulator and changes its activity bit when the first user arrives
// or the last one leaves. The caller needs the modulator lock, for the counts are plain memory.
void AM_ParaMan::changeModulatorUse(AM_HostInfo* hostInfo, int32_t index, bool acquire) {
    if (index < 1 || index > 64)
        return;
    uint32_t& count = modulatorUse_[static_cast<size_t>(index)];
    bool setBit = false, clearBit = false;
    if (count == 255) {
        setBit = true;
    } else if (acquire) {
        setBit = count == 0;
        ++count;
    } else {
        // Releasing more often than acquiring leaves the count at 0 instead of wrapping around to
        // a huge number.
        clearBit = count <= 1;
        count = count <= 1 ? 0 : count - 1;
    }
    if (hostInfo == nullptr || index > AM_kMaxModulators || (!setBit && !clearBit))
        return;
    float& word = index <= 23 ? hostInfo->activeModulators1 : hostInfo->activeModulators2;
    const uint32_t bit = index <= 23 ? 1u << (index - 1) : 1u << (index - 24);
    const uint32_t bits = AM_modulatorBits(load(word));
    store(word, AM_modulatorWord(setBit ? bits | bit : bits & ~bit));
}

// 255 stands for a permanent use and not for 255 users; numbers outside 1 to 64 give 0.
uint32_t AM_ParaMan::getModulatorUseCount(int32_t index) const {
    return index >= 1 && index <= 64 ? modulatorUse_[static_cast<size_t>(index)] : 0;
}

void AM_ParaMan::requestModulatorUpdate() {
    // Set before the lock is tried. If another thread holds it, that thread finds the request when
    // it tests again, or processBlock does.
    modulatorsDirty_.store(true);
    // Whoever holds the flag redoes the work while requests keep arriving; nobody waits.
    while (modulatorsDirty_.load() && !modulatorLock_.test_and_set(std::memory_order_acquire)) {
        // Cleared before the work starts, so a request that arrives during the update sets it
        // again and leads to another round.
        modulatorsDirty_.store(false);
        updateActiveModulatorsLocked(false);
        modulatorLock_.clear(std::memory_order_release);
    }
}

// Waits for the lock, so it is meant for set-up and control threads; the audio thread uses
// requestModulatorUpdate, which does not wait.
void AM_ParaMan::updateActiveModulators(bool reset) {
    while (modulatorLock_.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
    updateActiveModulatorsLocked(reset);
    modulatorLock_.clear(std::memory_order_release);
}

// Counts the modulator uses anew from the current selectors, with the lock held by the caller.
// With reset, selectors of inactive modules also return to their defaults; without it they keep
// their choice and merely do not count.
void AM_ParaMan::updateActiveModulatorsLocked(bool reset) {
    AM_HostInfo* h = hostInfo_;
    if (h == nullptr || params_Info == nullptr)
        return;
    uint32_t bits[2] = {0, 0};
    // Everything except the permanent uses starts from zero, which makes the result independent of
    // earlier acquires and releases.
    for (int32_t n = 1; n <= 64; ++n) {
        uint32_t& count = modulatorUse_[static_cast<size_t>(n)];
        if (count == 255) {
            if (n <= 23)
                bits[0] |= 1u << (n - 1);
            else if (n <= AM_kMaxModulators)
                bits[1] |= 1u << (n - 24);
        } else {
            count = 0;
        }
    }
    store(h->activeModulators1, AM_modulatorWord(bits[0]));
    store(h->activeModulators2, AM_modulatorWord(bits[1]));
    const int32_t N = registryCount_;
    // The walk goes down from this object's first fixed parameter and wraps at 0: with a start of
    // 5 and 8 parameters the order is 5, 4, 3, 2, 1, 0, 7, 6. Each parameter is visited once.
    const int32_t start = std::clamp(firstParameterIndex_ + fixedBase_, 0, std::max(N - 1, 0));
    int32_t lastOwner = -2;
    bool ownerActive = true;
    for (int32_t k = 0; k < N; ++k) {
        const int32_t i = ((start - k) % N + N) % N;
        const ParamInfo& info = params_Info[i];
        if ((load(info.flags) & AM_ParamFlag::kModSourceSelector) == 0)
            continue;
        // Asks an owner for its state once per run of its selectors and not for every single one.
        if (info.ownerIndex != lastOwner) {
            lastOwner = info.ownerIndex;
            AM_AudioObject* owner = ownerOf(info);
            ownerActive = owner == nullptr || owner == this || owner->checkActive() ||
                          (owner->getCategoryMask() & AM_Kind::kAudioMixer) != 0;
        }
        void* cell = valuePointers_[i];
        if (cell == nullptr)
            continue;
        const int32_t s = load(*static_cast<int32_t*>(cell));
        if (s == 0)
            continue;
        if (ownerActive) {
            int32_t source = s;
            // A via selector holds a list position that has to be turned into a source: with
            // sources 0, 3 and 7 in the list, position 2 means source 7. A position outside the
            // list counts as source 0.
            if ((load(info.flags) & kViaSelector) != 0)
                source = s >= 0 && s < static_cast<int32_t>(viaSources_.size()) ? viaTable_[s] : 0;
            // Several sources can belong to one modulator, so the map decides which one is in use.
            // Without a map, or for a source outside it, the number itself is taken;
            // changeModulatorUse ignores what is below 1 or above 64.
            const int32_t modulator =
                h->sourceToModulator != nullptr && source >= 0 && source < h->modulatorCount ? h->sourceToModulator[source] : source;
            changeModulatorUse(h, modulator, true);
        } else if (reset) {
            store(values_[i], info.defaultValue);
            store(*static_cast<int32_t*>(cell), roundStepped(info.defaultValue));
        }
    }
}

// ---- complex data, locks, version ----

void AM_ParaMan::setParameterValueComplex(int32_t index, const void* data, int32_t length) {
    // Takes a text or a raw data block for a complex parameter. The checks differ: a raw block
    // must have exactly the parameter's size, or a length of 0 or less for the full size, while a
    // text must end within the bytes it is given.
    if (data == nullptr) {
        AM_STD::log("AM_ParaMan::setParameterValueComplex with NULL data");
        return;
    }
    const ParamInfo* info = paramInfo(index);
    if (info == nullptr) {
        AM_STD::log("WTF? AM_ParaMan::setParameterValueComplex Param %d is NULL", index);
        return;
    }
    if (info->kind() != AM_ParamType::kComplex)
        return;
    const int32_t capacity = static_cast<int32_t>(info->maxValue);
    const bool text = info->type == kTextBlock;
    AM_AudioObject* owner = ownerOf(*info);
    // For a text the length may be that of a larger buffer, so it is not refused here; the text
    // itself is measured below.
    if (capacity < length && !text) {
        AM_STD::log("ALERT! PARAMAN COMPLEX PARAM TOO BIG (%d - %d) - %s %s", length, capacity,
                    owner != nullptr ? owner->getName() : "", info->longNameText());
        return;
    }
    // A raw block is one record of the parameter's size: its module reads all of it, so a shorter
    // one would be read past its end or mixed with the previous value's bytes.
    if (!text && length > 0 && length < capacity) {
        AM_STD::log("ALERT! PARAMAN COMPLEX PARAM TOO SHORT (%d - %d) - %s %s", length, capacity,
                    owner != nullptr ? owner->getName() : "", info->longNameText());
        return;
    }
    // With a capacity of 64, a length of 10 gives 10, while 200 or 0 gives 64. When the length is
    // not above 0, data must therefore point to that many readable bytes or to a text that ends
    // earlier.
    const int32_t n = length > 0 && length < capacity ? length : capacity;
    if (n <= 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    // The terminator has to lie within n, so a caller counts it in: a four-letter text passed with
    // length 4 is refused and with length 5 accepted.
    if (text && static_cast<int32_t>(strnlen(bytes, static_cast<size_t>(n))) >= n) {
        AM_STD::log("ALERT! AM_AudioMan::setParameterValueComplex text too long for %s (%d)", info->longNameText(), n);
        return;
    }
    void* cell = valuePointers_[index];
    if (cell != nullptr) {
        std::memcpy(cell, bytes, static_cast<size_t>(n));
        // Closes the text behind the copied bytes: at byte 10 for n = 10 and at the last byte, 63,
        // when all 64 were copied.
        if (text)
            static_cast<char*>(cell)[std::min(n, capacity - 1)] = 0;
    }
    // Without a variable the data would otherwise be lost, so the owner receives it directly. The
    // bytes belong to the caller, so the owner must copy what it wants to keep.
    if (owner != nullptr && (cell == nullptr || (info->flags & AM_ParamFlag::kNotifyAlways) != 0)) {
        owner->setParameterComplex(info->localIndex, bytes);
        if ((info->flags & AM_ParamFlag::kNotifyAlways) != 0) {
            int32_t local = info->localIndex;
            // The null value tells the owner to read the new data from where it was stored.
            owner->parameterChanged(&local, nullptr, nullptr);
        }
    }
}

// Sets or clears the lock bit of one parameter. The command is a fixed phrase and the argument a
// decimal parameter index; other commands have no effect.
void AM_ParaMan::setParameterLock(const char* command, const char* argument) {
    if (command == nullptr || argument == nullptr || params_Info == nullptr)
        return;
    char* end = nullptr;
    const long index = std::strtol(argument, &end, 10);
    // An argument without a leading number is refused, whereas "12 x" counts as 12 because the
    // rest is ignored.
    if (end == argument || index < 0 || index >= registryCount_)
        return;
    // Other threads read this word and its other bits have to survive, so the one bit is changed
    // in a single atomic step.
    std::atomic_ref<uint32_t> flags(params_Info[index].flags);
    if (std::strcmp(command, "lock Parameter") == 0) {
        flags.fetch_or(AM_ParamFlag::kLocked);
        AM_STD::log("locked %s", params_Info[index].longNameText());
    } else if (std::strcmp(command, "unlock Parameter") == 0) {
        flags.fetch_and(~AM_ParamFlag::kLocked);
        AM_STD::log("unlocked %s", params_Info[index].longNameText());
    }
}

// Keeps the version here and in the host info and, unless told not to, sends it through the tree
// when it differs. receiveMessage passes true for noBroadcast: the message reaches this object as
// well, and answering it with another would go in circles.
void AM_ParaMan::setPatchVersion(int32_t version, bool noBroadcast) {
    AM_HostInfo* h = hostInfo_ != nullptr ? hostInfo_ : (services_ != nullptr ? services_->getHostInfo() : nullptr);
    if (!noBroadcast && h != nullptr && version != h->patchVersion)
        sendMessage(0, 98, version, nullptr);
    patchVersion_ = version;
    if (h != nullptr)
        h->patchVersion = version;
}

bool AM_ParaMan::readModuleSection(int32_t module, const char* text) {
    // The module-section mode of the preset reader; the text is bounded like every state.
    constexpr int32_t kModuleSectionMode = 2;
    constexpr size_t kLongestText = 64u * 1024u * 1024u;
    // The variable of the selected module serves as the second argument of the reader, so nothing
    // can be loaded before the registry exists.
    auto* selected = static_cast<int32_t*>(getValuePointer(getFirstFixedIndex() + kSelMod));
    if (text == nullptr || services_ == nullptr || selected == nullptr) {
        AM_STD::log("ERROR AM_ParaMan: a module section without text or engine, nothing loaded");
        return false;
    }
    // Looks one byte beyond the limit, so that a text of exactly the permitted length can be told
    // from a longer one.
    const size_t length = strnlen(text, kLongestText + 1);
    if (length == 0 || length > kLongestText) {
        AM_STD::log("ERROR AM_ParaMan: a module section of %d bytes, nothing loaded",
                    static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
        return false;
    }
    // The reader takes the selected module as the one the section is for.
    std::atomic_ref<int32_t> cell(*selected);
    // The user's selection is only borrowed: it is restored after reading whether or not the
    // section was accepted.
    const int32_t previous = cell.load(std::memory_order_relaxed);
    cell.store(module, std::memory_order_relaxed);
    const bool read = services_->setStateInfo(text, static_cast<int32_t>(length), kModuleSectionMode);
    cell.store(previous, std::memory_order_relaxed);
    return read;
}

// Handles the version and the module section itself and then passes every message on to the base
// class. For message 91, argument is the module and out points to the text, which is only read.
void AM_ParaMan::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == 98)
        setPatchVersion(argument, true);
    else if (message == 91)
        readModuleSection(argument, static_cast<const char*>(out));
    AM_AudioObject::receiveMessage(sender, message, argument, out);
}

void* AM_ParaMan::getParameterData(int32_t index) {
    // index is local here. The request also renews the engine's counter for level measurement, so
    // the levels are asked for on each call.
    if (index == fixedBase_ + kLevels) {
        if (services_ != nullptr)
            services_->setLevelRequestCounter(2000);
        // Compresses a level to four bits: 0 below zero, 1 for near silence and 2 to 15 for the
        // rest. 0.5 gives 6 + 2 = 8, and 1.0 or more gives 13 + 2 = 15.
        auto code = [](float level) -> uint8_t {
            if (level < 0.0f)
                return 0;
            if (level < 0.001f)
                return 1;
            return static_cast<uint8_t>(static_cast<int32_t>(std::min(level, 1.0f) * 13.0f) + 2);
        };
        for (int32_t c = 0; c < 16; ++c) {
            const float a = services_ != nullptr ? services_->getChannelLevel(c, 0) : -1.0f;
            const float b = services_ != nullptr ? services_->getChannelLevel(c, 1) : -1.0f;
            // Both levels of a channel share a byte, the first in the upper half: 0.5 and 1.0 give
            // 0x8F. The returned array is overwritten by the next call.
            levels_[static_cast<size_t>(c)] = static_cast<uint8_t>((code(a) << 4) | code(b));
        }
        return levels_.data();
    }
    if (index == fixedBase_ + kUpdCplx) {
        // Hands out one noted object per call and empties its slot, so the caller repeats until it
        // gets null. The exchange keeps two callers from receiving the same entry. Objects come in
        // slot order, which need not be the order of arrival.
        for (auto& slot : complexUpdates_) {
            AM_AudioObject* object = slot.exchange(nullptr);
            if (object != nullptr) {
                lastComplexUpdate_ = object;
                return object;
            }
        }
        return nullptr;
    }
    AM_STD::log("AM_ParaMan::getParameterData ( int id ) wrong id!!!|n");
    return nullptr;
}

// ---- meters ----

void AM_ParaMan::collectMeters() {
    // Lists the meters once, so that updateMeters need not search the registry. Must run again
    // whenever the registry is rebuilt, because the indices may have moved.
    meterIndices_.clear();
    for (int32_t i = 0; i < registryCount_; ++i)
        if (params_Info[i].kind() == AM_ParamType::kMeter)
            meterIndices_.push_back(i);
    meterLast_.assign(meterIndices_.size(), 0.0f);
    meterFrames_ = 0;
    // 0 means that no interval has been chosen. A negative one is kept and turns the reports off
    // in updateMeters.
    if (meterInterval_ == 0)
        meterInterval_ = kDefaultMeterInterval;
}

float AM_ParaMan::meterValue(int32_t index) const {
    if (void* cell = valuePointers_[index])
        return load(*static_cast<float*>(cell));
    return load(values_[index]);
}

void AM_ParaMan::updateMeters(int32_t frames) {
    // Frames add up until an interval is full: with 1000 and blocks of 512 the second call reports
    // and 24 frames carry over. However long a block is, a call reports at most once.
    meterFrames_ += frames;
    if (meterInterval_ <= 0 || meterFrames_ < meterInterval_)
        return;
    // Read once, so the whole round goes to the same listener; it has to stay alive until the
    // round is over.
    AM_ParameterChangeListener* listener = listener_.load();
    for (size_t k = 0; k < meterIndices_.size(); ++k) {
        const float v = meterValue(meterIndices_[k]);
        // Only changed meters are reported. A NaN differs even from itself and so is reported in
        // every round.
        if (!(v == meterLast_[k])) {
            if (listener != nullptr)
                listener->parameterChanged(meterIndices_[k], std::bit_cast<uint32_t>(v));
            // Stored without a listener too, so one that is attached later first hears of the next
            // change and not of the current levels.
            meterLast_[k] = v;
        }
    }
    meterFrames_ %= meterInterval_;
}

void AM_ParaMan::setCpuLoad(float value) { store(cpuLoad_, value); }

// ---- the public parameter list ----

void AM_ParaMan::getInternalIDFromPublished(const AM_CustomParamTable& table) {
    // Puts the published numbers in the order of a custom list. It needs the order from
    // sortIntoPublishedOrder, whose count it keeps: the list can say which parameter a number
    // means but adds no numbers.
    for (int32_t i = 0; i < publishedCount_; ++i) {
        int32_t a = 0;
        if (i < table.getSlotCount()) {
            a = table.internalOfSlot(i);
        } else {
            AM_STD::log("CustomParamTable::getInternalIDFromPublished out of bounds!");
        }
        // A slot the list left empty keeps the parameter it had.
        if (a < 0 || a >= registryCount_)
            continue;
        // Table and descriptor record the same link in both directions, so they are changed
        // together.
        publishedTable_[i] = a;
        params_Info[a].publishedIndex = i;
        const AM_CustomParamTable::Entry* entry = table.getEntry(table.entryOfSlot(i));
        if (entry != nullptr && entry->displayName[0] != 0) {
            // The list may bring its own display name. The field is cleared first because the copy
            // of at most 22 characters adds no terminator.
            std::memset(params_Info[a].longName, 0, sizeof(params_Info[a].longName));
            std::memcpy(params_Info[a].longName, entry->displayName, strnlen(entry->displayName, 22));
        }
    }
}
