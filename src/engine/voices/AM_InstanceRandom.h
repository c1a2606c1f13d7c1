#pragma once
// The random generators one engine's sound draws from: the voices' Random source and the LFOs'
// random waves, the oscillators' start phases, the noise routines shared by all voices and the
// spectral Turbulence effect. Every engine owns its own set, so whatever other instances the
// process runs, a patch renders the same samples; within one render each voice still draws
// values of its own. Any thread may draw; a draw is one atomic update, so voices rendered at the
// same time each get a value of the sequence.
//
// Hosts reset and load an instance as often as they like before it plays, each its own number of
// times: a module's preparation therefore draws its values once, at its first preparation, and
// later preparations repeat them (see AM_RandomSequence), and the draws made while playing
// restart with every reset of the audio path (restartDraws).
#include <atomic>
#include <cstdint>

class AM_AudioMan;

// The two-word sequence the voices and LFOs draw from (A += 859219139, B = (B ^ 0x8c52f) + A,
// the value the mantissa of B), as a plain value: a module replays a stretch of it.
struct AM_RandomSequence {
    uint64_t words = 0;  // A in the low word, B in the high word

    static uint64_t step(uint64_t words) {
        const uint32_t a = static_cast<uint32_t>(words) + 859219139u;
        const uint32_t b = (static_cast<uint32_t>(words >> 32) ^ 0x8c52fu) + a;
        return (static_cast<uint64_t>(b) << 32) | a;
    }
    static float valueOf(uint64_t words);
    float next() {
        words = step(words);
        return valueOf(words);
    }
    float nextBipolar() { return 2.0f * next() - 1.0f; }
};

class AM_InstanceRandom {
public:
    // The generator words the synthesis modules step with rules of their own.
    enum Word : int32_t {
        kStartPhases = 0,  // the oscillators' voice start phases, carried from one oscillator to the next
        kNoiseWhite1,      // the noise routines' shared generators
        kNoiseWhite2,
        kNoisePink,
        kNoiseCrackle,
        kTurbulenceU,  // the Turbulence effect's generator
        kTurbulenceV,
        kWordCount
    };
    static constexpr uint32_t kStartValues[kWordCount] = {0u,       2222222u,    7654321u,   2222222u,
                                                          2222222u, 0x3a7c1d95u, 0x0badf00du};

    AM_InstanceRandom() { restart(); }
    AM_InstanceRandom(const AM_InstanceRandom&) = delete;
    AM_InstanceRandom& operator=(const AM_InstanceRandom&) = delete;

    // The next value u of the two-word sequence, 0 <= u < 1.
    float next();
    // Uniform in -1..1, as the voices and the LFOs draw it.
    float nextBipolar() { return 2.0f * next() - 1.0f; }
    // Takes the next `draws` values of the two-word sequence in one step; the sequence that
    // replays them.
    AM_RandomSequence reserve(uint32_t draws);

    std::atomic<uint32_t>& word(Word which) { return words_[which]; }

    // The generators of the draws made while playing back to their start values; the chain of
    // the oscillators' start phases, which only first preparations take from, goes on.
    void restartDraws();
    // Every generator back to its start value.
    void restart();

    // The set of an engine; modules without one (tests of a lone module) share a process-wide set.
    static AM_InstanceRandom& of(AM_AudioMan* owner);

private:
    std::atomic<uint64_t> twoWords_{0};  // A in the low word, B in the high word
    std::atomic<uint32_t> words_[kWordCount];
};
