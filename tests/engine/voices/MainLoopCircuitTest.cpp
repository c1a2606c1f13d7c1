// The main loop: its own parameters ahead of the circuit's, the controller sources and their
// three smoothing modes, and the randomize request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/voices/VoiceRig.h"

using voices_test::LogCapture;
using voices_test::VoiceRig;

namespace {

struct Loop : VoiceRig {
    Loop() : VoiceRig(false) {}
    // The PitchW section after one sub-block.
    std::vector<float> pitchRow(int ticks) {
        render(ticks);
        const float* r = row(main->getFirstModulator() + 1);
        return std::vector<float>(r, r + 4 * ticks);
    }
};

TEST(MainLoop, OffReachesTheTargetLinearlyWithinTheSubBlock) {
    Loop loop;
    loop.engage();
    loop.info().midiSmoothing = 0;
    loop.event(2, 0, 1.0f);
    EXPECT_EQ(loop.pitchRow(1), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(loop.pitchRow(1), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(loop.info().rowValues[loop.main->getFirstModulator() + 1], 1.0f);
}

TEST(MainLoop, LightCovers30PercentPerSubBlock) {
    Loop loop;
    loop.engage();
    loop.info().midiSmoothing = 1;
    loop.event(3, 1, 1.0f);
    loop.render(1);
    const int source = loop.main->getFirstModulator();
    EXPECT_NEAR(loop.row(source)[3], 0.30f, 1e-6f);
    loop.render(1);
    EXPECT_NEAR(loop.row(source)[3], 0.51f, 1e-6f);
    EXPECT_NEAR(loop.main->controllers()->current[0], 0.51f, 1e-6f);
}

TEST(MainLoop, SmoothNeverSlowsDownAndLandsOnTheTarget) {
    for (float target : {0.2f, -1.0f, 2.0f, 1.05f}) {
        Loop loop;
        loop.engage();
        loop.info().midiSmoothing = 2;
        loop.event(16, 20, target);
        float lastSlope = 0.0f;
        bool reached = false;
        for (int block = 0; block < 2000 && !reached; ++block) {
            loop.render(4);
            const auto* c = loop.main->controllers();
            ASSERT_TRUE(std::isfinite(c->current[2])) << target;
            if (c->slope[2] == 0.0f) {
                reached = true;
                EXPECT_EQ(c->current[2], target);
                const float* r = loop.row(loop.main->getFirstModulator() + 2);
                EXPECT_EQ(r[15], target) << "the section ends on the target";
            } else {
                EXPECT_GE(std::fabs(c->slope[2]), std::fabs(lastSlope)) << target;
                lastSlope = c->slope[2];
            }
        }
        EXPECT_TRUE(reached) << target;
    }
}

TEST(MainLoop, ATinyChangeTakesEffectAtOnceInEveryMode) {
    for (int mode : {0, 1, 2}) {
        Loop loop;
        loop.engage();
        loop.info().midiSmoothing = mode;
        loop.event(17, 21, 0.00005f);
        loop.render(2);
        const float* r = loop.row(loop.main->getFirstModulator() + 3);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(r[k], 0.00005f) << mode;
    }
}

// Settled controllers (the usual state) fill exactly their sections with the target, at every
// sub-block length, also while another controller is still moving; sources past the last row
// (rowsKept of the four have rows) write no section but still take their values.
TEST(MainLoop, SettledControllersFillTheirSectionsAtEveryLength) {
    const int types[4] = {3, 2, 16, 17};
    const float targets[4] = {0.5f, -0.25f, 1.0f, 0.0f};
    for (int rowsKept : {4, 2, 0}) {
        for (int moving : {-1, 0, 3}) {
            for (int ticks = 1; ticks <= 4; ++ticks) {
                Loop loop;
                loop.engage();
                if (rowsKept < 4)
                    loop.info().modulationRowCount = loop.main->getFirstModulator() + rowsKept;
                loop.info().midiSmoothing = 0;
                for (int i = 0; i < 4; ++i)
                    loop.event(types[i], 0, targets[i]);
                loop.render(4);  // every controller reaches its target
                if (moving >= 0)
                    loop.event(types[moving], 0, targets[moving] + 0.5f);
                loop.render(ticks);
                const int first = loop.main->getFirstModulator();
                for (int i = 0; i < 4; ++i) {
                    const float* r = loop.row(first + i);
                    const float want = i == moving ? targets[i] + 0.5f : targets[i];
                    for (int k = 0; k < 4 * ticks; ++k) {
                        if (i >= rowsKept)
                            EXPECT_EQ(r[k], AM_HostInfo::kUnwrittenRow) << "no row: " << i << " " << ticks;
                        else if (i == moving)  // the linear ramp of mode 0
                            EXPECT_NEAR(r[k], targets[i] + 0.5f * static_cast<float>(k + 1) / (4.0f * ticks), 1e-6f)
                                << k;
                        else
                            EXPECT_EQ(r[k], want) << "controller " << i << " moving " << moving << " ticks " << ticks;
                    }
                    for (int k = 4 * ticks; k < 16; ++k)
                        EXPECT_EQ(r[k], AM_HostInfo::kUnwrittenRow) << "past the section: " << i << " " << ticks;
                    EXPECT_EQ(loop.main->controllers()->current[i], want);
                    EXPECT_EQ(loop.main->controllers()->slope[i], 0.0f);
                    EXPECT_EQ(loop.info().rowValues[first + i], want);
                }
            }
        }
    }
}

TEST(MainLoop, OwnParametersComeFirstAndTheCircuitsFollowShifted) {
    Loop loop;
    loop.engage();
    struct Case { int index; const char* name; uint32_t flags; float def; };
    for (const Case& c : {Case{0, "CcOp", 0x7, 100}, Case{1, "RnDm", 0x403, 10}, Case{2, "RnDmB", 0x2480, 0}}) {
        const ParamInfo* p = loop.main->getParameterInfo(c.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->shortNameText(), c.name);
        EXPECT_EQ(p->flags, c.flags);
        EXPECT_EQ(p->defaultValue, c.def);
        const AM_ValueName* names = nullptr;
        EXPECT_EQ(loop.main->getValueStrings(c.index, &names), 0);
    }
    EXPECT_EQ(loop.main->getParameterInfo(3), nullptr) << "the circuit part has no parameters here";
    EXPECT_FLOAT_EQ(loop.main->getOutputLevel(), 100.0f);
    loop.setParameter(0, 150.0f);
    EXPECT_FLOAT_EQ(loop.main->getOutputLevel(), 150.0f);
    const char* names[] = {"ModWhl", "PitchW", "CtrlA", "CtrlB"};
    for (int i = 0; i < 4; ++i) {
        ModSourceName n;
        loop.main->getModSourceName(i, &n);
        EXPECT_STREQ(n.name, names[i]);
    }
    EXPECT_EQ(loop.main->loopRecord()->firstSourceIndex, loop.main->getFirstModulator());
}

TEST(MainLoop, ARandomizeRequestRandomizesThePatchAndZeroDoesNothing) {
    VoiceRig rig;  // with the voice circuit's parameters to randomize
    rig.engage();
    const int before = rig.parameterWrites;
    rig.setParameter(2, 0.0f);
    EXPECT_EQ(rig.parameterWrites, before + 1) << "only the request itself";
    rig.setParameter(2, 1.0f);
    EXPECT_GT(rig.parameterWrites, before + 10) << "the tree's parameters were set";
}

TEST(MainLoop, UnwrittenSourcesOfAModuleReadAsZero) {
    LogCapture log;
    VoiceRig rig;  // the voice circuit writes its sources even with no voice sounding
    rig.engage();
    rig.render(4);
    EXPECT_FALSE(log.contains("ALERT! ModSource value"));
    EXPECT_TRUE(std::isfinite(rig.info().rowValues[rig.vc->getFirstModulator()]));
}

}  // namespace

namespace {

TEST(MainLoop, RunsItsModulesFromTheCompactListOnceTheMatrixIsAnnounced) {
    VoiceRig rig;
    rig.engage();
    rig.main->notifyModMatrices(&rig.rootRecord, 0);
    rig.note(60, 100);
    rig.renderTicks(8);
    float peak = 0.0f;
    for (float s : rig.sum)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.5f);
}

}  // namespace

namespace {

// A module of the main loop with two sources: it writes a ramp into each of its rows and adds
// a little of it into the voices' bus. It counts its runs, so a run too many or too few shows
// in every value after it.
class SourcesModule : public AM_AudioObject {
public:
    SourcesModule(AM_AudioMan* owner, const char* name, bool inUse, bool switchable) : AM_AudioObject(owner, name) {
        modulatorCount_ = 2;
        useCount_ = inUse ? 1 : 0;
        if (switchable)
            categoryMask_ |= AM_Kind::kHasActiveParameter;
    }
    int32_t getStateSize() override { return 0; }
    int32_t getSharedStateSize() override { return 16; }
    bool usesParameterCopy() override { return false; }
    // With `other`, the routine a refresh hands out counts a hundred runs a run.
    AM_ProcessCallback getProcessCallback(AM_HostInfo* h) override {
        return other ? &otherRoutine : AM_AudioObject::getProcessCallback(h);
    }
    static void otherRoutine(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) {
        auto* m = static_cast<SourcesModule*>(record->module);
        m->runs += 99;
        m->process(p, q, record, h);
    }
    bool other = false;
    void process(int32_t* p, int32_t* q, AM_ModuleRecord* record, AM_HostInfo* h) override {
        ++runs;
        float* out = h->channelBuffers + 64 * record->outputChannel;
        for (int32_t s = 0; s < 2; ++s) {
            float* row = h->modulationValues + 16 * (firstModulator_ + s);
            for (int32_t k = 4 * *p; k < 4 * (*p + *q); ++k)
                row[k] = 0.001f * static_cast<float>(runs) + 0.01f * static_cast<float>(k + s);
        }
        for (int32_t f = 16 * *p; f < 16 * (*p + *q); ++f)
            out[f] += 0.0001f * static_cast<float>(runs % 7);
    }
    int32_t runs = 0;
};

struct StepsRig : VoiceRig {
    explicit StepsRig(bool keep) {
        a = new SourcesModule(this, "SRCA: SourcesA", false, true);
        b = new SourcesModule(this, "SRCB: SourcesB", true, false);
        a->setChannelOffsets(kSum, kSum);
        b->setChannelOffsets(kSum, kSum);
        main->add(a);
        main->add(b);
        engage();
        main->keepSteps(keep);
    }
    // The main loop's "Active" parameter of the first module.
    void setActive(bool on) {
        for (int32_t i = 0; i < main->getNumParameters(false); ++i) {
            const ParamInfo* pi = main->getParameterInfo(i);
            if (pi != nullptr && pi->shortNameText() == "#SRCA") {
                setParameter(main->getFirstParameterIndex() + i, on ? 1.0f : 0.0f);
                return;
            }
        }
        ADD_FAILURE() << "no Active parameter";
    }
    SourcesModule* a = nullptr;
    SourcesModule* b = nullptr;
};

// The main loop runs the compact list from steps it made for it: the same runs, crossfades and
// source values, block by block, as the loop over the list itself, through the list's remakes
// (a module switched off, crossfading, left out, switched on again), fewer and more rows, and
// a list published without the last module and then with it again (each runs in full until
// the compact list is made from it), and a module's routine refreshed in the same list.
TEST(MainLoop, StepsKeptForTheCompactListRunAsTheListItself) {
    StepsRig kept(true), fresh(false);
    enum Change { kNone, kNotify, kOff, kOn, kFewerRows, kAllRows, kShorterList, kWholeList, kRefresh };
    struct At {
        int block;
        Change change;
    };
    const At changes[] = {{0, kNone},     {6, kNotify},    {14, kOff},    {16, kNotify}, {24, kNotify},
                          {30, kOn},      {34, kNotify},   {40, kFewerRows}, {48, kNotify}, {52, kAllRows},
                          {56, kShorterList}, {62, kNotify}, {70, kOff},    {71, kNotify}, {72, kOn},
                          {80, kWholeList}, {84, kNotify}, {88, kRefresh}};
    size_t next = 0;
    for (int block = 0; block < 96; ++block) {
        for (StepsRig* rig : {&kept, &fresh}) {
            if (block == 2)
                rig->note(60, 100);
            if (block == 60)
                rig->note(64, 90);
            if (next < std::size(changes) && changes[next].block == block) {
                switch (changes[next].change) {
                case kNone: break;
                case kNotify: rig->main->notifyModMatrices(&rig->rootRecord, 0); break;
                case kOff: rig->setActive(false); break;
                case kOn: rig->setActive(true); break;
                case kFewerRows: rig->info().modulationRowCount = rig->b->getFirstModulator() + 1; break;
                case kAllRows: rig->info().modulationRowCount = VoiceRig::kRows; break;
                case kShorterList: rig->main->setRunCount(rig->main->getModuleCount() - 1); break;
                case kWholeList: rig->main->setRunCount(rig->main->getModuleCount()); break;
                case kRefresh:
                    rig->b->other = true;
                    rig->main->requestCallbackRefresh(rig->b->getSharedState());
                    break;
                }
            }
            rig->render(1 + block % 4);
        }
        if (next < std::size(changes) && changes[next].block == block)
            ++next;
        ASSERT_EQ(kept.a->runs, fresh.a->runs) << "block " << block;
        ASSERT_EQ(kept.b->runs, fresh.b->runs) << "block " << block;
        ASSERT_EQ(std::memcmp(kept.info().rowValues, fresh.info().rowValues, sizeof kept.info().rowValues), 0)
            << "block " << block;
        ASSERT_EQ(kept.sum.size(), fresh.sum.size());
        ASSERT_EQ(std::memcmp(kept.sum.data(), fresh.sum.data(), kept.sum.size() * sizeof(float)), 0)
            << "block " << block;
    }
    EXPECT_GT(kept.a->runs, 0);
    EXPECT_GT(kept.b->runs, 500) << "the refreshed routine runs";
}

}  // namespace
