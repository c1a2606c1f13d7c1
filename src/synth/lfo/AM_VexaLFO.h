#pragma once
// The instrument's low-frequency oscillator, a modulation source without audio: the global LFO
// ("LFOG: LfoG1", once per sub-block in the main-loop circuit, restarting every n bars) and the
// voice LFOs ("LFO1: Lfo1", "LFO2: Lfo2", one state per voice, restarting at the gate). Nine
// waves, rates in seconds or tempo divisions, fade-in, rate and depth modulation and output slew;
// one value per four frames written into the module's modulator row.
//
// Threads: construction, descriptors, stateReady and prepare on the thread that builds the
// engine; parameter changes and commands on whichever thread sets them, without locks; gate
// events on the audio thread; the render routine on the audio thread or a voice worker, one
// voice per call. The display members (value meter, running value, last tick) are shared by all
// voices and written with relaxed atomic stores.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <xmmintrin.h>

#include "engine/objects/AM_AudioObject.h"

namespace AM_Lfo {

inline constexpr int32_t kStepCount = 32;
inline constexpr int32_t kWaveUser = 8;
inline constexpr int32_t kResetUserWaveCommand = 9;
inline constexpr int32_t kRestartMessage = 80;

enum Kind : int32_t { kGlobal = 0, kVoice = 1, kThird = 2 };

enum Wave : int32_t {
    kSine = 0, kTriangle, kSawUp, kSawDown, kSquareHiLo, kSquareLoHi, kRandHold, kRandGlide, kUser
};

enum Param : int32_t {
    kSync = 0, kTrig, kWave, kPhse, kVMet, kRate, kAmp, kSlew, kNstp, kStps, kRun, kUWv, kUSE,
    kDly, kDMS1, kDMD1, kFMS1, kFMD1,
    kParameterCount
};
inline constexpr int32_t kGlobalParameterCount = 13;

struct SharedState {
    int32_t sync;
    int32_t trig;
    int32_t wave;
    float phase;
    int32_t modulatorIndex;
    float rate;
    float amp;
    int32_t slew;
    float fastSlew;
    float slowSlew;
    int32_t kind;
    float delay;
    float depthModDepth;
    int32_t depthModSource;
    float freqModDepth;
    int32_t freqModSource;
    // Which active-modulator word holds the module's bit (0: the first, 1: the second); read in
    // the per-block record the routine is given, which on a voice worker is the worker's copy.
    int32_t activeWord;
    uint32_t activeMask;
    float steps[kStepCount];
    int32_t stepCount;
    int32_t userWave;
    uint8_t computeSlew;
};

// What a call's phase steps are worked out from: the sample period, the host's tempo and swing
// tempo as given, whether the swing clock runs, the frequency modulation (the source's value at
// the call's last group, 0 without a source), the rate words and the call's ticks.
struct RateInputs {
    double inverseRate;
    double tempo;
    double swingTempo;
    float freqMod;
    float freqModDepth;
    float rate;
    int32_t sync;
    int32_t ticks;
    int32_t swing;
};

// A call's phase steps in cycles: per value of four frames, per call, and over the call's values.
struct RateSteps {
    double perValue;
    double perCall;
    double perValues;
};

struct VoiceState;

// Four voices of a voice LFO's group in lane form (lane l: the group's voice l), as a group call
// of four lanes without a frequency modulation source left them: the words a call carries over
// to the next (accumulator, fade, last output, slew), the rate steps and the rate inputs they
// came from. It is kept in the state of the group's first voice, with the voices' numbers
// (laneVoices), and taken by the next such call of the same four voices in the same lanes on the
// same rate inputs and step count while it is whole. The voice in lane l then has the key the
// form gave that lane (laneKey, key + l; a form takes four keys no form had before) and the
// form's place (formAt), and its carried words are the form's: a call that takes the form
// writes them there alone. Whatever else reads or writes a voice's state first brings a voice
// with a key up to date (bringUp: the words from the form, the key cleared, the form no longer
// whole): its gate, a preparation, a call of the process routine, a group call of another kind,
// voiceState. Before the first voice's state takes a new form, the voices still keyed to the old
// one take their words back. Only group calls write forms, and the voice circuit makes groups
// only in blocks it renders on one thread; the voice workers only read them. key 0: no form (as
// the states are laid out, zeroed).
struct LaneForm {
    uint64_t key;
    RateInputs inputs;  // every lane's, the group's rate words
    int32_t stepCount;
    // 1 from the form's call until a voice of a lane is brought up to date (a relaxed atomic word:
    // the voice workers bring up voices of one form on several threads).
    uint32_t whole;
    double accumulator[4], perCall[4], perValues[4];
    float fade[4], lastOutput[4], slewLow[4], slewBand[4];
};

// What a group call of a new lane form reads of a voice (its lane key) and writes (the carried
// words and the restart flag) lies in its first 40 bytes: one cache line of a state that starts 0
// or 16 bytes into a line (as the voice LFOs' states do in this instrument's voice block). A call
// that takes a kept form reads and writes neither.
struct VoiceState {
    double accumulator;  // cycles, never wrapped
    float fade;          // fade-in level 0..1
    int32_t barCounter;
    float lastOutput;
    float slewBand;
    float slewLow;
    int32_t restart;
    // The key of the lane form this voice's carried words are kept in, its lane's (0: none; see
    // LaneForm).
    uint64_t laneKey;
    float valueA;        // held random value, glide start, or the current step's value
    float valueB;        // glide target, or the previous step's value
    int32_t stepIndex;
    // The phase steps of the last active call and the inputs they came from, reused while every
    // input is the same word for word; 0 forgets them.
    int32_t ratesKept;
    RateInputs keptInputs;
    RateSteps keptSteps;
    // The form of the group this voice was the first of and its lanes' voices, by number (see
    // LaneForm).
    uint16_t laneVoices[4];
    LaneForm laneForm;
    // Where the form of laneKey lies: the state that holds it, as a byte offset from this one.
    int32_t formAt;
    // The step from one voice's state to the next when the form was made: the state of the voice
    // of lane l lies (laneVoices[l] - laneVoices[0]) steps from this one.
    uint32_t laneStep;
};
static_assert(offsetof(VoiceState, laneKey) == 32 && offsetof(VoiceState, keptInputs) == 56 &&
              offsetof(VoiceState, laneVoices) == 128 && offsetof(VoiceState, laneForm) == 136 &&
              sizeof(VoiceState) == 368);

// A voice whose carried words a lane form holds, brought up to date (see LaneForm).
void bringUpFromForm(VoiceState& v);
inline void bringUp(VoiceState& v) {
    if (v.laneKey != 0) [[unlikely]]
        bringUpFromForm(v);
}

// The phase steps of a call's inputs.
RateSteps rateSteps(const RateInputs& in);

// x - trunc(x), bit for bit. Below 2^52 in size the truncation is the integer conversion's, the
// same value except for a zero's sign; the difference is then never -0 (x - x and -0 - (-0) are
// +0), so adding +0 gives the subtraction's bits.
inline double fractionTowardZero(double x) {
    if (std::fabs(x) < 0x1p52)
        return (x - static_cast<double>(static_cast<int64_t>(x))) + 0.0;
    return x - std::trunc(x);
}

// x - floor(x), bit for bit; inside [0, 1) the floor is +0 (-0 for -0) and it is x + 0.
inline double fractionBelow(double x) { return x >= 0.0 && x < 1.0 ? x + 0.0 : x - std::floor(x); }

// A sine call's values, the line from the last output to the call's target:
// values[j] = last + (y - last) * (j + 1) / count for j < count. A one-tick call's four values are
// made as one vector, with the same operations on each value.
[[gnu::always_inline]] inline void rampValues(float last, float y, int32_t count, float* values) {
    if (count == 4) {
        const __m128 steps = _mm_mul_ps(_mm_set1_ps(y - last), _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f));
        _mm_storeu_ps(values, _mm_add_ps(_mm_set1_ps(last), _mm_div_ps(steps, _mm_set1_ps(4.0f))));
        return;
    }
    for (int32_t j = 0; j < count; ++j)
        values[j] = last + (y - last) * static_cast<float>(j + 1) / static_cast<float>(count);
}

// The rate of a `Sync` value: Hz for the seconds entries (-3..-1), cycles per quarter note for
// the tempo divisions (0..23).
double syncRate(int32_t sync);

}  // namespace AM_Lfo

class AM_VexaLFO : public AM_AudioObject {
public:
    static constexpr uint32_t kVoiceObjectFlags = 0x1040020;
    static constexpr uint32_t kGlobalObjectFlags = 0x1000020;

    AM_VexaLFO(AM_AudioMan* owner, const char* name, int32_t kind);
    ~AM_VexaLFO() override;

    int32_t getStateSize() override { return static_cast<int32_t>(sizeof(AM_Lfo::VoiceState)); }
    int32_t getSharedStateSize() override { return static_cast<int32_t>(sizeof(AM_Lfo::SharedState)); }
    const ParamInfo* getParameterInfo(int32_t index) override;
    int32_t getValueStrings(int32_t index, const AM_ValueName** names) override;
    // `VMet`, `Run` and `USE` are the object's display members; the others live in the shared
    // state (null before it is laid out).
    void* getParameterPointer(int32_t index) override;
    void parameterChanged(int32_t* index, float* value, float* sampleRate) override;
    // "9" clears the user wave.
    bool executeCommand(const char* command) override;
    AM_ProcessCallback getProcessCallback(AM_HostInfo* hostInfo) override;
    void prepare() override;
    void getModSourceName(int32_t source, ModSourceName* out) override;
    void stateReady(AM_HostInfo* hostInfo) override;
    virtual void resetUserWave();

    using AM_AudioObject::processEvent;
    void processEvent(AM_VoiceSlot* voice, int32_t* gateType, float* velocity, float* pitch,
                      AM_HostInfo* hostInfo) override;

    // The render routine; getProcessCallback hands out the AVX2 build on processors that have AVX2.
    // Both make the same values and state, bit for bit.
    static void renderCallback(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                               AM_HostInfo* hostInfo);
    static void renderCallbackAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                   AM_HostInfo* hostInfo);
    // The baseline build rendering one-tick calls too through the render of longer calls: the
    // reference the one-tick render is tested against.
    static void renderCallbackGeneral(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                      AM_HostInfo* hostInfo);
    // The voice-group routine of each build of the render routine (nullptr for other routines):
    // each lane as that routine renders its voice on the lane's rows.
    AM_VoiceGroupCallback getVoiceGroupCallback(AM_ProcessCallback routine) override;
    // A call of the render routine reads and writes no bus; it draws from the engine's two-word
    // sequence while the wave is a random one. Its calls are idle as callsChangeNothing tells.
    bool voiceCallUse(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h,
                      AM_VoiceCallUse& use) override;
    // Whether every call of routine on a copy of record in the block of record h changes nothing
    // and draws nothing (see AM_AudioObject::voiceCallUse).
    static bool callsChangeNothing(AM_ProcessCallback routine, const AM_ModuleRecord& record, const AM_HostInfo* h);
    static void renderVoices(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                             const AM_HostInfo* hostInfo);
    static void renderVoicesAVX2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes, int32_t count,
                                 const AM_HostInfo* hostInfo);

    int32_t kind() const { return kind_; }
    float valueMeter() const;
    float runningValue() const;
    float stepEditFlag() const;
    // A voice's state, brought up to date (see AM_Lfo::LaneForm).
    AM_Lfo::VoiceState* voiceState(int32_t voice);
    // A copy of a voice's state with its carried words up to date, which changes nothing (a kept
    // lane form stays whole).
    AM_Lfo::VoiceState voiceWords(int32_t voice) const;
    AM_Lfo::SharedState* sharedState() { return reinterpret_cast<AM_Lfo::SharedState*>(sharedState_); }

private:
    int32_t voiceIndexOf(const uint8_t* state) const;
    // The callback's first checks, compiled into each build of the callback (given as callback);
    // a call that goes on is handed to the same build's render of one tick (tick) or of any other
    // tick count (ticks), which check the rest.
    static void renderCall(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record, AM_HostInfo* hostInfo,
                           AM_ProcessCallback callback, AM_ProcessCallback tick, AM_ProcessCallback ticks);
    // The rest of the checks, then the render of a call whose modulator is in use over a valid
    // tick range; OneTick: compiled for a call of one tick (the tick count is then 1).
    template <bool OneTick>
    [[gnu::always_inline]] static inline void renderChecked(int32_t* firstTick, int32_t* tickCount,
                                                            AM_ModuleRecord* record, AM_HostInfo* hostInfo);
    // rows: the table the call reads its sources from and writes its row into (the per-block
    // record's, or a voice lane's), as values() and count().
    template <bool OneTick, class Rows>
    [[gnu::always_inline]] static inline void renderActive(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* record,
                                                           const AM_HostInfo* hostInfo, Rows rows);
    // A voice group: lanes alike (one module and shared state, in use, a voice LFO without swing)
    // four at a time; any other group voice by voice. tick, ticks: the build's
    // render of one voice's call on a lane's rows; Avx: the AVX2 build.
    using LaneRender = void (*)(int32_t firstTick, int32_t tickCount, AM_ModuleRecord* record,
                                const AM_HostInfo* hostInfo, float* rows, int32_t rowCount);
    template <bool Avx>
    [[gnu::always_inline]] static inline void renderGroup(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                          int32_t count, const AM_HostInfo* hostInfo, LaneRender tick,
                                                          LaneRender ticks);
    // Full: a group of four lanes; OneTick: compiled for a call of one tick; Avx: the AVX2 build.
    template <bool Full, bool OneTick, bool Avx>
    [[gnu::always_inline]] static inline void renderLanes(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                          int32_t count, const AM_HostInfo* hostInfo);
    // renderLanes of the AVX2 build, each instance a function of its own: a one-tick call of four
    // lanes then runs through its own code and stack frame alone, not the larger ones of the
    // longer calls.
    [[gnu::noinline]] static void renderFourLanesTickAVX2(int32_t firstTick, const AM_VoiceLane* lanes,
                                                          const AM_HostInfo* hostInfo);
    [[gnu::noinline]] static void renderLanesTickAVX2(int32_t firstTick, const AM_VoiceLane* lanes, int32_t count,
                                                      const AM_HostInfo* hostInfo);
    [[gnu::noinline]] static void renderLanesTicksAVX2(int32_t firstTick, int32_t tickCount, const AM_VoiceLane* lanes,
                                                       int32_t count, const AM_HostInfo* hostInfo);
    static void renderLaneTick(int32_t, int32_t, AM_ModuleRecord*, const AM_HostInfo*, float*, int32_t);
    static void renderLaneTicks(int32_t, int32_t, AM_ModuleRecord*, const AM_HostInfo*, float*, int32_t);
    static void renderLaneTickAVX2(int32_t, int32_t, AM_ModuleRecord*, const AM_HostInfo*, float*, int32_t);
    static void renderLaneTicksAVX2(int32_t, int32_t, AM_ModuleRecord*, const AM_HostInfo*, float*, int32_t);
    // The renders of one tick and of other counts, out of line, so that the callback's checks keep
    // no frame and a one-tick call has no frame made for loops over values.
    [[gnu::noinline]] static void renderTick(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                             AM_HostInfo* hostInfo);
    [[gnu::noinline]] static void renderTicks(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                              AM_HostInfo* hostInfo);
    [[gnu::noinline]] static void renderTickAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                                 AM_HostInfo* hostInfo);
    [[gnu::noinline]] static void renderTicksAVX2(int32_t* firstTick, int32_t* tickCount, AM_ModuleRecord* record,
                                                  AM_HostInfo* hostInfo);

    // The sine of the angle the group routine last worked one out for, kept for the next group:
    // the groups of a call are alike more often than not (held voices of a free-running LFO).
    // The voice circuit groups only the voices it renders on its own thread; the words are
    // relaxed atomics all the same, and check is angle ^ sine, so that a second thread's writes
    // leave no torn pair to take (a mix of two pairs' words passes the check only where the two
    // agree on the angle or on the sine, which makes the mix a true pair). +0 is its own sine.
    struct GroupSine {
        uint64_t angle = 0, sine = 0, check = 0;
    };
    // The sine of angle: the kept one when it is that angle's, else the library's, then kept.
    double groupSine(double angle);
    // The library's sine of angle, then kept (groupSine's path where the kept one is another's).
    [[gnu::noinline]] double newGroupSine(double angle);
    // The sines of a group's lanes after the first (sine[0] already the first lane's) where not
    // every lane is at the first lane's angle: a lane at the angle of the lane before it takes
    // that lane's sine, any other groupSine's; lanes from count on repeat the lane before.
    [[gnu::noinline]] void laneSines(const double* angle, double* sine, int32_t count);
    // A group call's reports, lane by lane in the voices' order: a user wave's step entered
    // (changedStep, -1 for none), the displays' (display: the first voice's call of a tick; phi,
    // low: the first lane's φ and slew output) and restarts (restarted: a bit a lane).
    [[gnu::noinline]] void reportLanes(const AM_VoiceLane* lanes, int32_t count, int32_t wave, const int32_t* changedStep,
                                       bool display, double phi, float low, int32_t restarted);

    int32_t kind_ = AM_Lfo::kVoice;
    GroupSine groupSine_;
    float valueMeter_ = 0.0f;
    float running_ = 0.0f;
    float stepEdit_ = 0.0f;
    uint64_t lastTick_ = 0;
    // The values of every preparation (taken at the first, again when the voices grow).
    AM_RandomSequence preparedValues_;
    int32_t preparedVoices_ = 0;
    bool preparedValuesTaken_ = false;
};
