#pragma once
// Holds a voice's calls of a module's routine to what the module's voiceCallUse answers for it,
// as the voice circuit's module-by-module run relies on it: two twin rigs run the same calls with
// the same values in the buses of `reads` and two different garbage patterns in every other bus.
// After each call the twins must agree on the voice's state slice, the shared slice, the rows,
// the running flags, the record flags, the buses of `writes` and the random generators; each twin
// must find every bus outside `writes` as it was, and every generator outside `draws` undrawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "engine/voices/AM_InstanceRandom.h"
#include "synth/modules/ModuleRig.h"

namespace vexa_test {

// The engine's random generators of a rig, as values: the two-word sequence, then each word.
template <class Rig>
std::vector<uint64_t> randomWords(Rig& rig) {
    AM_InstanceRandom& random = AM_InstanceRandom::of(&rig);
    std::vector<uint64_t> words{random.reserve(0).words};
    for (int32_t w = 0; w < AM_InstanceRandom::kWordCount; ++w)
        words.push_back(random.word(static_cast<AM_InstanceRandom::Word>(w)).load());
    return words;
}

// make() builds a rig with the settings of the case and returns the record of the voice it plays
// (into `record`); change(rig, call) makes the case's changes due before a call (gate events,
// settings), the same on both twins. Calls run sub-blocks (first tick, tick count) in turn from
// a small table. The answer is asked before every call (it may follow the shared slice); both
// twins must give it and give the same. Returns the generators the calls drew from (bit 0 the
// two-word sequence, bit 1 + w word w), for a test to hold against the answer's draws.
template <class Rig, class Make, class Change>
void runVoiceCallUse(Make& make, Change& change, int32_t calls, const std::string& label, uint32_t& drawn) {
    constexpr int32_t kTicks[][2] = {{0, 4}, {0, 1}, {1, 2}, {3, 1}, {0, 2}};
    constexpr int32_t kFrames = AM_HostInfo::kBusFrames;
    AM_ModuleRecord record[2];
    std::unique_ptr<Rig> rig[2];
    for (int t = 0; t < 2; ++t)
        rig[t] = make(record[t]);
    const size_t sharedSize = static_cast<size_t>(rig[0]->module->sumSharedStateSize());
    const size_t voiceSize = static_cast<size_t>(rig[0]->stride);
    // Words of the slices the twins hold differently from the start (addresses of their own)
    // are left out of the comparison; a word that points into a twin's buses, rows or flags
    // must point to the same place of its own twin's.
    const auto wordsSame = [&](const uint8_t* a, const uint8_t* b, size_t bytes) {
        std::vector<bool> same((bytes + 7) / 8);
        for (size_t w = 0; w < same.size(); ++w)
            same[w] = std::memcmp(a + 8 * w, b + 8 * w, std::min<size_t>(8, bytes - 8 * w)) == 0;
        return same;
    };
    const std::vector<bool> voiceSame = wordsSame(record[0].state, record[1].state, voiceSize);
    const std::vector<bool> sharedSame =
        wordsSame(rig[0]->module->getSharedState(), rig[1]->module->getSharedState(), sharedSize);
    // Where a word of twin t points: the index of the array and the offset in it, or -1.
    const auto place = [&](int t, const uint8_t* at) {
        uint64_t value;
        std::memcpy(&value, at, sizeof value);
        const std::pair<const void*, size_t> arrays[] = {
            {rig[t]->buses.data(), rig[t]->buses.size() * sizeof(float)},
            {rig[t]->rows.data(), rig[t]->rows.size() * sizeof(float)},
            {rig[t]->flags.data(), rig[t]->flags.size() * sizeof(int32_t)},
            {rig[t]->sourceToModulator.data(), rig[t]->sourceToModulator.size() * sizeof(int32_t)}};
        for (size_t k = 0; k < std::size(arrays); ++k) {
            const uint64_t base = reinterpret_cast<uintptr_t>(arrays[k].first);
            if (value >= base && value <= base + arrays[k].second)
                return std::pair<int64_t, uint64_t>{static_cast<int64_t>(k), value - base};
        }
        return std::pair<int64_t, uint64_t>{-1, 0};
    };
    const auto compare = [&](const uint8_t* a, const uint8_t* b, size_t bytes, const std::vector<bool>& same) {
        for (size_t w = 0; w < same.size(); ++w) {
            const size_t n = std::min<size_t>(8, bytes - 8 * w);
            if (!same[w] || std::memcmp(a + 8 * w, b + 8 * w, n) == 0)
                continue;
            if (n == 8 && place(0, a + 8 * w).first >= 0 && place(0, a + 8 * w) == place(1, b + 8 * w))
                continue;
            return static_cast<int64_t>(8 * w);
        }
        return int64_t{-1};
    };
    for (int32_t call = 0; call < calls; ++call) {
        const std::string at = label + " call " + std::to_string(call);
        AM_VoiceCallUse use[2];
        for (int t = 0; t < 2; ++t) {
            change(*rig[t], call);
            if (!rig[t]->module->voiceCallUse(record[t].callback, record[t], nullptr, use[t])) {
                FAIL() << at << ": no answer";
            }
        }
        EXPECT_EQ(use[0].reads, use[1].reads) << at;
        EXPECT_EQ(use[0].writes, use[1].writes) << at;
        EXPECT_EQ(use[0].draws, use[1].draws) << at;
        std::vector<float> before[2];
        std::vector<uint64_t> words[2];
        for (int t = 0; t < 2; ++t) {
            for (int b = 0; b < Rig::kBuses; ++b) {
                float* bus = rig[t]->bus(b);
                const bool read = ((use[0].reads >> b) & 1u) != 0;
                for (int i = 0; i < kFrames; ++i) {
                    // The same signal on the buses read; elsewhere garbage of each twin's own.
                    bus[i] = read             ? 0.3f * static_cast<float>(((call * 7 + b * 3 + i) % 23) - 11) / 11.0f
                             : t == 0         ? 1000.0f + static_cast<float>(b * kFrames + i)
                                              : -0.25f * static_cast<float>((i * 5 + b) % 13);
                }
            }
            before[t] = rig[t]->buses;
            words[t] = randomWords(*rig[t]);
            int32_t p = kTicks[call % 5][0], q = kTicks[call % 5][1];
            rig[t]->run(record[t], p, q);
        }
        for (int b = 0; b < Rig::kBuses; ++b) {
            const size_t bytes = kFrames * sizeof(float);
            if (((use[0].writes >> b) & 1u) != 0) {
                ASSERT_EQ(std::memcmp(rig[0]->bus(b), rig[1]->bus(b), bytes), 0) << at << ": bus " << b;
            } else {
                for (int t = 0; t < 2; ++t)
                    ASSERT_EQ(std::memcmp(before[t].data() + kFrames * b, rig[t]->bus(b), bytes), 0)
                        << at << ": bus " << b << " left unwritten, twin " << t;
            }
        }
        ASSERT_EQ(compare(record[0].state, record[1].state, voiceSize, voiceSame), -1) << at << ": state byte";
        ASSERT_EQ(compare(rig[0]->module->getSharedState(), rig[1]->module->getSharedState(), sharedSize, sharedSame), -1)
            << at << ": shared byte";
        ASSERT_EQ(rig[0]->rows, rig[1]->rows) << at;
        ASSERT_EQ(rig[0]->flags, rig[1]->flags) << at;
        ASSERT_EQ(record[0].flags, record[1].flags) << at;
        const std::vector<uint64_t> after[2] = {randomWords(*rig[0]), randomWords(*rig[1])};
        ASSERT_EQ(after[0], after[1]) << at;
        for (size_t g = 0; g < after[0].size(); ++g) {
            if (after[0][g] != words[0][g]) {
                drawn |= 1u << g;
                ASSERT_NE((use[0].draws >> g) & 1u, 0u) << at << ": drew from generator " << g;
            }
        }
    }
}

// The check above; returns the generators the calls drew from.
template <class Rig, class Make, class Change>
uint32_t checkVoiceCallUse(Make make, Change change, int32_t calls, const std::string& label) {
    uint32_t drawn = 0;
    runVoiceCallUse<Rig>(make, change, calls, label, drawn);
    return drawn;
}

}  // namespace vexa_test
