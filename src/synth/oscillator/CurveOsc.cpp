/*
 * Plays a voice's single-cycle wave by table lookup under a ramped gain, and keeps the parameters,
 * memory and start state this needs. Edits to the curve, the table rows or the wave type mark the
 * voices' last build as stale, so that the next build the render asks of AM_WaveBuild draws anew.
 * stateReady sets defaults and drops the wave pointers; prepare and voicesChanged hand out the
 * per-voice tables, without which renderPoly1 cannot sound. A gate-on merely raises newNote, which
 * the render acts on and clears. Recording memory and exports requested on a real-time thread are
 * left to serviceTimer through flags.
 */
#include "synth/oscillator/CurveOsc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/script/AM_ScriptLog.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_LogLimiter.h"
#include "foundation/AM_Memory.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"
#include "synth/AM_ModuleValueNames.h"
#include "synth/oscillator/AM_OscRenderCommon.h"

using namespace AM_Osc;

namespace {

using Row = AM_ParamRow;

// Row order is the parameter index: the enumerators, kRows[index] and the shared state's
// cell[index] must stay in step, so a row moved or inserted here shifts all three. The numbers
// after the type are minimum, maximum and default, followed by the flags.
constexpr Row kRows[kParameterCount] = {
    {"Wave", "WaveForm", 0, 0, 3, 0, 0x1a0},
    {"Tune", "Tune", 1, -48, 48, 0, 0xf},
    {"KeySrc", "key source", 0, 0, 0, 0, 0x20110},
    {"KeyScl", "key scale", 1, -200, 200, 100, 0x10b},
    {"TMSrc", "TuneModSrc", 0, 0, 0, 0, 0x14},
    {"TMDpt", "TuneModDepth", 1, -48, 48, 0, 0xf},
    {"Phse", "Phase", 1, 0, 100, 0, 0x10b},
    {"PhsMSrc", "PhaseModSrc", 0, 0, 0, 0, 0x110},
    {"PhsMDpt", "PhaseModDepth", 1, -50, 50, 0, 0x10b},
    {"WNum", "Waveform", 1, 1, 16, 1, 0xf},
    {"WPSrc", "WaveSrc", 0, 0, 0, 0, 0x14},
    {"WPDpt", "WaveDepth", 1, -2, 2, 0, 0xf},
    {"VtoS", "Vibrato Src", 0, 0, 0, 0, 0x800110},
    {"VtoD", "Vibrato", 1, 0, 100, 0, 0xf},
    {"Curve", "Curve", 0x204, 0, 8196, 2, 0x80},
    {"Prec", "Resolution", 1, 1, 9, 7.5f, 0x100},
    {"FX1Tp", "SpectraFX1 Type", 0, 0, 26, 10, 0x180},
    {"SFX1", "Symmetry", 1, -100, 100, 0, 0xf},
    {"FX1Sc", "SymmetrySrc", 0, 0, 0, 0, 0x14},
    {"FX1Dt", "SymmetryDepth", 1, -100, 100, 0, 0xf},
    {"FX2Tp", "SpectraFX2 Type", 0, 0, 26, 4, 0x180},
    {"SFX2", "Filter", 1, -100, 100, 0, 0xf},
    {"FX2Sc", "FilterSrc", 0, 0, 0, 0, 0x14},
    {"FX2Dt", "FilterDepth", 1, -100, 100, 0, 0xf},
    {"Poly", "PolyWave", 0, 0, 3, 0, 0x20},
    {"Dtun", "Detune", 1, -50, 50, 0, 0xf},
    {"KVsc", "KeyVelZones", 0x304, 0, 16, 2, 0x100},
    {"Vol", "Volume", 1, 0, 200, 100, 0xf},
    {"VolSc", "VolumeModSrc", 0, 0, 0, 0, 0x14},
    {"VolDt", "VolumeModDepth", 1, -100, 100, 0, 0xf},
    {"Pan", "Pan", 1, -100, 100, 0, 0xf},
    {"PanSc", "PanModSrc", 0, 0, 0, 0, 0x14},
    {"PanDt", "PanModDepth", 1, -100, 100, 0, 0xf},
    {"Sync", "SyncTune", 1, 0, 36, 0, 0xf},
    {"SncSc", "SyncModSrc", 0, 0, 0, 0, 0x14},
    {"SncDt", "SyncModDepth", 1, -36, 36, 0, 0xf},
    {"SncOn", "Sync Active", 0, 0, 1, 0, 0x20},
    {"PolW", "Poly Width", 1, 0, 100, 100, 0x10f},
    {"PwmOn", "PWM Mode", 0, 0, 1, 0, 0x120},
    {"WaTb", "WaveTable", 0x404, 0, 8192, 2, 0x180},
    {"RePhs", "Reset Phase", 0, 0, 1, 0, 0x20},
    {"Norm", "Normalize", 1, 0, 100, 0, 0x183},
    {"Rend", "Renderer", 0, 0, 2, 0, 0xa0},
    {"Fmtze", "Formantize", 0, 0, 1, 0, 0},
    {"Record", "Record", 0, 0, 1, 0, 0x180},
    {"Recded", "Recorded", 3, 0, 256, 0, 0x100},
    {"Save", "Save", 0, 0, 1, 0, 0x180},
    {"Clear", "Clear", 0, 0, 1, 0, 0x180},
    {"MaxNo", "Max WT Frames", 0, 1, 256, 256, 0x100},
    {"WTName", "WT Name", 0x604, 0, 32, 0, 0x8000000},
};

// Built on the first call and kept for the life of the process, so the pointers getParameterInfo
// returns stay usable.
const std::array<ParamInfo, kParameterCount>& parameterTable() {
    static const std::array<ParamInfo, kParameterCount> table = AM_makeParamTable(kRows);
    return table;
}

constexpr int32_t kWaveTableBytes = kTableFloats * static_cast<int32_t>(sizeof(float));  // 24640
// 256 waves x 2048 samples x 4 bytes = 2097152 bytes, which is why the buffer is allocated only
// once recording is asked for and not with the oscillator.
constexpr int32_t kRecordingBytes = kRecordFrames * kWaveSize * static_cast<int32_t>(sizeof(float));

std::atomic<int32_t> gLiveOscillators{0};

// The product and sum wrap modulo 2^32 before the modulo is taken. The start phases depend on this
// exact 32-bit arithmetic, so widening the type would change them.
uint32_t seedStep(uint32_t s, uint32_t k) { return (s * k + 1912066978u) % 3321332641u; }
// Puts the low 23 bits into the mantissa of a float in 1..2 and subtracts 1, which gives 0 up to
// just below 1. For example v = 0x400000 gives 1.5 - 1 = 0.5.
float unitOf(uint32_t v) { return std::bit_cast<float>(0x3f800000u | (v & 0x7fffffu)) - 1.0f; }

using AM_OscRender::modValue;
using AM_OscRender::modValueIn;

}  // namespace

// The recorder's meter points into this object, so it is valid only while the oscillator stays at
// its address. origin_ is merely held here; stateReady copies it to the shared state.
CurveOsc::CurveOsc(AM_AudioMan* owner, const char* name, int32_t origin) : AM_AudioObject(owner, name) {
    categoryMask_ |= kObjectFlags;
    parameterCount_ = kParameterCount;
    requiredChannels_ = 2;
    origin_ = origin;
    recorder_.meter = &recordedMeter_;
    std::snprintf(exportName_, sizeof(exportName_), "%s", kDefaultExportName);
    gLiveOscillators.fetch_add(1, std::memory_order_relaxed);
}

// The wave tables and the recording buffer are raw allocations owned by this object; the voices
// hold plain pointers to the tables and must not render once this has run.
CurveOsc::~CurveOsc() {
    for (float*& t : waveTables_)
        if (t != nullptr) {
            AM_FREE(t);
            t = nullptr;
        }
    if (float* buffer = recorder_.buffer.exchange(nullptr))
        AM_FREE(buffer);
    gLiveOscillators.fetch_sub(1, std::memory_order_relaxed);
}

int32_t CurveOsc::liveCount() { return gLiveOscillators.load(std::memory_order_relaxed); }

// Voice states lie one stride apart in a single block, with the stride rounded down to a multiple
// of 4. voiceIndexOf divides by the same rounded stride, so the two must change together. Null for
// an index outside the replicas or before the block exists, which callers test for.
VoiceState* CurveOsc::voiceState(int32_t voice) {
    if (voiceState_ == nullptr || voice < 0 || voice >= replicaCount_)
        return nullptr;
    return reinterpret_cast<VoiceState*>(voiceState_ + static_cast<ptrdiff_t>(voice) * (replicaStride_ & ~3));
}

// (Both are used here only, by every wave build: inline, with the fallback out of line.)
inline int32_t CurveOsc::voiceIndexOf(const uint8_t* state) const {
    // With one replica or no block the answer is 0 without a division; this also keeps a zero
    // stride out of the divisor.
    const ptrdiff_t stride = replicaStride_ & ~3;
    if (voiceState_ == nullptr || state == nullptr || stride <= 0 || replicaCount_ <= 1)
        return 0;
    return static_cast<int32_t>((state - voiceState_) / stride);
}

// Four neighbouring voices share a group: voices 0..3 give 0, 4..7 give 1. The mask wraps higher
// groups round to the first and works only while kGroups is a power of two.
int32_t CurveOsc::heldGroupOf(const uint8_t* state) const {
    return (voiceIndexOf(state) / 4) & (HeldGroups::kGroups - 1);
}

namespace {
// A voice beyond the prepared ones works in its thread's own buffers.
[[gnu::noinline, gnu::cold]] AM_OscWorkspace& threadWorkspace(int32_t voice) {
    // One per thread and not one per voice: two such voices rendered on one thread take turns with
    // it, so the remembered last build may belong to the other voice. The first use on a thread
    // logs and allocates, later ones do neither.
    thread_local std::unique_ptr<AM_OscWorkspace> fallback;
    if (fallback == nullptr) {
        AM_STD::log("WARNING: CurveOsc::workspaceFor - voice %d has no workspace, using the thread's own", voice);
        fallback = std::make_unique<AM_OscWorkspace>();
    }
    return *fallback;
}
}  // namespace

// Picks the voice's prepared workspace, so that its remembered last build stays with it. prepare
// must have run for this to avoid the allocating fallback.
inline AM_OscWorkspace& CurveOsc::workspaceFor(int32_t voice) {
    if (voice >= 0 && voice < kMaxVoices && workspaces_[static_cast<size_t>(voice)] != nullptr)
        return *workspaces_[static_cast<size_t>(voice)];
    return threadWorkspace(voice);
}

const ParamInfo* CurveOsc::getParameterInfo(int32_t index) {
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &parameterTable()[static_cast<size_t>(index)];
}

// Returns the number of names and writes the list's address only if the caller passed somewhere to
// put it, so a call with null just asks for the count. A parameter without names returns 0 and
// leaves *names untouched.
int32_t CurveOsc::getValueStrings(int32_t index, const AM_ValueName** names) {
    if (index < 0 || index >= kParameterCount)
        return 0;
    const AM_ModuleValueNames::List list = AM_ModuleValueNames::forOscillator(kRows[index].shortName);
    if (list.empty())
        return 0;
    if (names != nullptr)
        *names = list.data();
    return static_cast<int32_t>(list.size());
}

void* CurveOsc::getParameterPointer(int32_t index) {
    // These parameters live in the oscillator object and not in the shared state, so they are
    // answered before the shared state is looked up and work even while it is null. Save and Clear
    // are triggers with no stored value.
    switch (index) {
    case kCurve: return &curve_;
    case kWaTb: return &table_;
    case kRecded: return &recordedMeter_;
    case kWTName: return exportName_;
    case kSave:
    case kClear: return nullptr;
    default: break;
    }
    SharedState* s = sharedState();
    if (s == nullptr || index < 0 || index >= kParameterCount)
        return nullptr;
    if (index == kKVsc)
        return s->keyVelZones;
    // A cell is read as an integer or as a float depending on the row's type. Changing a row
    // between stepped and continuous therefore changes how its stored bits are interpreted, here
    // and in the render's s.i and s.f calls.
    if (kRows[index].type == AM_ParamType::kStepped)
        return &s->cell[index].i;
    return &s->cell[index].f;
}

// -2 lies outside the 1.000001..15.999 that wavePosition can return, so the next build sees the
// position as moved. The build itself still waits until the voice's countdown asks for one.
void CurveOsc::invalidateWaves() {
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* voice = voiceState(v))
            voice->lastPosition = -2.0f;
}

// The data arrive with presets: a point count outside 0..32, a non-finite value or a value
// outside its range must not reach the build.
void CurveOsc::sanitiseCurve() {
    if (curve_.pointCount < 0 || curve_.pointCount > kMaxPoints) {
        AM_STD::log("WARNING: CurveOsc::parameterChanged - %s: curve point count %d out of range", getName(),
                    curve_.pointCount);
        curve_.pointCount = std::clamp(curve_.pointCount, 0, kMaxPoints);
    }
    // Has to run before the clamps below: std::clamp hands a NaN back unchanged, because both of
    // its comparisons are false.
    for (auto* block : {&curve_.position, &curve_.level, &curve_.shapeP, &curve_.shapeQ})
        for (auto& frame : *block)
            for (float& v : frame)
                if (!std::isfinite(v))
                    v = 0.0f;
    for (int32_t f = 0; f < kFrames; ++f)
        for (int32_t i = 0; i < kMaxPoints; ++i) {
            curve_.position[f][i] = std::clamp(curve_.position[f][i], 0.0f, 1.0f);
            curve_.level[f][i] = std::clamp(curve_.level[f][i], -1.0f, 1.0f);
            // Within -1..1 a segment stays below 1.75 for any levels; a shape of 1e10 would
            // drive the wave, and every filter and delay state after it, to 1e9 and beyond.
            curve_.shapeP[f][i] = std::clamp(curve_.shapeP[f][i], -1.0f, 1.0f);
            curve_.shapeQ[f][i] = std::clamp(curve_.shapeQ[f][i], -1.0f, 1.0f);
        }
}

void CurveOsc::sanitiseWaveTable() {
    // The finite test comes first for the same reason as in the curve. A NaN or infinity becomes
    // silence at that point, while 3.0 becomes 1.0.
    for (auto& row : table_.row)
        for (float& v : row)
            v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

void CurveOsc::allocateRecording() {
    // An existing buffer is kept, so switching Record off and on again neither reallocates nor
    // erases the frames recorded so far.
    if (recorder_.buffer.load(std::memory_order_acquire) != nullptr)
        return;
    auto* buffer = static_cast<float*>(AM_ALLOC(kRecordingBytes));
    std::memset(buffer, 0, static_cast<size_t>(kRecordingBytes));
    // The timer and the main thread may both get here.
    float* none = nullptr;
    // Only one thread can replace the null; the other frees its own copy and uses the published
    // one. The release half makes the zeroed contents visible to a thread that loads the pointer
    // with acquire.
    if (!recorder_.buffer.compare_exchange_strong(none, buffer, std::memory_order_acq_rel))
        AM_FREE(buffer);
}

// Takes over the work parameterChanged may not do on a real-time thread. Each flag is cleared by
// the exchange before its work starts, so a request raised during the work is kept for the next
// call, and several requests before a call are served once.
void CurveOsc::serviceTimer() {
    if (recordingWanted_.exchange(false, std::memory_order_acquire))
        allocateRecording();
    if (exportWanted_.exchange(false, std::memory_order_acquire))
        exportWavetable();
}

void CurveOsc::parameterChanged(int32_t* index, float* value, float*) {
    if (index == nullptr)
        return;
    // For the switches and triggers below, a null value counts as off.
    const bool on = value != nullptr && *value != 0.0f;
    switch (*index) {
    case kWave:
        // The new type is rounded and limited before it is stored: 2.6 becomes 3 and 7 also
        // becomes 3. With a null or non-finite value the stored type stays, but the waves are
        // still rebuilt.
        if (SharedState* s = sharedState(); s != nullptr && value != nullptr && std::isfinite(*value))
            s->cell[kWave].i = std::clamp(static_cast<int32_t>(std::lround(*value)), 0, 3);
        invalidateWaves();
        break;
    case kCurve:
        sanitiseCurve();
        invalidateWaves();
        break;
    case kWaTb:
        sanitiseWaveTable();
        invalidateWaves();
        break;
    case kRecord:
        if (on) {
            // The render records nothing until the buffer is there.
            if (AM_STD::onRealTimeThread())
                recordingWanted_.store(true, std::memory_order_release);
            else
                allocateRecording();
            // Set even if the buffer was only requested, so recording can begin once serviceTimer
            // has allocated it, without a second change of the switch.
            recorder_.on.store(1, std::memory_order_relaxed);
        } else {
            recorder_.on.store(0, std::memory_order_relaxed);
        }
        break;
    case kSave:
        // An export needs at least one recorded frame and a buffer; otherwise the trigger does
        // nothing.
        if (on && recorder_.count.load() > 0 && recorder_.buffer.load() != nullptr) {
            if (AM_STD::onRealTimeThread())
                exportWanted_.store(true, std::memory_order_release);
            else
                exportWavetable();
        }
        break;
    case kClear:
        if (on) {
            // Only the count and its meter go back to zero. The buffer stays allocated with its
            // old contents.
            recorder_.count.store(0, std::memory_order_relaxed);
            std::atomic_ref<float>(recordedMeter_).store(0.0f, std::memory_order_relaxed);
        }
        break;
    case kWTName:
        // The name may have been written through the raw pointer getParameterPointer returns, so
        // the terminator is forced before anything reads it as a string.
        exportName_[sizeof(exportName_) - 1] = 0;
        break;
    default:
        break;
    }
}

// Accepts a decimal parameter index and nothing after it: "14" resets the curve, while "14x", an
// empty string or an index past the last row returns false and changes nothing.
bool CurveOsc::executeCommand(const char* command) {
    if (command == nullptr || *command == 0)
        return false;
    char* end = nullptr;
    const long index = std::strtol(command, &end, 10);
    if (end == command || *end != 0 || index < 0 || index >= kParameterCount)
        return false;
    return executeCommand(static_cast<int32_t>(index));
}

bool CurveOsc::executeCommand(int32_t index) {
    switch (index) {
    case kCurve: resetCurve(); return true;
    case kKVsc: resetKeyVelZones(); return true;
    case kWaTb: clearWaveTableData(); return true;
    case kWTName: std::snprintf(exportName_, sizeof(exportName_), "%s", kDefaultExportName); return true;
    default: return false;
    }
}

// Every frame gets the same four points: (0, 0), (0, -1), (0.5, 0), (1, 1). The two points at
// position 0 make the jump down to -1, from which the curve rises to 1. Because the frames are
// equal, moving the wave position has no effect on the drawn curve until one is edited.
void CurveOsc::resetCurve() {
    std::memset(&curve_, 0, sizeof(curve_));
    for (int32_t f = 0; f < kFrames; ++f) {
        const float positions[4] = {0.0f, 0.0f, 0.5f, 1.0f};
        const float levels[4] = {0.0f, -1.0f, 0.0f, 1.0f};
        for (int32_t i = 0; i < 4; ++i) {
            curve_.position[f][i] = positions[i];
            curve_.level[f][i] = levels[i];
        }
    }
    curve_.pointCount = 4;
    invalidateWaves();
}

void CurveOsc::clearWaveTableData() {
    std::memset(&table_, 0, sizeof(table_));
    invalidateWaves();
}

void CurveOsc::resetKeyVelZones() {
    SharedState* s = sharedState();
    if (s == nullptr)
        return;
    const uint32_t words[4] = {0x243C4C58u, 0x7F7F7F7Fu, 0x18304860u, 0x7F7F7F7Fu};
    // Writes each word lowest byte first whatever the machine's byte order, which puts a word's
    // first entry in byte 3, where keyVelZoneGain looks for it. The level words are all 0x7F, so
    // the default gain is 1 for any key and velocity.
    for (int32_t w = 0; w < 4; ++w)
        for (int32_t b = 0; b < 4; ++b)
            s->keyVelZones[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

void CurveOsc::setWaveTableRow(int32_t row, const float* values, int32_t count) {
    if (values == nullptr)
        return;
    // Callers count rows from 1. An out-of-range row is not refused but lands on the nearest one:
    // 0 writes the first row and 99 the last.
    row = std::clamp(row, 1, kFrames) - 1;
    count = std::clamp(count, 0, kRowLength);
    for (int32_t i = 0; i < count; ++i)
        table_.row[row][i] = std::isfinite(values[i]) ? std::clamp(values[i], -1.0f, 1.0f) : 0.0f;
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* voice = voiceState(v)) {
            AM_ScriptLog::write("clearing osc...");
            // Besides making the wave stale, newNote makes the render treat its next call as a
            // note start: the gain jumps instead of ramping, and the fade from the old wave is
            // dropped.
            voice->lastPosition = -2.0f;
            voice->newNote = 1;
        }
}

// Uses the same row numbering from 1 and the same limits as setWaveTableRow. At most kRowLength
// floats are written, so a caller asking for more finds the rest of its buffer unchanged.
void CurveOsc::getWaveTableRow(int32_t row, float* destination, int32_t count) {
    if (destination == nullptr)
        return;
    row = std::clamp(row, 1, kFrames) - 1;
    count = std::clamp(count, 0, kRowLength);
    std::memcpy(destination, table_.row[row], sizeof(float) * static_cast<size_t>(count));
}

void CurveOsc::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == 98) {
        // Message 98 carries a version in its argument. Only crossing kFormantVersion, in either
        // direction, prepares again; a change that stays on one side is just remembered.
        const bool wasAbove = lastVersion_ >= kFormantVersion, isAbove = argument >= kFormantVersion;
        lastVersion_ = argument;
        if (wasAbove != isAbove)
            prepare();
    }
    AM_AudioObject::receiveMessage(sender, message, argument, out);
}

// The choice is made from the settings at the time of the call: a change of Poly, Sync Active or
// PWM Mode takes effect once a routine is fetched again. Sync and PWM share one set of routines
// and take precedence over the processor's features. An unknown Poly value falls back to slot 0.
AM_ProcessCallback CurveOsc::getProcessCallback(AM_HostInfo* hostInfo) {
    static constexpr AM_ProcessCallback kPlain[4] = {renderPoly1, renderPoly2, renderPoly4, renderPoly11};
    static constexpr AM_ProcessCallback kPlainSSE2[4] = {renderPoly1SSE2, renderPoly2SSE2, renderPoly4SSE2,
                                                         renderPoly11SSE2};
    static constexpr AM_ProcessCallback kPlainAVX2[4] = {renderPoly1SSE2, renderPoly2AVX2, renderPoly4AVX2,
                                                         renderPoly11AVX2};
    static constexpr AM_ProcessCallback kPlainAVX2Loads[4] = {renderPoly1SSE2, renderPoly2AVX2Loads,
                                                              renderPoly4AVX2Loads, renderPoly11AVX2Loads};
    static constexpr AM_ProcessCallback kSync[4] = {renderSyncPoly1, renderSyncPoly2, renderSyncPoly4,
                                                    renderSyncPoly11};
    const SharedState* s = sharedState();
    if (s == nullptr)
        return renderPoly1;
    const int32_t poly = s->i(kPoly);
    const int32_t slot = poly >= 0 && poly <= 3 ? poly : 0;
    const bool sync = s->i(kSncOn) != 0 || s->i(kPwmOn) != 0;
    if (sync)
        return kSync[slot];
    // The same processorLevel threshold decides in stateReady whether the index masks and the ones
    // are filled in, so keep the two tests alike.
    if (hostInfo == nullptr || hostInfo->processorLevel < 3)
        return kPlain[slot];
    const AM_Platform::CpuFeatures& cpu = AM_Platform::cpuFeatures();
    if (!cpu.avx2)
        return kPlainSSE2[slot];
    // Both sets need AVX2; the Loads set is used where the processor reports no fast gather. A
    // single voice (slot 0) uses the SSE2 routine in either case.
    return cpu.fastGather ? kPlainAVX2[slot] : kPlainAVX2Loads[slot];
}

bool CurveOsc::voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo*,
                            AM_VoiceCallUse& use) {
    // A channel stands for a stereo pair, hence two bits. At 31 the shift would push the second
    // bit out of the word, so 30 is the highest channel that can be described. For example input 4
    // gives 3 << 4 = 0x30.
    if (routine == nullptr || record.shared == nullptr || record.inputChannel >= 31 || record.outputChannel >= 31)
        return false;
    const uint32_t input = 3u << record.inputChannel, output = 3u << record.outputChannel;
    // The output pair is declared as read as well as written, so the reported use also covers a
    // routine that accumulates into what the pair holds.
    use.reads = input | output;
    use.writes = output;
    use.idle = false;
    use.fixed = false;  // (the effect types)
    // The effect types stay as they are through the block. The waves a voice records go to this
    // oscillator's recorder, voice after voice in either order of the circuit's run.
    const auto& s = *reinterpret_cast<const SharedState*>(record.shared);
    const bool turbulence = s.i(kFX1Tp) == AM_SpectralFx::kTurbulence || s.i(kFX2Tp) == AM_SpectralFx::kTurbulence;
    // Turbulence in either effect slot draws from two shared generators. Both are reported so that
    // the caller can account for voices that depend on the same random sequence.
    use.draws = turbulence ? (2u << AM_InstanceRandom::kTurbulenceU) | (2u << AM_InstanceRandom::kTurbulenceV) : 0u;
    return true;
}

// Can be called repeatedly: tables and workspaces that exist are kept, and only missing ones are
// allocated. Voices from kMaxVoices on get no table here.
void CurveOsc::assignVoiceMemory() {
    const int32_t voices = std::min(replicaCount_, kMaxVoices);
    if (replicaCount_ > kMaxVoices)
        AM_STD::log("WARNING: CurveOsc::prepare - %s: %d voices, wave memory for %d", getName(), replicaCount_,
                    kMaxVoices);
    for (int32_t v = 0; v < voices; ++v) {
        float*& table = waveTables_[static_cast<size_t>(v)];
        if (table == nullptr) {
            table = static_cast<float*>(AM_ALLOC(kWaveTableBytes));
            std::memset(table, 0, static_cast<size_t>(kWaveTableBytes));
        }
        if (workspaces_[static_cast<size_t>(v)] == nullptr)
            workspaces_[static_cast<size_t>(v)] = std::make_unique<AM_OscWorkspace>();
        if (VoiceState* voice = voiceState(v))
            voice->waveTable = table;
    }
}

void CurveOsc::voicesChanged() {
    // Replication copies voice 0 into the others, its wave-table pointer included: give every
    // voice its own table again.
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* voice = voiceState(v)) {
            // A voice whose table does not exist yet, or which lies beyond kMaxVoices, gets null,
            // on which renderPoly1 logs and returns without writing. A pointer left over from
            // replication would instead make two voices overwrite each other's wave.
            voice->waveTable = v < kMaxVoices ? waveTables_[static_cast<size_t>(v)] : nullptr;
            forgetKeptSetUp(*voice);
        }
}

void CurveOsc::prepare() {
    ++prepareCount_;
    if (SharedState* s = sharedState()) {
        if (s->originKeySource < 2)
            s->originKeySource += s->cell[kKeySrc].i;
        s->cell[kKeySrc].i = s->originKeySource;
    }
    assignVoiceMemory();
    // The first preparation takes its start from the engine's chain, which carries from one
    // oscillator to the next, so the stacks of all oscillators and voices start apart; every
    // later one (a reset, a state load, the oscillator switched on) repeats its phases.
    std::atomic<uint32_t>& chain = instanceRandom().word(AM_InstanceRandom::kStartPhases);
    const bool first = !phaseSeedTaken_;
    if (first) {
        phaseSeed_ = chain.load(std::memory_order_relaxed);
        phaseSeedTaken_ = true;
    }
    // The seed runs on from voice to voice, so the phases of voice 2 depend on all the steps taken
    // for voices 0 and 1. Adding, removing or reordering a seedStep below changes the start phases
    // of everything after it.
    uint32_t seed = phaseSeed_;
    for (int32_t v = 0; v < replicaCount_; ++v) {
        VoiceState* voice = voiceState(v);
        if (voice == nullptr)
            continue;
        voice->newNote = 1;
        forgetKeptSetUp(*voice);
        uint32_t s = seed;
        voice->masterPhase[0] = s & 0x7fffffu;
        const uint32_t masterK[3] = {37, 7, 27};
        for (int32_t i = 0; i < 3; ++i) {
            s = seedStep(s, masterK[i]);
            voice->masterPhase[i + 1] = s & 0x7fffffu;
        }
        const uint32_t phaseK[8] = {47, 7, 17, 37, 57, 37, 17, 7};
        for (int32_t i = 0; i < 8; ++i) {
            s = seedStep(s, phaseK[i]);
            (i < 4 ? voice->phaseA[i] : voice->phaseB[i - 4]) = s;
        }
        for (uint32_t& extra : voice->extraPhase) {
            s = seedStep(s, 37);
            extra = s;
        }
        // From here the values alternate between the two effects: steps with 37 feed fxState[0],
        // the following steps with 27 feed fxState[1]. seedStep(d, 37) is computed for fxState[0]
        // without advancing d and then again as the first half of the next double step.
        uint32_t d = seedStep(s, 37);
        voice->fxState[0][0] = unitOf(seedStep(d, 37));
        for (int32_t i = 0; i < 9; ++i) {
            d = seedStep(seedStep(d, 37), 27);
            voice->fxState[1][i] = unitOf(d);
            voice->fxState[0][i + 1] = unitOf(seedStep(d, 37));
        }
        d = seedStep(seedStep(d, 37), 27);
        voice->fxState[1][9] = unitOf(d);
        // Hands the end of this voice's sequence to the next voice and, after the last voice of
        // the first preparation, to the engine's chain.
        seed = d;
    }
    if (first)
        chain.store(seed, std::memory_order_relaxed);
}

// Moves parameters by amount, in percent, towards random values. The pitch-related ones skipped by
// name, rows flagged against it, and types other than stepped and continuous keep their values.
void CurveOsc::randomizeParameters(float amount, bool post) {
    if (owner_ == nullptr)
        return;
    for (int32_t i = 0; i < kParameterCount; ++i) {
        if (i == kTune || i == kKeyScl || i == kWPDpt || i == kVtoD)
            continue;
        const int32_t global = owner_->getParameterIndex(objectIndex_, i);
        const ParamInfo* info = getParameterInfo(i);
        if (global < 0 || info == nullptr || (info->flags & AM_ParamFlag::kNoRandomise) != 0)
            continue;
        if (info->type != AM_ParamType::kStepped && info->type != AM_ParamType::kContinuous)
            continue;
        AM_MwcRandom& random = owner_->getRandom();
        const float current = owner_->getParameterValue(global);
        float value;
        if (info->type == AM_ParamType::kContinuous) {
            const float r = random.next();
            // Blends from the current value to a random one in the range. With range -100..100,
            // current 0, amount 50 and r = 0.75 the target is 50 and the result 25.
            value = current + amount * 0.01f * ((info->maxValue - info->minValue) * r + info->minValue - current);
        } else {
            // One draw decides between three outcomes. With amount 50, a draw of 0.2 gives t = 30
            // and a new random step, 0.5 gives 75 and keeps the value, and 0.9 gives 135 and
            // returns to the default. The random step is tested last, so it wins over the default
            // when amount exceeds 100.
            const float t = 150.0f * random.next();
            value = t > 100.0f ? info->defaultValue : current;
            if (amount > t)
                value = std::round((info->maxValue - info->minValue) * random.next() + info->minValue);
        }
        if (post)
            owner_->postParameterValue(global, value, false);
        else
            owner_->setParameterValue(global, value, 0);
    }
}

// Brings a fresh state block to its defaults, overwriting the curve, the table rows and the key
// and velocity zones.
void CurveOsc::stateReady(AM_HostInfo* hostInfo) {
    SharedState* s = sharedState();
    if (s != nullptr) {
        s->originKeySource = origin_;
        if (hostInfo != nullptr && hostInfo->processorLevel >= 3) {
            for (int32_t i = 0; i < 4; ++i) {
                s->indexMask[i] = 2047;
                s->mantissaMask[i] = 0x7fffff;
            }
            for (float& one : s->ones)
                one = 1.0f;
        }
    }
    resetCurve();
    clearWaveTableData();
    resetKeyVelZones();
    for (int32_t v = 0; v < replicaCount_; ++v)
        if (VoiceState* voice = voiceState(v)) {
            voice->newNote = 1;
            voice->masterPhase[0] = 0;
            // Whatever pointer the state block held is not to be used. The voice has no wave until
            // prepare or voicesChanged assigns its table.
            voice->waveTable = nullptr;
            forgetKeptSetUp(*voice);
        }
}

// Only a gate-on matters here. The render does the actual restart, so two gate-ons before the next
// rendered block count as one.
void CurveOsc::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != AM_GateType::kOn)
        return;
    if (VoiceState* state = voiceState(AM_gateVoiceIndex(voice)))
        state->newNote = 1;
}

// Without a host there are no modulation rows, and the build assumes 44100 Hz.
bool CurveOsc::buildWave(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment,
                         AM_HostInfo* hostInfo) {
    if (hostInfo == nullptr)
        return buildWave(record, tick, pitch, increment, nullptr, 0, 44100.0f);
    return buildWave(record, tick, pitch, increment, hostInfo->modulationValues, hostInfo->modulationRowCount,
                     hostInfo->sampleRate);
}

bool CurveOsc::buildWave(AM_ModuleRecord* record, int32_t tick, float pitch, uint32_t increment,
                         const float* modulationValues, int32_t rowCount, float sampleRate) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || record->module == nullptr)
        return false;
    // The render callbacks are static, so the oscillator is recovered from the record. The
    // record's state also selects the workspace, which keeps voices on different threads out of
    // each other's buffers.
    auto* osc = static_cast<CurveOsc*>(record->module);
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    const auto& shared = *reinterpret_cast<const SharedState*>(record->shared);
    AM_WaveBuildInput in;
    in.shared = &shared;
    in.curve = &osc->curve_;
    in.table = &osc->table_;
    in.sampleRate = sampleRate;
    in.modPosition = modValueIn(modulationValues, rowCount, shared.i(kWPSrc), tick);
    in.modFx1 = modValueIn(modulationValues, rowCount, shared.i(kFX1Sc), tick);
    in.modFx2 = modValueIn(modulationValues, rowCount, shared.i(kFX2Sc), tick);
    in.pitch = pitch;
    in.increment = increment;
    in.recorder = &osc->recorder_;
    in.random = &osc->instanceRandom();
    return AM_WaveBuild::build(voice, in, osc->workspaceFor(osc->voiceIndexOf(record->state)));
}

// ---- render -------------------------------------------------------------------------------------

float CurveOsc::keyVelZoneGain(const uint8_t* zones, int32_t key, int32_t velocity) {
    if (zones == nullptr)
        return 1.0f;
    // Word w holds its four entries with the first in byte 3.
    auto entry = [zones](int32_t word, int32_t n) { return static_cast<int32_t>(zones[4 * word + 3 - n]); };
    auto curve = [&](int32_t thresholdWord, int32_t levelWord, int32_t x) {
        int32_t t[4];
        float a[4];
        for (int32_t n = 0; n < 4; ++n) {
            t[n] = n == 0 ? entry(thresholdWord, 0) : (entry(thresholdWord, n) & 0x7f);
            // Levels above 127 would lift the gain above unity.
            a[n] = static_cast<float>(std::min(entry(levelWord, n), 127)) / 127.0f;
        }
        if (x <= t[0])
            return a[0];
        // Reaching step n means x lies above t[n - 1], so when x <= t[n] holds the divisor is at
        // least 1, even with equal or descending thresholds.
        for (int32_t n = 1; n < 4; ++n)
            if (x <= t[n])
                return a[n - 1] + static_cast<float>(x - t[n - 1]) / static_cast<float>(t[n] - t[n - 1]) * (a[n] - a[n - 1]);
        return a[3];
    };
    return curve(0, 1, key) * curve(2, 3, velocity);
}

using AM_OscRender::fractionOf;
using AM_OscRender::kPhaseMask;
using AM_OscRender::noteToHz;

// Renders ticks t0 to t0 + n - 1 of a block of four for one voice and adds them to the input
// channel's signal. State is copied to locals first and written back at the end, so an early
// return leaves most of the voice as it was.
void CurveOsc::renderPoly1(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* info) {
    if (record == nullptr || record->state == nullptr || record->shared == nullptr || info == nullptr ||
        info->channelBuffers == nullptr || firstTick == nullptr || tickCount == nullptr)
        return;
    const int32_t t0 = *firstTick, n = *tickCount;
    if (t0 < 0 || n <= 0 || t0 + n > 4)
        return;
    auto& voice = *reinterpret_cast<VoiceState*>(record->state);
    voice.heldStamp = 0;
    const auto& s = *reinterpret_cast<const SharedState*>(record->shared);
    const int32_t renderer = s.i(kRend);
    const bool doubled = renderer == 2;
    // Pan and volume are read at the last tick of the call, because the gain ramp is meant to
    // arrive there; pitch and phase are read tick by tick.
    const int32_t last = t0 + n - 1;

    const float pan = std::clamp(
        s.f(kPanDt) * 0.01f * modValue(info, s.i(kPanSc), last) + s.f(kPan) * 0.005f + 0.5f, 0.0f, 1.0f);
    const float volume =
        std::clamp(s.f(kVolDt) * 0.01f * modValue(info, s.i(kVolSc), last) + s.f(kVol) * 0.01f, 0.0f, 2.0f);
    // Square roots keep the summed power constant across the pan range: the centre, 0.5, gives
    // about 0.707 per side, and hard left gives 1 and 0.
    const float targetL = std::sqrt(1.0f - pan) * volume, targetR = std::sqrt(pan) * volume;

    const bool noteStart = voice.newNote != 0;
    float gainL, gainR, stepL = 0.0f, stepR = 0.0f;
    float zoneGain = voice.zoneGain;
    // A new note starts at its target gain. The zone gain is looked up only here, so it holds for
    // the whole note. Otherwise the gain ramps from the last call's target: 0.5 to 0.7 over 4
    // ticks is 0.2 / 64 = 0.003125 a sample.
    if (noteStart) {
        gainL = targetL;
        gainR = targetR;
        zoneGain = keyVelZoneGain(s.keyVelZones, info->voiceKey, info->voiceVelocity);
    } else {
        gainL = voice.previousLeft[0];
        gainR = voice.previousRight[0];
        stepL = (targetL - gainL) / static_cast<float>(16 * n);
        stepR = (targetR - gainR) / static_cast<float>(16 * n);
    }
    gainL *= zoneGain;
    gainR *= zoneGain;
    stepL *= zoneGain;
    stepR *= zoneGain;
    // Renderer 2 makes 32 samples a tick instead of 16, so half the step reaches the same target.
    if (doubled) {
        stepL *= 0.5f;
        stepR *= 0.5f;
    }
    float* outL = info->channelBuffers + AM_HostInfo::kBusFrames * record->outputChannel;
    float* outR = outL + AM_HostInfo::kBusFrames;
    const float* inL = info->channelBuffers + AM_HostInfo::kBusFrames * record->inputChannel;
    const float* inR = inL + AM_HostInfo::kBusFrames;
    // A fade to silence still passes this test, since one step is at most a sixteenth of the gain
    // it lowers. On the silent path the input is only passed on, and not even that if both
    // channels are the same. newNote and the phase are left alone, so a note that begins silent
    // gets its start when the gain first opens.
    if (gainL + gainR + stepL + stepR <= 0.0f) {
        if (record->outputChannel != record->inputChannel)
            for (int32_t i = 16 * t0; i < 16 * (t0 + n); ++i) {
                outL[i] = inL[i];
                outR[i] = inR[i];
            }
        return;
    }
    if (voice.waveTable == nullptr) {
        static AM_LogLimiter missingLog;
        AM_STD::logLimited(missingLog, "myData->WaveTables is NULL");
        return;
    }
    uint32_t phase = voice.phaseA[0] & kPhaseMask;
    int32_t previousOffset = voice.previousOffset;
    settleMorphWeight(voice);
    if (noteStart) {
        // A cycle spans 2^27 phase steps here, so this is a quarter cycle: 0x2000000 >> 16 = table
        // index 512. Without the switch the phase runs on from the previous note.
        if (s.i(kRePhs) != 0)
            phase = 0x2000000u;
        previousOffset = 0;
        voice.morphWeight = 0.0f;
        voice.morphSlope = 0.0f;
        // The first tick's decrement then falls below 1, which forces a build before the new note
        // reads its table.
        voice.countdown = 0;
        voice.zoneGain = zoneGain;
    }
    // Each pass outputs the value looked up by the pass before, so one value has to be carried
    // from call to call. Dropping it would leave a wrong sample at every call boundary.
    float h = voice.lastWave[0];
    float morphWeight = voice.morphWeight, morphSlope = voice.morphSlope;
    const float period = info->samplePeriod > 0.0f ? info->samplePeriod : 1.0f / 44100.0f;
    const int32_t samplesPerTick = doubled ? 32 : 16;
    if (doubled) {
        outL = voice.mode2Left;
        outR = voice.mode2Right;
        inL = voice.mode2Left;
        inR = voice.mode2Right;
    }
    bool firstBuildOfNote = noteStart;
    for (int32_t tick = t0; tick <= last; ++tick) {
        // Base note plus modulation, in semitones. The base is 12 lower for renderer 2, which
        // halves the increment to match its doubled sample count. Full vibrato depth is 100 x
        // 0.005 = 0.5 semitone and Detune is in hundredths.
        const float m = s.f(kTune) + (doubled ? 64.0f : 76.0f) +
                        s.f(kKeyScl) * 0.64f * modValue(info, s.i(kKeySrc), tick) +
                        s.f(kTMDpt) * modValue(info, s.i(kTMSrc), tick) +
                        s.f(kVtoD) * 0.005f * modValue(info, s.i(kVtoS), tick) + s.f(kDtun) * 0.01f;
        const uint32_t f = fractionOf(noteToHz(m), period);
        float o = s.f(kPhsMDpt) * 0.01f * modValue(info, s.i(kPhsMSrc), tick) + s.f(kPhse) * 0.005f;
        // Limits o to 0.001..0.999 without branches: 0.25 stays 0.25, while 0 gives (0.001 + 1 -
        // 0.999) / 2 = 0.001. A non-finite value becomes half a cycle, as it could not be
        // converted to an integer below.
        o = std::isfinite(o) ? (std::fabs(o - 0.001f) + 1.0f - std::fabs(o - 0.999f)) / 2.0f : 0.5f;
        const int32_t offset = static_cast<int32_t>(o * 8388608.0f);
        const int32_t d = offset - previousOffset;
        previousOffset = offset;
        // The increment and the offset are 23-bit fractions of a cycle and the phase has 27 bits,
        // hence the factor 16. The offset's change is worth 16 x d in phase units; adding d per
        // sample spreads it over a 16-sample tick, so phase modulation glides. A negative d works
        // through unsigned wrap-around.
        uint32_t step = 16u * f + static_cast<uint32_t>(d);
        if (--voice.countdown < 1) {
            buildWave(record, tick, m, f, info);
            // On a note's first tick the phase offset is applied at once and taken out of the
            // step, so the note begins at its set phase instead of sliding to it.
            if (firstBuildOfNote) {
                phase = (phase + 16u * static_cast<uint32_t>(d)) & kPhaseMask;
                step = 16u * f;
                firstBuildOfNote = false;
            }
            // The build may have stored a new wave and started a new fade in the voice, so the
            // local copies taken before the loop are out of date.
            morphWeight = voice.morphWeight;
            morphSlope = voice.morphSlope;
        }
        const float* table = voice.waveTable;
        // The bus is indexed by the tick's place in the block, the renderer 2 buffers from the
        // first tick of this call.
        const int32_t base = doubled ? samplesPerTick * (tick - t0) : AM_HostInfo::kTickFrames * tick;
        for (int32_t i = 0; i < samplesPerTick; ++i) {
            phase = (phase + step) & kPhaseMask;
            const int32_t at = base + i;
            outL[at] = inL[at] + gainL * h;
            outR[at] = inR[at] + gainR * h;
            gainL += stepL;
            gainR += stepR;
            morphWeight += morphSlope;
            // The top 11 bits pick the table entry and the next 6 the weight to its neighbour:
            // phase 0x2008000 gives k = 512 and w = 32/64 = 0.5.
            const uint32_t k = (phase >> 16) & 2047u;
            const float w = static_cast<float>((phase >> 10) & 63u) * (1.0f / 64.0f);
            // The table interleaves wave values (even) with differences to the previous wave
            // (odd). At k = 2047 the lookup reads floats 4096 and 4097, so the table must hold one
            // more pair after its 2048, or the end of each cycle would interpolate towards
            // unrelated data.
            const float* a = table + 2 * k;
            h = (a[0] + w * (a[2] - a[0])) + morphWeight * (a[1] + w * (a[3] - a[1]));
        }
    }
    // Stored without the zone gain, which the next call multiplies in again; storing the product
    // would apply it twice.
    voice.previousLeft[0] = targetL;
    voice.previousRight[0] = targetR;
    voice.phaseA[0] = phase;
    voice.previousOffset = previousOffset;
    voice.morphWeight = morphWeight;
    voice.morphSlope = morphSlope;
    voice.lastWave[0] = h;
    // Cleared only after a complete render, so the note start stays pending through the early
    // returns above.
    voice.newNote = 0;
}
