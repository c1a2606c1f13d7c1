/*
 * Builds the channel tables in three stages: each present slot is first mapped to itself, then one
 * rule is picked from the output count, layout and option, and that rule rewrites the maps and
 * speaker positions. The helpers inside route share its tables and presence tests, so the rules
 * depend on the identity maps already being in place. Separately, sanitizeSamples cleans a sample
 * buffer in place, four floats at a time, with the inline helpers from the header.
 */
#include "engine/manager/AM_ChannelRouting.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>

namespace {

enum class Rule { kStereo, kMono, kSurround, kMultichannel, kStereoPair, kStereoSurround, kMonoSurround, kDryCentre };

// Twelve alternating values -(base), +(base), -(base + 1), ... from position `from`, as far as
// the table reaches.
void widening(std::array<float, 16>& positions, int32_t from, float base) {
    // Base 2 gives -2, 2, -3, 3 and so on up to -7, 7. From position 4 the twelve values end
    // exactly at entry 15; from position 3 they end at 14, and entry 15 keeps its earlier value.
    for (int32_t j = 0; j < 12 && from + j < 16; ++j) {
        const float magnitude = base + static_cast<float>(j / 2);
        positions[static_cast<size_t>(from + j)] = (j % 2) == 0 ? -magnitude : magnitude;
    }
}

void surroundPositions(std::array<float, 16>& positions, int32_t from) {
    positions[0] = -1.0f;
    positions[1] = 1.0f;
    positions[2] = 0.0f;
    // Survives only when from is 4; with 3, widening overwrites it with -2.
    positions[3] = 0.0f;
    widening(positions, from, 2.0f);
}

}  // namespace

void AM_ChannelRouting::route(float* const* inputs, float* const* outputs, int32_t channels, int32_t layout,
                              int32_t option) {
    const int32_t C = std::clamp(channels, 0, kChannels);
    // The index test comes first, so a slot at or beyond C is never read.
    auto inputAt = [&](int32_t i) { return i < C && inputs != nullptr && inputs[i] != nullptr; };
    auto outputAt = [&](int32_t i) { return i < C && outputs != nullptr && outputs[i] != nullptr; };
    if (layout < kAutoSurround || layout > kMonoSurround)
        layout = kAutoSurround;
    if (option < kAllChannels || option > kDryCentreLfe)
        option = kAllChannels;

    // The object is reused between calls, so the counts and all three maps start afresh here;
    // speakerPositions is not cleared.
    inputsPresent = outputsPresent = 0;
    for (int32_t i = 0; i < kChannels; ++i) {
        const auto s = static_cast<size_t>(i);
        inputMap[s] = inputAt(i) ? i : -1;
        outputMap[s] = outputAt(i) ? i : -1;
        passThrough[s] = 0;
        inputsPresent += inputAt(i) ? 1 : 0;
        outputsPresent += outputAt(i) ? 1 : 0;
    }
    const int32_t I = inputsPresent, O = outputsPresent;
    const bool evenInputs = (I % 2) == 0;

    Rule rule;
    // The output count outranks the layout: one output is always mono, and with two outputs the
    // stereo pair layouts fall back to plain stereo.
    if (O == 1) {
        rule = Rule::kMono;
    } else if (O == 2) {
        rule = layout == kMono ? Rule::kMono : layout == kMonoSurround ? Rule::kMonoSurround : Rule::kStereo;
    } else if (layout == kAutoSurround) {
        rule = option == kAllChannels ? Rule::kSurround : Rule::kDryCentre;
    } else {
        switch (layout) {
        case kMultichannel: rule = Rule::kMultichannel; break;
        case kStereo12: rule = Rule::kStereo; break;
        case kStereo34: case kStereo56: case kStereo78: rule = Rule::kStereoPair; break;
        case kMono: rule = Rule::kMono; break;
        case kStereoSurround: rule = Rule::kStereoSurround; break;
        default: rule = Rule::kMonoSurround; break;
        }
    }

    // Clearing the map entry along with setting the flag keeps an output from having two sources.
    auto markPassThrough = [this](int32_t c) {
        outputMap[static_cast<size_t>(c)] = -1;
        passThrough[static_cast<size_t>(c)] = 1;
    };
    auto surroundOptionStep = [&] {
        if (option != kAllChannels && evenInputs)
            markPassThrough(3);
        if (option == kDryCentreLfe)
            markPassThrough(2);
    };

    switch (rule) {
    case Rule::kStereo:
        speakerPositions[0] = -1.0f;
        speakerPositions[1] = 1.0f;
        for (int32_t i = 2; i < kChannels; ++i) {
            inputMap[static_cast<size_t>(i)] = -1;
            markPassThrough(i);
        }
        break;
    case Rule::kMono:
        speakerPositions.fill(0.0f);
        for (int32_t i = 1; i < kChannels; ++i) {
            if (inputAt(i))
                inputMap[static_cast<size_t>(i)] = 0;
            if (outputAt(i))
                outputMap[static_cast<size_t>(i)] = 0;
        }
        break;
    case Rule::kSurround:
        surroundPositions(speakerPositions, evenInputs ? 4 : 3);
        break;
    case Rule::kMultichannel:
        for (int32_t i = 0; i < kChannels; ++i)
            speakerPositions[static_cast<size_t>(i)] = static_cast<float>(i);
        break;
    case Rule::kStereoPair: {
        // kStereo34 gives p = 2, kStereo56 gives 4 and kStereo78 gives 6, the zero-based first
        // channel of the pair.
        const int32_t p = 2 * (layout - kStereo34) + 2;
        speakerPositions[0] = -1.0f;
        speakerPositions[1] = 1.0f;
        if (inputAt(p))
            inputMap[0] = p;
        // Must follow the assignment to inputMap[0]: when the second input of the pair is missing,
        // both engine inputs read the same host input.
        inputMap[1] = inputAt(p + 1) ? p + 1 : inputMap[0];
        if (outputAt(p))
            outputMap[static_cast<size_t>(p)] = 0;
        outputMap[static_cast<size_t>(p + 1)] = outputAt(p + 1) ? 1 : outputMap[static_cast<size_t>(p)];
        for (int32_t k = 2; k < kChannels; ++k)
            inputMap[static_cast<size_t>(k)] = -1;
        for (int32_t c = 0; c < kChannels; ++c)
            if (c != p && c != p + 1)
                markPassThrough(c);
        break;
    }
    case Rule::kStereoSurround:
        surroundPositions(speakerPositions, 4);
        for (int32_t i = 2; i < kChannels; ++i)
            if (outputAt(i))
                inputMap[static_cast<size_t>(i)] = i % 2;
        surroundOptionStep();
        break;
    case Rule::kMonoSurround:
        surroundPositions(speakerPositions, 4);
        for (int32_t i = 1; i < kChannels; ++i)
            if (outputAt(i))
                inputMap[static_cast<size_t>(i)] = 0;
        surroundOptionStep();
        break;
    case Rule::kDryCentre:
        passThrough[3] = 1;
        if (option == kNoLfe) {
            surroundPositions(speakerPositions, evenInputs ? 4 : 3);
            if (evenInputs) {
                inputMap[3] = 2;
                outputMap[3] = -1;
            }
        } else {
            markPassThrough(2);
            const int32_t s = evenInputs ? 2 : 1;
            if (evenInputs)
                outputMap[3] = -1;
            // Closes the gap left by the skipped channels. With s = 2, engine channel 2 pairs with
            // host channel 4 and the last, 13, with 15; the bound keeps k + s inside the tables.
            for (int32_t k = 2; k <= 15 - s; ++k) {
                inputMap[static_cast<size_t>(k)] = k + s;
                outputMap[static_cast<size_t>(k + s)] = k;
            }
            speakerPositions[0] = -0.5f;
            speakerPositions[1] = 0.5f;
            speakerPositions[2] = 0.0f;
            speakerPositions[3] = 0.0f;
            // Continues outward from the front pair at 0.5: -1.5, 1.5, -2.5, 2.5. With s = 2 it
            // starts at entry 2 and replaces both zeros; with s = 1 entry 2 stays centred.
            widening(speakerPositions, 4 - s, 1.5f);
        }
        break;
    }
}

int32_t sanitizeSamples(float* buffer, int32_t groupCount) {
    if (buffer == nullptr)
        return 0;
    __m128i count = _mm_setzero_si128();  // minus the number of infinities and NaNs, per lane
    for (int32_t g = 0; g < groupCount; ++g) {
        // groupCount counts groups, so the buffer must hold 4 * groupCount floats. The unaligned
        // load and store accept any float address.
        auto* at = reinterpret_cast<__m128i*>(buffer + 4 * g);
        _mm_storeu_si128(at, sanitizeGroup(_mm_loadu_si128(at), count));
    }
    return sanitizedCount(count);
}
