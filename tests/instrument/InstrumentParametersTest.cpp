// The product's shaping of the parameter set: ranges, published order, hidden parameters and
// parameters kept away from MIDI learn, with a missing name reported and skipped.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/ParamInfo.h"
#include "instrument/AM_OfflineRender.h"
#include "support/LogCapture.h"

namespace {

using namespace AM_ParamFlag;

struct Engaged {
    vexa_test::LogCapture log;
    AM_OfflineRender offline;
    const ParamInfo& info(const char* module, const char* parameter) {
        const ParamInfo* p = offline.engine().findParameter(module, parameter);
        EXPECT_NE(p, nullptr) << module << ":" << parameter;
        static const ParamInfo none;
        return p != nullptr ? *p : none;
    }
};

}  // namespace

TEST(InstrumentParameters, RangeAndRevisionsAreSet) {
    Engaged e;
    const ParamInfo& voicing = e.info("VCC", "Voicing");
    EXPECT_EQ(voicing.minValue, 1.0f);
    EXPECT_EQ(voicing.maxValue, 1.0f);
    EXPECT_EQ(voicing.defaultValue, 1.0f);
    EXPECT_EQ(e.offline.engine().getParameterValue(voicing.ParamID), 1.0f) << "the new default applies";

    struct Case { const char* parameter; int32_t revision; };
    for (const Case& c : {Case{"PB", 11263}, Case{"PBD", 11263}, Case{"Trsp", 11819}, Case{"FTun", 11819}})
        EXPECT_EQ(e.info("VCC", c.parameter).revision, c.revision) << c.parameter;
}

TEST(InstrumentParameters, HiddenAndUnlearnableParametersGetTheirFlags) {
    Engaged e;
    for (const char* name : {"PortaM", "Porta2", "PRange"}) {
        const ParamInfo& p = e.info("VCC", name);
        EXPECT_EQ(p.flags & (kAutomatable | kMidiLearn), 0u) << name;
        EXPECT_EQ(p.flags & (kHidden | kHiddenFromLearn), kHidden | kHiddenFromLearn) << name;
        EXPECT_EQ(p.publishedIndex, -1) << name << " is not shown to hosts";
    }
    // A sample of the table, first and last rows included: out of MIDI learn only.
    struct Case { const char* module; const char* parameter; };
    for (const Case& c : {Case{"PCore", "Swing"}, Case{"main", "#LFOG"}, Case{"VMas", "Pn11"}, Case{"Delay1", "Sync4"},
                          Case{"ENV2", "V2S2"}, Case{"LFO2", "Slew"}, Case{"ModFX1", "Qphs"}, Case{"Noise1", "PolW"},
                          Case{"OSC2", "Fmtze"}, Case{"Rev1", "Pre"}, Case{"VCC", "#VCF1"}, Case{"VCC", "Vc8"},
                          Case{"VCA1", "AttS"}}) {
        const ParamInfo& p = e.info(c.module, c.parameter);
        EXPECT_EQ(p.flags & kMidiLearn, 0u) << c.module << ":" << c.parameter;
        EXPECT_NE(p.flags & kHiddenFromLearn, 0u) << c.module << ":" << c.parameter;
        EXPECT_EQ(p.flags & kHidden, 0u) << c.module << ":" << c.parameter << " stays visible";
    }
    // Untouched parameters keep their learn flag.
    EXPECT_NE(e.info("VCF1", "Cut").flags & kMidiLearn, 0u);
}

TEST(InstrumentParameters, AMissingParameterIsReportedAndTheRestStillRuns) {
    // The voice mixer has no PanDpt: the call is reported and the calls after it still apply.
    Engaged e;
    EXPECT_EQ(e.offline.engine().findParameter("VCA1", "PanDpt"), nullptr);
    EXPECT_EQ(e.log.occurrences("ALERT! AM_AudioMan::hideParameter couldn't hide VCA1 PanDpt"), 1);
    EXPECT_NE(e.info("VCA1", "AttS").flags & kHiddenFromLearn, 0u);
}
