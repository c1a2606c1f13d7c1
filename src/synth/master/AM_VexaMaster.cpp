/*
 * Describes and renders the instrument's final gain stage. One static table gives every
 * parameter's descriptor, and its row order is the parameter index used everywhere else. Indices 0
 * to 2 resolve into the shared state, which the render callbacks also read; the rest resolve into
 * members of the object, which rendering does not touch. The callbacks are static and see only the
 * record and host they are given, so stateReady must copy the bus base into the shared state
 * before the first render. Both callbacks run the same checks and differ only in the core routine
 * they call.
 */
#include "synth/master/AM_VexaMaster.h"

#include <array>
#include <cstdio>

#include "engine/manager/AM_HostInfo.h"

namespace {

struct Row {
    const char* shortName;
    const char* longName;
    uint32_t type;
    float minValue, maxValue, defaultValue;
    uint32_t flags;
    // Null on the numeric rows. The constructor reads it for rows 3 to 19 only, and it is not
    // passed on to ParamInfo.
    const char* initialText;
};

// Marks the rows whose parameter pointer is a char buffer; their maxValue equals the buffer's
// size, 32 for kShortText and 256 for kLongText.
constexpr uint32_t kText = 0x604;

// The constructor and getParameterPointer address these rows by literal offsets: 0 gains, 3
// labels, 7 XY texts, 11 slots, 20 panes, 32 racks. Inserting or moving a row means changing those
// offsets too. A row too few still compiles and leaves a zeroed last entry with null names.
constexpr Row kRows[AM_VexaMaster::kParameterCount] = {
    {"Ret1", "Return1", 1, 0, 100, 0, 0xB, nullptr},
    {"Ret2", "Return2", 3, 0, 100, 0, 0, nullptr},
    {"Mast", "Master", 1, 0, 100, 100, 0xB, nullptr},
    {"XY1L", "XY1 Label", kText, 0, 32, 0, 0x8000080, "XY1"},
    {"XY2L", "XY2 Label", kText, 0, 32, 0, 0x8000080, "XY2"},
    {"XY3L", "XY3 Label", kText, 0, 32, 0, 0x8000080, "XY3"},
    {"XY4L", "XY4 Label", kText, 0, 32, 0, 0x8000080, "XY4"},
    {"XY1T", "XY1 Text", kText, 0, 256, 0, 0x8000080, "XY1 not assigned"},
    {"XY2T", "XY2 Text", kText, 0, 256, 0, 0x8000080, "XY2 not assigned"},
    {"XY3T", "XY3 Text", kText, 0, 256, 0, 0x8000080, "XY3 not assigned"},
    {"XY4T", "XY4 Text", kText, 0, 256, 0, 0x8000080, "XY4 not assigned"},
    {"OSC1", "Oscillator1", kText, 0, 32, 0, 0x8000000, "default"},
    {"OSC2", "Oscillator2", kText, 0, 32, 0, 0x8000000, "default"},
    {"OSC3", "Oscillator3", kText, 0, 32, 0, 0x8000000, "default"},
    {"OSC4", "Oscillator4", kText, 0, 32, 0, 0x8000000, "default"},
    {"MSEG1", "MSEG1", kText, 0, 32, 0, 0x8000000, "default"},
    {"MSEG2", "MSEG2", kText, 0, 32, 0, 0x8000000, "default"},
    {"MSEG3", "MSEG3", kText, 0, 32, 0, 0x8000000, "default"},
    {"MSEG4", "MSEG4", kText, 0, 32, 0, 0x8000000, "default"},
    {"Rev1", "Rev1", kText, 0, 32, 0, 0x8000000, "default"},
    {"Pn0", "TopPaneMem", 0, 0, 31, 0, 0x100, nullptr},
    {"Pn1", "BottomPaneMem", 0, 0, 31, 0, 0x100, nullptr},
    {"Pn2", "MSEGPaneMem", 0, 0, 31, 0, 0x100, nullptr},
    {"Pn3", "FXPaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn4", "OSC1PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn5", "OSC2PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn6", "OSC3PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn7", "OSC4PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn8", "VCF1PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn9", "VCF2PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn10", "VCF3PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Pn11", "VCF4PaneMem", 0, 0, 31, 0, 0, nullptr},
    {"Rack0", "MainRackMem", kText, 0, 256, 32, 0x8000000, ""},
    {"Rack1", "ModRackMem", kText, 0, 256, 32, 0x8000000, ""},
};

const std::array<ParamInfo, AM_VexaMaster::kParameterCount> kTable = [] {
    std::array<ParamInfo, AM_VexaMaster::kParameterCount> t;
    for (size_t i = 0; i < t.size(); ++i) {
        const Row& r = kRows[i];
        ParamInfo info(r.shortName, r.longName, r.type, r.minValue, r.maxValue, r.defaultValue, "");
        // Flags are not among the constructor arguments used above, so they are set before the
        // entry is copied into the table.
        info.flags = r.flags;
        t[i] = info;
    }
    return t;
}();

}  // namespace

AM_VexaMaster::AM_VexaMaster(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    categoryMask_ |= AM_Kind::kAudioModulator;
    parameterCount_ = kParameterCount;
    // Labels start at row 3 and texts at row 7, so i = 1 takes "XY2" from row 4 and "XY2 not
    // assigned" from row 8. The gains are not set here, since they live in the shared state.
    for (int32_t i = 0; i < kXYCount; ++i) {
        std::snprintf(xyLabels_[i], kShortText, "%s", kRows[3 + i].initialText);
        std::snprintf(xyTexts_[i], kLongText, "%s", kRows[7 + i].initialText);
    }
    // Rows 11 to 19 cover the nine slots: four oscillators, four MSEGs and Rev1. Pane and rack
    // memories keep their zero initialisers.
    for (int32_t i = 0; i < kSlotCount; ++i)
        std::snprintf(slotTexts_[i], kShortText, "%s", kRows[11 + i].initialText);
}

AM_VexaMaster::~AM_VexaMaster() = default;

const ParamInfo* AM_VexaMaster::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    // Points into a static table, so the caller does not own the result and it outlives any
    // instance.
    return &kTable[static_cast<size_t>(index)];
}

void* AM_VexaMaster::getParameterPointer(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    // The gains are the only parameters that can be null for a valid index, so a caller has to ask
    // again once the shared state exists.
    if (index <= 2) {
        MasterSharedState* s = sharedState();
        if (s == nullptr)
            return nullptr;
        return index == 0 ? &s->return1 : index == 1 ? &s->return2 : &s->master;
    }
    if (index < 7)
        return xyLabels_[index - 3];
    if (index < 11)
        return xyTexts_[index - 7];
    // Each range subtracts its first row: index 13 gives slotTexts_[2], the buffer for
    // Oscillator3, and index 25 gives paneMemories_[5].
    if (index < 20)
        return slotTexts_[index - 11];
    if (index < 32)
        return &paneMemories_[index - 20];
    // Only 32 and 33 get this far.
    return rackMemories_[index - 32];
}

// The AVX2 form at a render level of 3 or more (the vector forms' levels) on a processor with AVX2.
AM_ProcessCallback AM_VexaMaster::getProcessCallback(AM_HostInfo* hostInfo) {
    // Without a host record the plain form is chosen.
    return hostInfo != nullptr && hostInfo->processorLevel >= 3 && AM_MasterCore::hasAVX2() ? &renderCallbackAVX2
                                                                                            : &renderCallback;
}

MasterState* AM_VexaMaster::renderState(int32_t copy) {
    if (voiceState_ == nullptr || copy < 0 || copy >= replicaCount_)
        return nullptr;
    // The stride is rounded down to a multiple of 4: a stride of 50 counts as 48, so copy 2 starts
    // at offset 96.
    return reinterpret_cast<MasterState*>(voiceState_ + static_cast<ptrdiff_t>(copy) * (replicaStride_ & ~3));
}

void AM_VexaMaster::prepare() {
    // Marks every copy, whereas stateReady marks only copy 0. Before the state is laid out
    // renderState gives null and nothing is written.
    for (int32_t i = 0; i < replicaCount_; ++i)
        if (MasterState* s = renderState(i))
            s->reset = 1;
}

void AM_VexaMaster::stateReady(AM_HostInfo*) {
    if (MasterState* s = renderState(0))
        s->reset = 1;
    if (MasterSharedState* s = sharedState())
        s->busBase = busBase_;
}

namespace {

// One call through the core's render kRender.
template <void (*kRender)(MasterState&, const MasterSharedState&, float*, float*, float*, float*, int32_t, int32_t)>
void renderWith(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || hostInfo == nullptr ||
        hostInfo->channelBuffers == nullptr || firstTick == nullptr || tickCount == nullptr)
        return;
    const int32_t p = *firstTick, q = *tickCount;
    // Ticks p up to p + q must end within one bus; ending exactly at its last frame is allowed. An
    // empty or overlong call is dropped whole, not shortened.
    if (p < 0 || q <= 0 || (p + q) * AM_HostInfo::kTickFrames > AM_HostInfo::kBusFrames)
        return;
    auto& state = *reinterpret_cast<MasterState*>(record->state);
    const auto& shared = *reinterpret_cast<const MasterSharedState*>(record->shared);
    // A negative base would put the bus pointer before the start of the channel buffers.
    if (shared.busBase < 0)
        return;
    float* bus = hostInfo->channelBuffers + AM_HostInfo::kBusFrames * shared.busBase;
    // Takes four consecutive buses, so a busBase of 2 uses buses 2 to 5, and all four must exist
    // in the channel buffers. The last two arguments are a first frame and a frame count, not a
    // start and an end.
    kRender(state, shared, bus, bus + AM_HostInfo::kBusFrames, bus + 2 * AM_HostInfo::kBusFrames,
            bus + 3 * AM_HostInfo::kBusFrames, AM_HostInfo::kTickFrames * p, AM_HostInfo::kTickFrames * q);
}

}  // namespace

void AM_VexaMaster::renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo) {
    renderWith<&AM_MasterCore::render>(firstTick, tickCount, record, hostInfo);
}

void AM_VexaMaster::renderCallbackAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                       AM_HostInfo* hostInfo) {
    renderWith<&AM_MasterCore::renderAVX2>(firstTick, tickCount, record, hostInfo);
}
