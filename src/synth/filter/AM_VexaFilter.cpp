/*
 * Binds the multimode filter to its host: it publishes the parameters, picks the render routine
 * and turns the host's buffers into kernel calls. getProcessCallback reads the type from the
 * shared slice, lets AM_FilterTypes choose a routine and returns a render() instance, which fills
 * an AM_FilterCall and runs the kernel on it. For one legacy routine getVoiceGroupCallback also
 * offers a form that renders up to four voice lanes in one call. Object and render code meet in
 * two blocks: the shared slice, which holds the parameters, and one FilterVoiceState per voice,
 * where reset requests are left. A patch version that crosses the current-set boundary makes the
 * object ask its circuit to refresh the callbacks.
 */
#include "synth/filter/AM_VexaFilter.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/manager/AM_HostInfo.h"
#include "engine/objects/AM_ModuleRecord.h"
#include "foundation/AM_STD.h"
#include "platform/AM_CpuFeatures.h"
#include "synth/AM_GateEvents.h"
#include "synth/filter/AM_FilterRoutines.h"

namespace {

using AM_FilterTypes::Routine;

// Shared-state word of each parameter: "KeySrc" and "KeyScl" sit in each other's order.
constexpr int32_t kParameterWord[AM_VexaFilter::kParameterCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};

// Finds the control values of one modulation source from firstTick on. Rows lie back to back, 16
// floats each with 4 per tick, so source 3 at tick 2 starts at float 16 * 3 + 4 * 2 = 56. Null
// means the source contributes nothing, which covers source 0, negative numbers, a number past the
// last row and a host without values.
const float* sourceRow(const AM_HostInfo* h, int32_t source, int32_t firstTick) {
    // Source 0 is "none": it moves nothing, whatever its row holds.
    if (source <= 0 || h->modulationValues == nullptr)
        return nullptr;
    // The larger of the two counts is the bound, so a source is accepted when either count covers
    // it.
    const int32_t rows = std::max(h->modulationRowCount, h->modulatorCount);
    if (source >= rows)
        return nullptr;
    return h->modulationValues + AM_HostInfo::kControlValuesPerRow * source + 4 * firstTick;
}

// The kernel and level are template arguments, so each pairing is a plain function with the
// process callback's signature and needs no dispatch on the filter type while rendering. The work
// is only to translate host and record into an AM_FilterCall; the filtering itself is left to
// renderCall.
template <auto kKernel, int32_t kLevel>
void render(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* h) {
    const int32_t t = *firstTick;
    // The tick count is cut to what is left before kMaxTicks. A first tick at or past kMaxTicks
    // leaves n at zero or below, and the next test then returns without touching the output.
    const int32_t n = std::min(*tickCount, AM_FilterDSP::kMaxTicks - t);
    if (t < 0 || n <= 0 || record->state == nullptr || record->shared == nullptr || h->channelBuffers == nullptr)
        return;
    const auto* shared = reinterpret_cast<const FilterSharedState*>(record->shared);
    float* buses = h->channelBuffers;
    const int32_t offset = AM_FilterDSP::kTickFrames * t;
    AM_FilterCall c;
    c.voice = reinterpret_cast<FilterVoiceState*>(record->state);
    c.shared = shared;
    // A bus is kBusFrames floats long and the right channel is the bus right after the left. With
    // 64 frames a bus, input channel 2 reads left from float 128 and right from float 192, both
    // moved on by the frames of the ticks already rendered.
    c.inL = buses + AM_HostInfo::kBusFrames * record->inputChannel + offset;
    c.inR = c.inL + AM_HostInfo::kBusFrames;
    c.outL = buses + AM_HostInfo::kBusFrames * record->outputChannel + offset;
    c.outR = c.outL + AM_HostInfo::kBusFrames;
    // Tells the kernel that input and output are the same memory, so that writing a frame
    // overwrites the input of that frame.
    c.sameBuses = record->inputChannel == record->outputChannel;
    c.ticks = n;
    // The source numbers are read from the shared slice at every call, so a changed modulation
    // routing takes effect without a new callback.
    c.keyRow = sourceRow(h, shared->keySource, t);
    c.mod1Row = sourceRow(h, shared->source1, t);
    c.mod2Row = sourceRow(h, shared->source2, t);
    // A rate the host has not set yet would turn every coefficient into NaN.
    c.sampleRate = h->sampleRate > 0.0f ? h->sampleRate : 44100.0f;
    c.level = kLevel;
    AM_FilterDSP::renderCall(kKernel, c);
}

// The group routine of the SSE2 "LP Xcite" (both render levels run it) with the voice-group form
// of one instruction set: each lane's call as render() makes it, on the lane's buses and rows.
using XciteGroup = void (*)(const AM_FilterDSP::XciteVoiceCalls&, int32_t);
// Collects the lanes that can be rendered into one XciteVoiceCalls and runs the group kernel once.
// Unlike render(), buses and source rows come from the lane and not from the host info, which
// supplies only the sample rate here.
template <XciteGroup kVoices>
void renderXciteVoices(int32_t t, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
    const int32_t n = std::min(tickCount, AM_FilterDSP::kMaxTicks - t);
    if (t < 0 || n <= 0)
        return;
    const int32_t offset = AM_FilterDSP::kTickFrames * t;
    const float rate = h->sampleRate > 0.0f ? h->sampleRate : 44100.0f;
    AM_FilterDSP::XciteVoiceCalls calls;
    int32_t made = 0;
    // The first tick's point of a source's row, and of the buses' frames, as element offsets.
    const uint32_t rowOffset = 4u * static_cast<uint32_t>(t);
    const size_t busOffset = static_cast<size_t>(offset);
    for (int32_t i = 0; i < count && i < 4; ++i) {
        const AM_VoiceLane* const lane = lanes + i;
        const AM_ModuleRecord* record = lane->record;
        // A lane without state, shared slice or buses is left out and made does not advance, so
        // the usable calls stay packed from index 0. If lanes 0 and 2 are usable, they become
        // calls 0 and 1.
        if (record->state == nullptr || record->shared == nullptr || lane->buses == nullptr)
            continue;
        const auto* shared = reinterpret_cast<const FilterSharedState*>(record->shared);
        // Sources 1 to rowCount - 1 have a row (as unsigned, source - 1 below rowCount - 1).
        const float* const rows = lane->rows;
        const uint32_t rowsAbove = rows != nullptr ? static_cast<uint32_t>(std::max(lane->rowCount, 1) - 1) : 0u;
        auto row = [&](int32_t source) -> const float* {
            const uint32_t s = static_cast<uint32_t>(source);
            // With a rowCount of 5, rowsAbove is 4: source 4 gives 3 and passes, source 5 gives 4
            // and fails. Source 0 wraps round to the largest unsigned value and fails too, so one
            // compare covers none, negative and too large.
            return s - 1u < rowsAbove ? rows + (AM_HostInfo::kControlValuesPerRow * s + rowOffset) : nullptr;
        };
        const uint32_t input = record->inputChannel, output = record->outputChannel;
        float* const inL = lane->buses + (AM_HostInfo::kBusFrames * input + busOffset);
        float* const outL = lane->buses + (AM_HostInfo::kBusFrames * output + busOffset);
        calls.voice[made] = reinterpret_cast<FilterVoiceState*>(record->state);
        calls.shared[made] = shared;
        // Left and right of a call sit side by side: call k owns entries 2k and 2k + 1 of in and
        // out. The AVX2 form below has to store its pointers in the same order.
        calls.in[2 * made] = inL, calls.in[2 * made + 1] = inL + AM_HostInfo::kBusFrames;
        calls.out[2 * made] = outL, calls.out[2 * made + 1] = outL + AM_HostInfo::kBusFrames;
        calls.keyRow[made] = row(shared->keySource);
        calls.mod1Row[made] = row(shared->source1);
        calls.mod2Row[made] = row(shared->source2);
        calls.sampleRate[made] = rate;
        ++made;
    }
    if (made == 0)
        return;
    // made is at least 1 here because of the return above, so there is a last call to repeat.
    calls.repeatLast(made);
    calls.ticks = n;
    kVoices(calls, made);
}

// The AVX2 group routine: four lanes that all make their call (each with its state, shared slice
// and buses) have their three source rows worked out side by side, each row as row() above
// makes it; any other call takes the lane-by-lane form. kVoices: the AVX2 group of the chosen
// row reads (gathers or loads).
#pragma GCC push_options
#pragma GCC target("avx2")
template <XciteGroup kVoices>
void renderXciteVoicesAVX2(int32_t t, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count, const AM_HostInfo* h) {
    const int32_t n = std::min(tickCount, AM_FilterDSP::kMaxTicks - t);
    // The vector code below always reads four lanes, so a smaller group must leave before the
    // first load. The clamped n is not passed on; the lane-by-lane form works it out again from
    // tickCount.
    if (count != 4 || t < 0 || n <= 0)
        return renderXciteVoices<kVoices>(t, tickCount, lanes, count, h);
    // Each record's state and shared slice (the call's voice and shared state), and each lane's
    // buses and rows, two words a load; a null one of the first three takes the lane-by-lane form.
    static_assert(offsetof(AM_ModuleRecord, shared) == offsetof(AM_ModuleRecord, state) + 8);
    static_assert(offsetof(AM_VoiceLane, rows) == offsetof(AM_VoiceLane, buses) + 8);
    // After the loads slices[i] holds state in its low half and shared in its high half;
    // busesAndRows[i] holds buses low and rows high. The unpacklo and unpackhi steps further down
    // rely on that order.
    __m128i slices[4], busesAndRows[4];
    for (int32_t i = 0; i < 4; ++i) {
        slices[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&lanes[i].record->state));
        busesAndRows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&lanes[i].buses));
    }
    const __m128i zero = _mm_setzero_si128();
    // The low halves of the four pairs, which gives the buses pointers of lanes 0, 1, 2, 3 in
    // order.
    const __m256i buses01 = _mm256_setr_m128i(_mm_unpacklo_epi64(busesAndRows[0], busesAndRows[1]),
                                              _mm_unpacklo_epi64(busesAndRows[2], busesAndRows[3]));
    // Each compare tests state and shared of one lane together; the ORs fold the four lanes into
    // one mask in which any set bit means a null pointer somewhere.
    const __m128i missing =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi64(slices[0], zero), _mm_cmpeq_epi64(slices[1], zero)),
                     _mm_or_si128(_mm_cmpeq_epi64(slices[2], zero), _mm_cmpeq_epi64(slices[3], zero)));
    const __m256i missingBuses = _mm256_cmpeq_epi64(buses01, _mm256_setzero_si256());
    if (!_mm256_testz_si256(_mm256_or_si256(_mm256_castsi128_si256(missing), missingBuses),
                            _mm256_or_si256(_mm256_castsi128_si256(missing), missingBuses)))
        return renderXciteVoices<kVoices>(t, tickCount, lanes, count, h);
    const float rate = h->sampleRate > 0.0f ? h->sampleRate : 44100.0f;
    const size_t busOffset = static_cast<size_t>(AM_FilterDSP::kTickFrames * t);
    // The aligned stores below fault on an address that is not a multiple of their width, so the
    // alignment of calls must stay.
    alignas(32) AM_FilterDSP::XciteVoiceCalls calls;
    // The four states, then the four shared slices.
    const __m256i s01 = _mm256_setr_m128i(slices[0], slices[1]), s23 = _mm256_setr_m128i(slices[2], slices[3]);
    // unpackhi works within 128-bit halves and yields the shared pointers in the order 0, 2, 1, 3;
    // the permute swaps the middle two to get 0, 1, 2, 3. The states below take the same route
    // through unpacklo.
    const __m256i sharedSlices = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(s01, s23), _MM_SHUFFLE(3, 1, 2, 0));
    static_assert(offsetof(AM_FilterDSP::XciteVoiceCalls, shared) == offsetof(AM_FilterDSP::XciteVoiceCalls, voice) + 32);
    _mm256_store_si256(reinterpret_cast<__m256i*>(calls.voice),
                       _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(s01, s23), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(calls.shared), sharedSlices);
    // The lanes of one module's voices share one slice: its sources are read once.
    const bool oneShared =
        _mm256_movemask_epi8(_mm256_cmpeq_epi64(sharedSlices, _mm256_permute4x64_epi64(sharedSlices, 0))) == -1;
    const FilterSharedState* shared[4];
    for (int32_t i = 0; i < 4; ++i)
        shared[i] = reinterpret_cast<const FilterSharedState*>(_mm_extract_epi64(slices[i], 1));
    // Source s of a lane has a row when s - 1, as unsigned, is below rowsAbove: the lane's row
    // count less one, 0 where the lane has no rows. The unsigned compare is a signed one with
    // both sides' top bits flipped.
    const __m256i rows = _mm256_setr_m128i(_mm_unpackhi_epi64(busesAndRows[0], busesAndRows[1]),
                                           _mm_unpackhi_epi64(busesAndRows[2], busesAndRows[3]));
    const __m128i one = _mm_set1_epi32(1), top = _mm_set1_epi32(INT32_MIN);
    const __m128i rowCounts = _mm_setr_epi32(lanes[0].rowCount, lanes[1].rowCount, lanes[2].rowCount, lanes[3].rowCount);
    const __m256i noRows = _mm256_cmpeq_epi64(rows, _mm256_setzero_si256());
    // Narrows the four 64-bit masks to 32 bits by taking the even words 0, 2, 4 and 6, so that
    // they line up with the 32-bit row counts.
    const __m128i noRows32 =
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(noRows, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    // The count is raised to at least 1 before one is taken off, so 0 or a negative count ends as
    // 0 and no source passes. A count of 5 gives 4: source 4 compares as 4 > 3 and has a row,
    // source 5 as 4 > 4 and has none.
    const __m128i above = _mm_xor_si128(_mm_andnot_si128(noRows32, _mm_sub_epi32(_mm_max_epi32(rowCounts, one), one)), top);
    // Byte offset of the first tick inside a row: four floats per tick, so tick 2 starts at byte
    // 32.
    const __m128i rowBytes = _mm_set1_epi32(static_cast<int32_t>(sizeof(float) * 4u * static_cast<uint32_t>(t)));
    // sourcesOf(source): the four lanes' source numbers.
    const auto storeRows = [&](auto sourcesOf) __attribute__((always_inline)) {
        // Computes an address for all four lanes without branching, even where the source has no
        // row. Such an address is never read, since the mask at the end turns it into null.
        const auto rowsOf = [&](int32_t FilterSharedState::*source) {
            const __m128i s = sourcesOf(source);
            const __m128i has = _mm_cmpgt_epi32(above, _mm_xor_si128(_mm_sub_epi32(s, one), top));
            // The shift by 6 multiplies by the 64 bytes of a row, which the assertion below ties
            // to kControlValuesPerRow. Source 3 at tick 2 gives 192 + 32 = 224 bytes, the same
            // place as float 56.
            const __m128i bytes = _mm_add_epi32(_mm_slli_epi32(s, 6), rowBytes);
            static_assert(sizeof(float) * AM_HostInfo::kControlValuesPerRow == 64);
            const __m256i at = _mm256_add_epi64(rows, _mm256_cvtepu32_epi64(bytes));
            // Sign extension widens each 32-bit mask to a full pointer, all ones or all zeros, so
            // the AND keeps the address or leaves null.
            return _mm256_and_si256(at, _mm256_cvtepi32_epi64(has));
        };
        _mm256_store_si256(reinterpret_cast<__m256i*>(calls.keyRow), rowsOf(&FilterSharedState::keySource));
        _mm256_store_si256(reinterpret_cast<__m256i*>(calls.mod1Row), rowsOf(&FilterSharedState::source1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(calls.mod2Row), rowsOf(&FilterSharedState::source2));
    };
    // With one slice for all lanes a source number is read once and spread; otherwise each lane's
    // own slice is read. Both ways give rowsOf four numbers in lane order.
    if (oneShared)
        storeRows([&](int32_t FilterSharedState::*source) { return _mm_set1_epi32(shared[0]->*source); });
    else
        storeRows([&](int32_t FilterSharedState::*source) {
            return _mm_setr_epi32(shared[0]->*source, shared[1]->*source, shared[2]->*source, shared[3]->*source);
        });
    // The buses side by side: each lane's input and output channel (one 16-bit load), as byte
    // offsets of their first frame from the lane's buses, then left and right of each lane.
    {
        static_assert(offsetof(AM_ModuleRecord, outputChannel) == offsetof(AM_ModuleRecord, inputChannel) + 1);
        static_assert(sizeof(float) * AM_HostInfo::kBusFrames == 256);
        // Reads the two adjacent channel bytes at once; on this little-endian platform the input
        // channel lands in the low byte and the output channel in the high byte.
        const auto channels = [&](int32_t i) {
            uint16_t both;
            std::memcpy(&both, &lanes[i].record->inputChannel, sizeof both);
            return static_cast<int32_t>(both);
        };
        const __m128i both = _mm_setr_epi32(channels(0), channels(1), channels(2), channels(3));
        const __m128i frame = _mm_set1_epi32(static_cast<int32_t>(sizeof(float) * busOffset));
        // A bus is 256 bytes, so the input channel is shifted up by 8, while the output channel
        // already stands in the high byte and is in effect multiplied by 256. Channels 2 and 3
        // load as 0x0302 and give 512 and 768 bytes, before the frame offset is added.
        const __m128i inBytes = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(both, _mm_set1_epi32(0xff)), 8), frame);
        const __m128i outBytes = _mm_add_epi32(_mm_and_si128(both, _mm_set1_epi32(0xff00)), frame);
        const __m256i right = _mm256_set1_epi64x(sizeof(float) * AM_HostInfo::kBusFrames);
        // Writes eight pointers in the order the kernel expects. The unpacks give L0 R0 L2 R2 and
        // L1 R1 L3 R3; the two permutes regroup them as L0 R0 L1 R1 and L2 R2 L3 R3.
        const auto store = [&](__m128i bytes, void* to) {
            const __m256i left = _mm256_add_epi64(buses01, _mm256_cvtepu32_epi64(bytes));
            const __m256i lower = _mm256_unpacklo_epi64(left, _mm256_add_epi64(left, right));
            const __m256i upper = _mm256_unpackhi_epi64(left, _mm256_add_epi64(left, right));
            auto* const at = static_cast<__m256i*>(to);
            _mm256_store_si256(at, _mm256_permute2x128_si256(lower, upper, 0x20));
            _mm256_store_si256(at + 1, _mm256_permute2x128_si256(lower, upper, 0x31));
        };
        store(inBytes, calls.in);
        store(outBytes, calls.out);
    }
    _mm_store_ps(calls.sampleRate, _mm_set1_ps(rate));
    calls.ticks = n;
    // All four calls are filled at this point, so no repeatLast is needed as in the lane-by-lane
    // form.
    kVoices(calls, 4);
}
#pragma GCC pop_options

// Builds the two callbacks of a routine: entry 0 runs at level 1, entry 1 at level 3. Where both
// kernels are the same the entries are still separate instances of render(), because the level
// differs, so code that recognises a routine by its callback has to compare with both.
template <auto kScalar, auto kSSE2>
constexpr std::array<AM_ProcessCallback, 2> pair() {
    return {&render<kScalar, 1>, &render<kSSE2, 3>};
}

std::array<AM_ProcessCallback, 2> callbacksOf(Routine routine) {
    namespace D = AM_FilterDSP;
    switch (AM_FilterTypes::rendered(routine)) {
        case Routine::Allround: return pair<&D::allround, &D::allroundSSE2>();
        case Routine::LowPass12: return pair<&D::lowPass12, &D::lowPass12SSE2>();
        case Routine::RezBand: return pair<&D::rezBand, &D::rezBandSSE2>();
        case Routine::HighPass12: return pair<&D::highPass12, &D::highPass12SSE2>();
        case Routine::AllroundLegacy: return pair<&D::allroundLegacy, &D::allroundLegacy>();
        case Routine::RezBandLegacy: return pair<&D::rezBandLegacy, &D::rezBandLegacy>();
        case Routine::Decimate: return pair<&D::decimate, &D::decimate>();
        case Routine::XciteSSE2: return pair<&D::xciteSSE2, &D::xciteSSE2>();
        case Routine::QBandSSE2: return pair<&D::qBandSSE2, &D::qBandSSE2>();
        case Routine::HighPass24SSE2: return pair<&D::highPass24SSE2, &D::highPass24SSE2>();
        case Routine::NotchSSE2: return pair<&D::notchSSE2, &D::notchSSE2>();
        case Routine::Vintage: return pair<&D::vintage, &D::vintage>();
        case Routine::Vintage2: return pair<&D::vintage2, &D::vintage2>();
        case Routine::XciteLegacy: return pair<&D::xciteLegacy, &D::xciteLegacy>();
        case Routine::XciteLegacySSE2: return pair<&D::xciteLegacySSE2Checked, &D::xciteLegacySSE2Checked>();
        case Routine::AllroundLegacySSE2: return pair<&D::allroundLegacySSE2, &D::allroundLegacySSE2>();
        case Routine::MidDrive: return pair<&D::midDrive, &D::midDrive>();
        case Routine::OldDrive: return pair<&D::oldDrive, &D::oldDrive>();
        case Routine::Formant: return pair<&D::formant, &D::formant>();
        case Routine::VintageLegacy: return pair<&D::vintageLegacy, &D::vintageLegacy>();
        case Routine::Vintage2Legacy: return pair<&D::vintage2Legacy, &D::vintage2Legacy>();
        case Routine::LowPass12Legacy: return pair<&D::lowPass12Legacy, &D::lowPass12Legacy>();
        case Routine::HighPass12Legacy: return pair<&D::highPass12Legacy, &D::highPass12Legacy>();
        case Routine::LowPass6: return pair<&D::lowPass6, &D::lowPass6>();
        case Routine::QBandLegacy: return pair<&D::qBandLegacy, &D::qBandLegacy>();
        case Routine::HighPass24Legacy: return pair<&D::highPass24Legacy, &D::highPass24Legacy>();
        case Routine::NotchLegacy: return pair<&D::notchLegacy, &D::notchLegacy>();
        case Routine::Peaking: return pair<&D::peaking, &D::peaking>();
        case Routine::LowShelf: return pair<&D::lowShelf, &D::lowShelf>();
        case Routine::HighShelf: return pair<&D::highShelf, &D::highShelf>();
        case Routine::Phaser4: return pair<&D::phaser4, &D::phaser4>();
        case Routine::Phaser8: return pair<&D::phaser8, &D::phaser8>();
        default: return pair<&D::passThrough, &D::passThrough>();
    }
}

// Holds the parameter descriptions in index order. The row order is a contract: the same index
// selects the word in kParameterWord, and index 0 must stay "Typ" because getValueStrings answers
// for it.
struct ParameterTable {
    ParamInfo infos[AM_VexaFilter::kParameterCount];

    ParameterTable() {
        struct Row {
            const char *shortName, *longName;
            uint32_t type;
            float minValue, maxValue, defaultValue;
            uint32_t flags;
            const char* linked;  // depth parameter of a source selector
        };
        const Row rows[AM_VexaFilter::kParameterCount] = {
            {"Typ", "Type", 0, 0, 19, 0, 0x24, nullptr},
            {"Cut", "Cutoff", 1, 0, 150, 150, 0xF, nullptr},
            {"Res", "Resonance", 1, 0, 100, 0, 0xF, nullptr},
            {"Drv", "Drive", 1, 0, 100, 0, 0xF, nullptr},
            {"Gain", "Gain", 1, -24, 24, 0, 0xF, nullptr},
            {"FM1", "ModDepth1", 1, -150, 150, 0, 0xF, nullptr},
            {"FS1", "Modsource1", 0, 0, 0, 0, 0x10, "FM1"},
            {"FM2", "ModDepth2", 1, -150, 150, 0, 0xF, nullptr},
            {"FS2", "Modsource2", 0, 0, 0, 0, 0x10, "FM2"},
            {"KeySrc", "key source", 0, 0, 0, 0, 0x20110, nullptr},
            {"KeyScl", "KeyFollow", 1, 0, 100, 0, 0xF, nullptr},
        };
        for (int32_t i = 0; i < AM_VexaFilter::kParameterCount; ++i) {
            const Row& r = rows[i];
            ParamInfo& info = infos[i];
            // The whole entry is assigned first; flags, index and the linked name come after it,
            // since the assignment would overwrite them.
            info = ParamInfo(r.shortName, r.longName, r.type, r.minValue, r.maxValue, r.defaultValue, "");
            info.flags = r.flags;
            info.localIndex = i;
            if (r.linked != nullptr) {
                // The depth parameter's short name rides behind the long name's terminator.
                const size_t at = std::strlen(info.longName) + 1;
                // "Modsource1" has 10 characters, so "FM1" goes to position 11 and its own
                // terminator to position 14. longName must have room for both strings, and code
                // that reads it as a normal string sees only the first.
                std::memcpy(info.longName + at, r.linked, std::strlen(r.linked) + 1);
            }
        }
    }
};

}  // namespace

AM_VexaFilter::AM_VexaFilter(AM_AudioMan* owner, const char* name) : AM_AudioObject(owner, name) {
    // The flags are added to the bits the base class has set, not put in their place.
    categoryMask_ |= kObjectFlags;
    parameterCount_ = kParameterCount;
    modulatorCount_ = 0;
    requiredChannels_ = 2;
}

AM_VexaFilter::~AM_VexaFilter() = default;

// Remembers the patch version and asks for new callbacks only when the routine set changes. From
// 0x20400 to 0x204FF nothing is sent; from 0x204FF to 0x20500 the refresh goes out. The message is
// passed on to the base class in either case.
void AM_VexaFilter::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    if (message == kMsgPatchVersion) {
        const bool wasCurrent = patchVersion_ >= AM_FilterTypes::kCurrentSetVersion;
        const bool isCurrent = argument >= AM_FilterTypes::kCurrentSetVersion;
        // Stored before the refresh is sent, so that a getProcessCallback made in answer to it
        // already chooses by the new version.
        patchVersion_ = argument;
        if (wasCurrent != isCurrent)
            sendMessage(AM_Kind::kAudioCircuit, AM_TreeMsg::kRefreshCallbacks, 0, sharedState_);
    }
    AM_AudioObject::receiveMessage(sender, message, argument, out);
}

int32_t AM_VexaFilter::getStateSize() { return static_cast<int32_t>(sizeof(FilterVoiceState)); }

int32_t AM_VexaFilter::getSharedStateSize() { return static_cast<int32_t>(sizeof(FilterSharedState)); }

const ParamInfo* AM_VexaFilter::getParameterInfo(int32_t index) {
    // Built on the first call and kept until the program ends, so the returned pointers stay valid
    // and all filter objects share one table. Initialisation of a local static is thread-safe in
    // C++.
    static const ParameterTable table;
    if (index < 0 || index >= kParameterCount)
        return nullptr;
    return &table.infos[index];
}

// Only "Typ" has a list of its own here; other indices go to the base class. A caller that wants
// just the count may pass null for names.
int32_t AM_VexaFilter::getValueStrings(int32_t index, const AM_ValueName** names) {
    if (index != 0)
        return AM_AudioObject::getValueStrings(index, names);
    const auto list = AM_FilterTypes::typeNames();
    if (names != nullptr)
        *names = list.data();
    return static_cast<int32_t>(list.size());
}

void* AM_VexaFilter::getParameterPointer(int32_t index) {
    if (index < 0 || index >= kParameterCount || sharedState_ == nullptr)
        return nullptr;
    // The shared slice is addressed as 32-bit words. Index 9, "KeySrc", leads to word 10 and index
    // 10, "KeyScl", to word 9; the other indices are their own word.
    return reinterpret_cast<int32_t*>(sharedState_) + kParameterWord[index];
}

// Voice 0 is reachable even while the replica count is 0, because the bound is at least 1. Callers
// must test for null, which comes back before the state memory is set and for a voice out of
// range.
FilterVoiceState* AM_VexaFilter::voiceState(int32_t voice) const {
    if (voiceState_ == nullptr || voice < 0 || voice >= std::max(replicaCount_, 1))
        return nullptr;
    // The stride is rounded down to a multiple of 4, for example 103 to 100.
    const ptrdiff_t step = replicaStride_ & ~3;
    return reinterpret_cast<FilterVoiceState*>(voiceState_ + voice * step);
}

// Leaves the request in the state of every voice and clears nothing itself. Without state memory
// voiceState gives null and the call does nothing.
void AM_VexaFilter::requestReset(int32_t value) {
    for (int32_t v = 0; v < std::max(replicaCount_, 1); ++v)
        if (FilterVoiceState* s = voiceState(v))
            s->resetRequest = value;
}

AM_ProcessCallback AM_VexaFilter::callbackFor(Routine routine, int32_t renderLevel) {
    return callbacksOf(routine)[renderLevel >= 3 ? 1 : 0];
}

// Recognises the routine by its callback address, so only callbacks made by callbacksOf for
// XciteLegacySSE2 get a group form. Null tells the caller that there is none for this routine.
AM_VoiceGroupCallback AM_VexaFilter::getVoiceGroupCallback(AM_ProcessCallback routine) {
    const auto xcite = callbacksOf(Routine::XciteLegacySSE2);
    if (routine == nullptr || (routine != xcite[0] && routine != xcite[1]))
        return nullptr;
    // The instruction set (and with AVX2 whether the rows come by gathers) is chosen here, once,
    // instead of at every call of the group.
    const AM_Platform::CpuFeatures& cpu = AM_Platform::cpuFeatures();
    // AVX2 alone is not enough: the AVX2 kernels are used only when the processor also reports
    // FMA, otherwise the SSE2 group runs.
    if (!cpu.avx2 || !__builtin_cpu_supports("fma"))
        return &renderXciteVoices<&AM_FilterDSP::xciteLegacyVoicesSSE2>;
    return cpu.fastGather ? &renderXciteVoicesAVX2<&AM_FilterDSP::xciteLegacyVoicesAVX2>
                          : &renderXciteVoicesAVX2<&AM_FilterDSP::xciteLegacyVoicesAVX2Loads>;
}

AM_ProcessCallback AM_VexaFilter::getProcessCallback(AM_HostInfo* hostInfo) {
    // Posted to every voice before the choice, and even when the same routine is chosen again.
    requestReset(2);
    FilterSharedState* shared = sharedFilterState();
    // Without a shared slice the type falls back to 0, so a callback can be asked for before the
    // memory is assigned. The type is read only here: a change of "Typ" has no effect on the
    // routine until this method runs again.
    currentType_ = shared != nullptr ? shared->type : 0;
    const int32_t level = hostInfo != nullptr ? hostInfo->processorLevel : AM_Polyphase::defaultRenderLevel();
    chosen_ = AM_FilterTypes::choose(currentType_, patchVersion_, level);
    const Routine rendered = AM_FilterTypes::rendered(chosen_);
    if (rendered != chosen_)
        AM_STD::log("NOTE AM_VexaFilter::getProcessCallback: %s is not available, %s renders type %d",
                    AM_FilterTypes::info(chosen_).name, AM_FilterTypes::info(rendered).name, currentType_);
    return callbackFor(chosen_, level);
}

void AM_VexaFilter::prepare() {
    requestReset(1);
    FilterSharedState* shared = sharedFilterState();
    if (shared == nullptr)
        return;
    if (latchedKeySource_ < 2) {
        latchedKeySource_ += shared->keySource;
        shared->latchedKeySource = latchedKeySource_;
        shared->keySource = latchedKeySource_;
    } else {
        // Once the latch has reached 2 it wins over the parameter. With 5 latched, a key source
        // changed to 7 is set back to 5 at the next prepare.
        shared->keySource = latchedKeySource_;
    }
}

// Only voice 0 gets a reset request here, unlike prepare, which reaches every voice. The latch is
// copied into the slice again because the object, not the slice, is its owner; keySource itself is
// left alone.
void AM_VexaFilter::stateReady(AM_HostInfo*) {
    if (FilterVoiceState* first = voiceState(0))
        first->resetRequest = 1;
    if (FilterSharedState* shared = sharedFilterState())
        shared->latchedKeySource = latchedKeySource_;
}

// Reacts to gate-on alone; a null gate type and other gate types leave the voice as it is. A voice
// index outside the replicas yields a null state and the event is dropped.
void AM_VexaFilter::processEvent(AM_VoiceSlot* voice, int32_t* gateType, float*, float*, AM_HostInfo*) {
    if (gateType == nullptr || *gateType != AM_GateType::kOn)
        return;
    if (FilterVoiceState* s = voiceState(AM_gateVoiceIndex(voice))) {
        s->resetRequest = 1;
        s->silence = FilterVoiceState::kIdle;
    }
}
