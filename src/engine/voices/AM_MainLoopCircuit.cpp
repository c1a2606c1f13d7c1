/*
 * Renders the tree one sub-block at a time: pending switches are applied, the controllers move
 * towards their targets, the matrix is applied, the listed modules run in order and the matrix is
 * undone. After each module, the last control value of its sources is copied to the per-block
 * values. Controller events only set targets, which the next block's smoothing picks up from the
 * per-voice record. The modules come from the published run list, from the compact list, or from
 * steps prepared out of the compact list. A randomize request runs at once, or waits in a flag for
 * the timer when it comes from the real-time thread.
 */
#include "engine/voices/AM_MainLoopCircuit.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "engine/manager/AM_HostInfo.h"
#include "foundation/AM_Log.h"

namespace {

// Adds 15 and clears the low four bits: 33 becomes 48, while 32 stays 32.
int32_t roundUp16(int32_t bytes) { return (bytes + 15) & ~15; }

// The table is built on the first call and lives as long as the program, so pointers into it stay
// valid. Its order is the index order that getParameterPointer and parameterChanged rely on: 0
// Output, 1 Random, 2 Randomize.
const ParamInfo* ownInfos() {
    static const std::array<ParamInfo, AM_MainLoopCircuit::kOwnParameters> infos = [] {
        ParamInfo output("CcOp", "Output", AM_ParamType::kContinuous, 0.0f, 200.0f, 100.0f, "");
        output.flags = 0x7;
        ParamInfo amount("RnDm", "Random", AM_ParamType::kContinuous, 0.0f, 100.0f, 10.0f, "");
        amount.flags = 0x403;
        ParamInfo request("RnDmB", "Randomize", AM_ParamType::kStepped, 0.0f, 1.0f, 0.0f, "");
        request.flags = 0x2480;
        return std::array<ParamInfo, AM_MainLoopCircuit::kOwnParameters>{output, amount, request};
    }();
    return infos.data();
}

struct SourceRow {
    const char* name;
    uint32_t flags;
};
constexpr SourceRow kSources[AM_MainLoopCircuit::kControllers] = {
    {"ModWhl", 0x60002}, {"PitchW", 0x50003}, {"CtrlA", 0x70002}, {"CtrlB", 0x70002}};

}  // namespace

AM_MainLoopCircuit::AM_MainLoopCircuit(AM_AudioMan* owner, int32_t channels)
    : AM_CircuitObject(owner, "main: Main Output", channels, 0) {
    categoryMask_ |= AM_Kind::kAudioCircuit | AM_Kind::kMidiChain;
    // The own parameters come first and the base class's follow, which is why the methods below
    // subtract kOwnParameters before they pass an index on.
    parameterCount_ += kOwnParameters;
    modulatorCount_ = kControllers;
    valueSlotCount_ = kControllers;
}

int32_t AM_MainLoopCircuit::getSharedStateSize() {
    // Only the base part is rounded, so the record starts at a multiple of 16 in the slice: a base
    // of 100 bytes gives 112 + 32 = 144.
    return roundUp16(AM_CircuitObject::getSharedStateSize()) + static_cast<int32_t>(sizeof(LoopRecord));
}

void AM_MainLoopCircuit::stateReady(AM_HostInfo* hostInfo) {
    AM_CircuitObject::stateReady(hostInfo);
    // Steps hold plain pointers to records, so they must not outlive a new layout of those
    // records.
    stepCount_ = kNoSteps;
    static_assert(sizeof(VoiceState) + sizeof(ControllerRecord) <= 120);
    if (voiceState_ != nullptr)
        reinterpret_cast<VoiceState*>(voiceState_)->after = reinterpret_cast<uint8_t*>(controllers());
    // The whole record starts afresh with each new state. The first source index has to be fetched
    // again here, because the smoothing takes its rows from this copy and does not ask the tree.
    if (LoopRecord* r = loopRecord()) {
        *r = LoopRecord{};
        r->randomAmount = ownInfos()[1].defaultValue;
        r->firstSourceIndex = getFirstModulator();
    }
}

const ParamInfo* AM_MainLoopCircuit::getParameterInfo(int32_t index) {
    if (index >= 0 && index < kOwnParameters)
        return &ownInfos()[index];
    // Index 5 becomes the base class's index 2. A negative index comes here too and stays negative
    // (-1 becomes -4).
    return AM_CircuitObject::getParameterInfo(index - kOwnParameters);
}

int32_t AM_MainLoopCircuit::getValueStrings(int32_t index, const AM_ValueName** names) {
    if (index >= 0 && index < kOwnParameters) {
        // Own parameters have no named values; the pointer is cleared so that the caller is not
        // left with an old table.
        if (names != nullptr)
            *names = nullptr;
        return 0;
    }
    return AM_CircuitObject::getValueStrings(index - kOwnParameters, names);
}

void* AM_MainLoopCircuit::getParameterPointer(int32_t index) {
    switch (index) {
    case 0:
        // The level is a member, so its cell exists without any state memory; the two cells below
        // are null until the shared record is there.
        return &outputLevel_;
    case 1:
        return loopRecord() != nullptr ? &loopRecord()->randomAmount : nullptr;
    case 2:
        return loopRecord() != nullptr ? &loopRecord()->randomizeRequest : nullptr;
    default:
        return index < 0 ? nullptr : AM_CircuitObject::getParameterPointer(index - kOwnParameters);
    }
}

void AM_MainLoopCircuit::parameterChanged(int32_t* index, float* value, float* sampleRate) {
    if (index == nullptr)
        return;
    if (*index >= kOwnParameters) {
        // The index is shifted in a local copy, since the base class takes a pointer and the
        // caller's own index must stay as it was.
        int32_t shifted = *index - kOwnParameters;
        AM_CircuitObject::parameterChanged(&shifted, value, sampleRate);
        return;
    }
    // Output and Random need no action here: their cells are read when the value is wanted.
    if (*index != 2)
        return;
    LoopRecord* r = loopRecord();
    // Without a passed value the stored request decides, and without a record the answer is 0,
    // which means no randomize.
    const float request = value != nullptr ? *value : (r != nullptr ? static_cast<float>(r->randomizeRequest) : 0.0f);
    if (request == 0.0f)
        return;
    // The flag holds one bit, so several requests before the next timer call end in a single
    // randomize.
    if (AM_STD::onRealTimeThread()) {
        randomizePending_.store(true, std::memory_order_release);
        return;
    }
    AM_STD::logString("randomizing...");
    randomizeTree(r != nullptr ? r->randomAmount : ownInfos()[1].defaultValue);
}

void AM_MainLoopCircuit::serviceTimer() {
    AM_CircuitObject::serviceTimer();
    // Reading and clearing are one operation: a request that arrives while the tree is being
    // randomized sets the flag again and is served by the next timer call.
    if (!randomizePending_.exchange(false, std::memory_order_acq_rel))
        return;
    // The render owns the tree: the new values reach it as posted changes, applied with its
    // next block. The amount is a value the render's smoothing writes.
    LoopRecord* r = loopRecord();
    const float amount = r != nullptr ? std::atomic_ref<float>(r->randomAmount).load(std::memory_order_relaxed)
                                      : ownInfos()[1].defaultValue;
    AM_STD::logString("randomizing...");
    randomizeTree(amount, true);
}

void AM_MainLoopCircuit::getModSourceName(int32_t source, ModSourceName* out) {
    if (out == nullptr)
        return;
    out->count = 1;
    if (source >= 0 && source < kControllers) {
        out->setName(kSources[source].name);
        out->flags = kSources[source].flags;
        return;
    }
    // Sources past the four controllers get the short name and their number, such as "name 5", cut
    // to 47 characters if longer.
    char text[48];
    std::snprintf(text, sizeof(text), "%s %d", getShortName(), static_cast<int>(source));
    out->setName(text);
    out->flags = 0xa0000;
}

// The index chosen here is the position in kSources and also the offset from the first source row,
// so type 2 sets index 1, PitchW. The event only moves the target; the row changes in the next
// block.
void AM_MainLoopCircuit::processEvent(int32_t type, int32_t, float, float value, int32_t) {
    int32_t i;
    switch (type) {
    case 3: i = 0; break;
    case 2: i = 1; break;
    case 16: i = 2; break;
    case 17: i = 3; break;
    default: return;
    }
    ControllerRecord* c = controllers();
    // A NaN or infinite target would pass through the ramp into the current value, and later
    // finite targets could not bring it back by differences.
    if (c == nullptr || !std::isfinite(value))
        return;
    c->target[i] = value;
    // The curved mode keeps the steeper of the old and new slopes, so a slope left from the
    // previous target could carry the value the wrong way.
    c->slope[i] = 0.0f;
}

AM_ProcessCallback AM_MainLoopCircuit::getProcessCallback(AM_HostInfo*) { return &mainLoopRoutine; }

// A plain function as the callback type requires; it finds the object again through the record.
void AM_MainLoopCircuit::mainLoopRoutine(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                         AM_HostInfo* hostInfo) {
    static_cast<AM_MainLoopCircuit*>(record->module)->runBlock(*firstTick, *tickCount, record, hostInfo);
}

void AM_MainLoopCircuit::notifyModMatrices(AM_ModuleRecord* ownRecord, int32_t value) {
    AM_CircuitObject::notifyModMatrices(ownRecord, value);
    stepCount_ = kNoSteps;
    // The release store pairs with the acquire load in runBlock: a block that sees true also sees
    // the list built by the base class call above.
    compactBuilt_.store(true, std::memory_order_release);
}

// Moves each controller towards its target over 4 * q values and stores the last one for the
// block. From 0 to 1 with q = 1, mode 0 writes 0.25, 0.5, 0.75, 1. Mode 1 covers 30 percent of the
// remaining distance per block, ending at 0.3, then 0.51. Other modes use a slope that depends on
// the distance.
void AM_MainLoopCircuit::smoothControllers(int32_t p, int32_t q, AM_HostInfo* h) {
    ControllerRecord* c = controllers();
    LoopRecord* r = loopRecord();
    if (c == nullptr || r == nullptr || h == nullptr)
        return;
    const int32_t n = 4 * q;
    const int32_t mode = h->midiSmoothing;
    const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
    float* const values = h->modulationValues;
    // The controller's section of its row, when the row exists.
    auto sectionOf = [values, rows, p](int32_t source) -> float* {
        // Row 0 is left alone, as in runBlock, where sources start at 1. With p = 2 the section
        // begins 8 values into the row.
        if (values != nullptr && source > 0 && source < rows)
            return values + AM_HostInfo::kControlValuesPerRow * source + 4 * p;
        return nullptr;
    };
    // n (a multiple of 4) copies of v; one tick (4 values) is the usual length.
    auto fill = [n](float* row, float v) {
        const __m128 x = _mm_set1_ps(v);
        if (n == 4) {
            _mm_storeu_ps(row, x);
            return;
        }
        for (int32_t k = 0; k < n; k += 4)
            _mm_storeu_ps(row + k, x);
    };

    // Every controller at (or within a snap of) its target: each section holds the target and
    // the slopes are zero, as the general step below leaves them.
    const __m128 targets = _mm_loadu_ps(c->target);
    const __m128 distance = _mm_sub_ps(targets, _mm_loadu_ps(c->current));
    // Clearing the sign bit gives the absolute value in all four lanes.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), distance);
    const __m128 settled = _mm_or_ps(_mm_cmpeq_ps(distance, _mm_setzero_ps()), _mm_cmplt_ps(magnitude, _mm_set1_ps(kSnap)));
    // All four lanes must be settled; a single moving controller sends all of them through the
    // general loop.
    if (_mm_movemask_ps(settled) == 0xf) {
        _mm_storeu_ps(c->current, targets);
        _mm_storeu_ps(c->slope, _mm_setzero_ps());
        const int32_t first = r->firstSourceIndex;
        // The usual tree: each of the four sources has a row and a per-block value, so the
        // checks below hold for all of them at once.
        static_assert(kControllers == 4, "the row values are stored as one vector");
        // With first = 1 the four sources are 1 to 4, so at least 5 rows are needed; the second
        // bound covers the four-value store into rowValues.
        if (values != nullptr && first > 0 && first + kControllers <= rows &&
            first + kControllers <= AM_HostInfo::kRowValueCount) {
            float* row = values + AM_HostInfo::kControlValuesPerRow * first + 4 * p;
            // Each target from the vector of them, for every tick of its section.
            const __m128 each[kControllers] = {
                _mm_shuffle_ps(targets, targets, _MM_SHUFFLE(0, 0, 0, 0)),
                _mm_shuffle_ps(targets, targets, _MM_SHUFFLE(1, 1, 1, 1)),
                _mm_shuffle_ps(targets, targets, _MM_SHUFFLE(2, 2, 2, 2)),
                _mm_shuffle_ps(targets, targets, _MM_SHUFFLE(3, 3, 3, 3))};
            for (int32_t k = 0; k < n; k += 4)
                for (int32_t i = 0; i < kControllers; ++i)
                    _mm_storeu_ps(row + AM_HostInfo::kControlValuesPerRow * i + k, each[i]);
            _mm_storeu_ps(h->rowValues + first, targets);
            return;
        }
        // Here each source is checked separately. Source 0 has no section to fill but still gets
        // its per-block value.
        for (int32_t i = 0; i < kControllers; ++i) {
            const float T = c->target[i];
            const int32_t source = first + i;
            if (float* row = sectionOf(source))
                fill(row, T);
            if (source >= 0 && source < AM_HostInfo::kRowValueCount)
                h->rowValues[source] = T;
        }
        return;
    }

    for (int32_t i = 0; i < kControllers; ++i) {
        const float T = c->target[i];
        float C = c->current[i];
        float S = c->slope[i];
        const float D = T - C;
        bool fillTarget = false;
        if (D == 0.0f || std::fabs(D) < kSnap) {
            C = T;
            S = 0.0f;
        } else if (mode == 0) {
            S = D / static_cast<float>(n);
        } else if (mode == 1) {
            S = 0.3f * D / static_cast<float>(n);
        } else {
            // The slope grows with the distance: D = 0.05 gives half 0.5 and a slope of 2.4 *
            // samplePeriod, D = 0.55 gives half 0.25 and 105.6 * samplePeriod.
            const float half = (1.05f - std::fabs(D)) * 0.5f;
            const float denominator = half * half;
            // At a distance of exactly 1.05 the ramp would be infinitely steep: jump instead.
            if (!(denominator > 1e-12f)) {
                fillTarget = true;
            } else {
                const float B = D * 12.0f * h->samplePeriod / denominator;
                // The distance shrinks as the value moves, and B with it. Keeping the steeper
                // slope stops the ramp from slowing down near its target.
                if (std::fabs(B) > std::fabs(S))
                    S = B;
                const float end = C + S * static_cast<float>(n);
                // A ramp that would pass the target is replaced by the target for the whole block:
                // from 0.9 to 1 with slope 0.05 and n = 4 the end would be 1.1.
                if ((D > 0.0f && end > T) || (D < 0.0f && end < T))
                    fillTarget = true;
            }
            if (fillTarget) {
                C = T;
                S = 0.0f;
            }
        }

        const int32_t source = r->firstSourceIndex + i;
        float* row = sectionOf(source);
        if (S != 0.0f) {
            const float start = C;
            for (int32_t k = 1; k <= n; ++k) {
                // Counted from the start value each time, so rounding errors do not add up along
                // the block.
                C = start + static_cast<float>(k) * S;
                if (row != nullptr)
                    row[k - 1] = C;
            }
            // Landing exactly on the target lets the next block take the settled path.
            if (std::fabs(T - C) < kSnap) {
                C = T;
                S = 0.0f;
            }
        } else if (row != nullptr) {
            fill(row, C);
        }
        c->current[i] = C;
        c->slope[i] = S;
        if (source >= 0 && source < AM_HostInfo::kRowValueCount)
            h->rowValues[source] = C;
    }
}

// One entry of the run list on its record: the record takes the entry's routine and channels,
// then the module runs in full, crossfades, or runs its routine where it is enabled.
inline __attribute__((always_inline)) void AM_MainLoopCircuit::runEntry(AM_ModuleRecord* record,
                                                                         AM_ProcessCallback callback,
                                                                         uint8_t inputChannel, uint8_t outputChannel,
                                                                         uint8_t flagByte, bool fullRun, int32_t p,
                                                                         int32_t q, AM_HostInfo* h) {
    // The record must be filled before the run, since the routine is called through it and
    // receives it as its argument.
    record->callback = callback;
    record->inputChannel = inputChannel;
    record->outputChannel = outputChannel;
    record->flagByte = flagByte;
    // The routines take pointers; fresh copies keep a change made by one of them away from the
    // next entry.
    int32_t pp = p, qq = q;
    // Fading is tested before the enabled flag, so a module already switched off still runs its
    // crossfade.
    if (fullRun)
        runModule(&pp, &qq, record, h);
    else if (std::atomic_ref<uint8_t>(record->fading).load(std::memory_order_relaxed) != 0)
        runCrossfade(&pp, &qq, record, h);
    else if ((std::atomic_ref<int32_t>(record->flags).load(std::memory_order_relaxed) &
              AM_ModuleRecord::kEnabled) != 0 &&
             record->callback != nullptr)
        record->callback(&pp, &qq, record, h);
}

void AM_MainLoopCircuit::runBlock(int32_t p, int32_t q, AM_ModuleRecord* ownRecord, AM_HostInfo* h) {
    if (auto* voice = reinterpret_cast<VoiceState*>(voiceState_)) {
        voice->tickCount = q;
        voice->firstTick = p;
    }
    applyPendingSwitches(h);
    smoothControllers(p, q, h);
    // Follows the smoothing, so this block's controller values are already in their rows. Each way
    // out of this method has to pass through matrixUndo.
    matrixApply(p, q, h);
    Header* header = this->header();
    // The root's blocks are rendered one at a time.
    const RunList* list = blockRunList();
    if (list != nullptr && header != nullptr && h != nullptr) {
        // The compact list serves the run list it was made from; a newer one runs in full until
        // the next notifyModMatrices.
        const CompactList& c = compactList();
        const bool compact = compactBuilt_.load(std::memory_order_acquire) && c.generation == list->generation;
        const int32_t count = compact ? c.count : list->count;
        // The last control value of the sub-block: p = 2 and q = 1 give 11, the fourth value of
        // tick 2.
        const int32_t last = 4 * (p + q) - 1;
        const int32_t rows = h->modulationRowCount > 0 ? h->modulationRowCount : h->modulatorCount;
        // The records take the entries' routines and the modules run on them.
        noteRecordChange();
        const uint8_t flagByte = ownRecord != nullptr ? ownRecord->flagByte : 0;
        if (compact && keepSteps_) {
            // An unfit result is -2, not kNoSteps, so it is remembered and the steps are not made
            // again in every block; the loop below runs instead.
            if (stepCount_ == kNoSteps || stepsRecords_ != header->records || stepsRows_ != rows ||
                stepsRefreshes_ != routineRefreshes())
                makeSteps(*list, c, *header, rows);
            if (stepCount_ >= 0) {
                runSteps(p, q, flagByte, h);
                matrixUndo(h);
                return;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            const auto k = static_cast<size_t>(i);
            // The compact list names the entry it was made from (the list is the same one).
            const RunEntry& e = list->entries[compact ? c.entries[k] : k];
            const int32_t position = compact ? c.positions[k] : e.position;
            const bool fullRun = !compact || c.fullRun[k] != 0;
            // A position outside the records ends the list: the entries after it do not run
            // either.
            if (position < 0 || position >= header->moduleCount)
                break;
            AM_ModuleRecord* record = &header->records[position];
            runEntry(record, e.callback, e.inputChannel, e.outputChannel, flagByte, fullRun, p, q, h);

            AM_AudioObject* module = record->module;
            const float* values = h->modulationValues;
            if (module == nullptr || values == nullptr)
                continue;
            // The module's sources that have rows: their last control value of the sub-block.
            const int32_t first = module->getFirstModulator();
            // With first = 0, three sources and 10 rows, sources 1 and 2 are read; a negative
            // count is taken as 0.
            const int32_t from = std::max(first, 1);
            const int32_t to = std::min(first + std::max(module->getModulatorCount(), 0), rows);
            for (int32_t source = from; source < to; ++source) {
                float v = values[AM_HostInfo::kControlValuesPerRow * source + last];
                // The marker means that this place in the row was not written; 0 replaces it so
                // that it does not reach the per-block values as a modulation amount.
                if (v == AM_HostInfo::kUnwrittenRow) {
                    if (takeAlertBudget())
                        AM_STD::log("ALERT! ModSource value <-> buffer section mismatch %s %d", module->getName(),
                                    source);
                    v = 0.0f;
                }
                if (source < AM_HostInfo::kRowValueCount)
                    h->rowValues[source] = v;
            }
        }
    }
    matrixUndo(h);
}

// Resolves the compact list once into records and source ranges, so later blocks need not ask each
// module again. The keys stored first are those runBlock compares to decide whether the steps
// still apply.
void AM_MainLoopCircuit::makeSteps(const RunList& list, const CompactList& c, const Header& header, int32_t rows) {
    stepsRecords_ = header.records;
    stepsRefreshes_ = routineRefreshes();
    stepsRows_ = rows;
    int32_t count = 0;
    bool fit = true;
    for (int32_t i = 0; i < c.count; ++i) {
        const auto k = static_cast<size_t>(i);
        const RunEntry& e = list.entries[c.entries[k]];
        const int32_t position = c.positions[k];
        // Stops where runBlock's own loop would stop, so both ways run the same entries.
        if (position < 0 || position >= header.moduleCount)
            break;
        Step& step = steps_[k];
        step.record = &header.records[position];
        step.callback = e.callback;
        step.inputChannel = e.inputChannel;
        step.outputChannel = e.outputChannel;
        step.fullRun = c.fullRun[k] != 0;
        step.firstSource = step.endSource = 0;
        if (const AM_AudioObject* module = step.record->module) {
            const int32_t first = module->getFirstModulator();
            step.firstSource = std::max(first, 1);
            // The end is never below the start: a module without sources at first = 0 gets 1 to 1,
            // an empty range.
            step.endSource = std::max(std::min(first + std::max(module->getModulatorCount(), 0), rows), step.firstSource);
            // One source past the per-block values makes the whole set unfit, because runSteps
            // stores without checking that bound.
            fit = fit && step.endSource <= AM_HostInfo::kRowValueCount;
        }
        ++count;
    }
    stepCount_ = fit ? count : kStepsUnfit;
}

// The loop of runBlock over steps made before: the same stores, runs and source values.
void AM_MainLoopCircuit::runSteps(int32_t p, int32_t q, uint8_t flagByte, AM_HostInfo* h) {
    const int32_t last = 4 * (p + q) - 1;
    for (int32_t i = 0; i < stepCount_; ++i) {
        const Step& step = steps_[static_cast<size_t>(i)];
        AM_ModuleRecord* record = step.record;
        runEntry(record, step.callback, step.inputChannel, step.outputChannel, flagByte, step.fullRun, p, q, h);

        const float* values = h->modulationValues;
        // The module has already run; without rows only the copying of its source values is
        // skipped.
        if (values == nullptr)
            continue;
        // The place within the row is the same for all sources, so it is added once and the loop
        // only steps from row to row.
        const float* from = values + last;
        for (int32_t source = step.firstSource; source < step.endSource; ++source) {
            float v = from[AM_HostInfo::kControlValuesPerRow * source];
            if (v == AM_HostInfo::kUnwrittenRow) {
                if (takeAlertBudget())
                    AM_STD::log("ALERT! ModSource value <-> buffer section mismatch %s %d", record->module->getName(),
                                source);
                v = 0.0f;
            }
            h->rowValues[source] = v;
        }
    }
}
