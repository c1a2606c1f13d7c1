/*
 * Builds a small engine for each test, drives it through dotted path texts and short scripts, and
 * checks the parameter values, script variables and log text that result. One ParamKeyWords object
 * resolves the names. Tests call it directly, and the compiler in KeywordEngine holds the same
 * object, so both ways in meet the same lookup code. Modules are added first, then the engine is
 * engaged, then the keyword object is built, and the compiler last. Expected indices are asked
 * from the engine at run time, so adding a module to the fixture does not break them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/params/ParaManFixture.h"
#include "engine/script/AM_MachineCompiler.h"
#include "engine/script/ParamKeyWords.h"

using vexa_params_test::LogCapture;
using vexa_params_test::param;
using vexa_params_test::ParamsEngine;
using vexa_params_test::ParamsModule;

namespace {

// A module that offers one script method, "setCell" (result int, two int arguments).
class GridModule : public ParamsModule, public AM_ScriptableObject {
public:
    using ParamsModule::ParamsModule;
    // One call of setCell. getScriptMethods fills in the signature and the owner, the machine
    // fills in the arguments, and callInt records them in the owner before it returns a*10+b.
    // setCell(2, 3.9) therefore records 2 and 3 and returns 2*10+3 = 23.
    struct Method : AM_AudioObjectMethod {
        GridModule* grid = nullptr;
        int32_t callInt() override {
            // Reading the arguments through .i is right only because the signature declares both
            // as int; a float argument would need the signature and this line changed together.
            grid->calls.push_back({arguments[0].i, arguments[1].i, moduleCount, addressedModule()});
            return arguments[0].i * 10 + arguments[1].i;
        }
    };
    // A null result is how a module says it has no method of that name. A match allocates a new
    // object and hands it out as a raw pointer that this module does not keep.
    AM_AudioObjectMethod* getScriptMethods(const char* name, int32_t) override {
        if (std::strcmp(name, "setCell") != 0)
            return nullptr;
        auto* m = new Method;
        // The first letter is the result type, the other two are the arguments. Their number is
        // what a call is checked against, so setCell(1) fails with -67.
        std::strcpy(m->signature, "III");
        m->grid = this;
        return m;
    }
    // The module count and the addressed module are taken during the call, so a test can check
    // them after the script has ended.
    struct Call { int32_t a, b, modules; AM_AudioObject* addressed; };
    std::vector<Call> calls;
};

// Two oscillators with Tune1..Tune4 and a stepped Wave, a filter, a locked and a meter parameter.
struct KeywordEngine {
    // Members are destroyed in reverse order. The machine goes before the keyword object whose raw
    // pointer it holds, and that goes before the engine it was built on; keep this order when
    // adding members.
    LogCapture log;
    ParamsEngine engine;
    ParamsModule* osc1 = nullptr;
    ParamsModule* osc2 = nullptr;
    ParamsModule* filter = nullptr;
    GridModule* grid = nullptr;
    std::unique_ptr<ParamKeyWords> keywords;
    std::unique_ptr<AM_MachineCompiler> machine;

    KeywordEngine() {
        // Walks over the addresses of the two members, so the loop can both store the new module
        // and tell from the address which name to give it.
        for (ParamsModule** m : {&osc1, &osc2}) {
            const char* name = m == &osc1 ? "OSC1: OSC1" : "OSC2: OSC2";
            *m = engine.addModule(name, {param("Tune1", 1, -48, 48, 0), param("Tune2", 1, -48, 48, 0),
                                         param("Tune3", 1, -48, 48, 0), param("Tune4", 1, -48, 48, 0),
                                         param("Wave", 0, 0, 10, 0), param("Wave Mix1", 1, 0, 100, 0),
                                         param("Wave Mix2", 1, 0, 100, 0)});
        }
        // Tests use the positions in this list as local indices: Cutoff 0, Locked 1, Meter 2, Mode
        // 3. Append new parameters at the end, and adjust the expected count of 4 when you do.
        // Scripts address the module by the text after the colon, Filter1.
        filter = engine.addModule("VCF1: Filter1", {param("Cutoff", 1, 0, 150, 75), param("Locked", 1, 0, 10, 1, 0x800),
                                                    param("Meter", 3, 0, 1, 0), param("Mode", 0, 0, 3, 0)});
        // addModule is used here for plain ParamsModule objects; the derived module is built by
        // hand and hung under the root instead. It has to be there before engage().
        grid = new GridModule(&engine, "Grid: Grid1", {param("Cells", 0, 0, 3, 0)});
        engine.root()->add(grid);
        engine.engage();
        keywords = std::make_unique<ParamKeyWords>(engine.para, &engine);
        machine = std::make_unique<AM_MachineCompiler>(keywords.get());
    }
    // Returns the compile's error code, and 0 says only that the text compiled. A script that was
    // stopped while running also gives 0, so check lastRunStopped() for that. The machine is kept
    // between calls.
    int32_t run(const std::string& text) {
        machine->compileLine(text, 1);
        return machine->lastError();
    }
    int32_t global(ParamsModule* m, int32_t local) { return engine.global(m, local); }
    float value(ParamsModule* m, int32_t local) { return engine.value(global(m, local)); }
    int32_t moduleIndex(AM_AudioObject* m) { return m->getObjectIndex(); }
};

}  // namespace

TEST(ParamKeyWords, ModulesAndParametersAreFoundByLongName) {
    KeywordEngine k;
    // Blanks and underscores do not count in a module name, so the three spellings below give one
    // index, while an unknown name gives -1.
    EXPECT_EQ(k.keywords->findModuleIndex("Filter1"), k.moduleIndex(k.filter));
    EXPECT_EQ(k.keywords->findModuleIndex("Filter 1"), k.moduleIndex(k.filter));
    EXPECT_EQ(k.keywords->findModuleIndex("Fil_ter1"), k.moduleIndex(k.filter));
    EXPECT_EQ(k.keywords->findModuleIndex("Nothing"), -1);
    k.keywords->setCurrentModule(k.moduleIndex(k.osc2));
    EXPECT_EQ(k.keywords->findModuleIndex("Current"), k.moduleIndex(k.osc2));
    EXPECT_EQ(k.keywords->findModuleIndex("Selected"), k.moduleIndex(k.osc2));  // none selected

    const int32_t osc2 = k.moduleIndex(k.osc2);
    // The call stands twice on purpose: the first places the search at Tune3, and only the repeat
    // can succeed with a single comparison. lastComparisons() has to be read before another lookup
    // changes it.
    EXPECT_EQ(k.keywords->findParameterInModule(osc2, "Tune3"), k.global(k.osc2, 2));
    EXPECT_EQ(k.keywords->findParameterInModule(osc2, "Tune3"), k.global(k.osc2, 2));
    EXPECT_EQ(k.keywords->lastComparisons(), 1);  // the search starts where it found the last one
    // The parameter is named "Wave Mix1" with a blank. Its local index is 5, after Tune1 to Tune4
    // (0 to 3) and Wave (4).
    EXPECT_EQ(k.keywords->findParameterInModule(osc2, "WaveMix1"), k.global(k.osc2, 5));
    EXPECT_EQ(k.keywords->findParameterInModule(osc2, "Cutoff"), -1);  // in another module
}

TEST(ParamKeyWords, ValuesByPathText) {
    KeywordEngine k;
    float v = 0;
    EXPECT_TRUE(k.keywords->getValue("Filter1.Cutoff", &v));
    EXPECT_FLOAT_EQ(v, 75.0f);
    EXPECT_TRUE(k.keywords->getValue("Filter1.Cutoff.max", &v));
    EXPECT_FLOAT_EQ(v, 150.0f);
    EXPECT_TRUE(k.keywords->getValue("Filter1.NumParameters", &v));
    EXPECT_FLOAT_EQ(v, 4.0f);
    EXPECT_FALSE(k.keywords->getValue("Filter1.Parameter0", &v));
    const int32_t tune = k.global(k.osc1, 0);
    // The path begins with Filter1 but the value lands in OSC1's Tune1. Scripts differ here:
    // Module[n].Parameter[k] counts k from 0 inside the module.
    EXPECT_TRUE(k.keywords->setValue(("Filter1.Parameter" + std::to_string(tune)).c_str(), 12.5f));
    EXPECT_FLOAT_EQ(k.value(k.osc1, 0), 12.5f);  // the number is a global index, whatever the module
    EXPECT_TRUE(k.keywords->getValue("Modulator.count", &v));
    EXPECT_FLOAT_EQ(v, static_cast<float>(k.engine.para->getModulationSourceNames().size()));
    EXPECT_FALSE(k.keywords->getValue("Modulator.none.x", &v));
    EXPECT_TRUE(k.log.contains("ERROR: No Modulator with that name: none"));

    EXPECT_TRUE(k.keywords->setValue("OSC1.Wave", 2.7f));
    EXPECT_FLOAT_EQ(k.value(k.osc1, 4), 2.0f);  // converted to an integer before it is set
    // A true result means that the path was accepted, not that the value changed: the locked
    // parameter keeps its 1. The meter on the next lines returns false and logs an error instead.
    EXPECT_TRUE(k.keywords->setValue("Filter1.Locked", 7.0f));
    EXPECT_FLOAT_EQ(k.value(k.filter, 1), 1.0f);
    EXPECT_FALSE(k.keywords->setValue("Filter1.Meter", 1.0f));
    EXPECT_TRUE(k.log.contains("ERROR: Can't write numerical value to  Filter1.Meter"));
}

TEST(ParamKeyWords, ScriptsReadAndWriteThroughAccessors) {
    KeywordEngine k;
    // Written past the script, straight into OSC2's third tune. The script must then read 33 by
    // two routes with different counting: OSC[2].Tune[3] counts from 1, Parameter[2] counts from
    // 0.
    k.engine.para->setParam(k.global(k.osc2, 2), 33.0f, 44100.0f, true);
    k.filter->active = true;
    ASSERT_EQ(k.run("int mods = Global.numModules; int all = Global.numParameters; float t = OSC[2].Tune[3];"
                    "int fid = Filter1.id; int act = Filter1.active; float outside = OSC[3].Tune[1];"
                    "int tid = OSC1.Tune2.id; float mx = Filter1.Cutoff.max; int np = OSC1.numParameters;"
                    "float mix = OSC[2].Wave.Mix[2]; float byNumber = Module[" +
                    std::to_string(k.moduleIndex(k.osc2)) + "].Parameter[2];"),
              0);
    EXPECT_EQ(k.machine->getInt("mods"), k.engine.getNumModules());
    EXPECT_EQ(k.machine->getInt("all"), k.engine.para->getNumAllParameters());
    EXPECT_FLOAT_EQ(k.machine->getFloat("t"), 33.0f);
    EXPECT_EQ(k.machine->getInt("fid"), k.moduleIndex(k.filter));
    EXPECT_EQ(k.machine->getInt("act"), 1);
    // There is no third oscillator. An index out of range is not a compile error; the read gives
    // 0.
    EXPECT_FLOAT_EQ(k.machine->getFloat("outside"), 0.0f);
    EXPECT_EQ(k.machine->getInt("tid"), k.global(k.osc1, 1));
    EXPECT_FLOAT_EQ(k.machine->getFloat("mx"), 150.0f);
    EXPECT_EQ(k.machine->getInt("np"), 7);
    EXPECT_FLOAT_EQ(k.machine->getFloat("byNumber"), 33.0f);
    // Tune1 to Tune4 lie next to each other in the registry, so the numbered family has four
    // members at a distance of 1, and Tune[i] can be reached by stepping from the first.
    EXPECT_TRUE(k.log.contains("found 4 x Tune1, striding 1"));
    // Switched off after the first script, so the second one shows that active is read from the
    // module when the script runs.
    k.filter->active = false;
    ASSERT_EQ(k.run("int off = Filter1.active;"), 0);
    EXPECT_EQ(k.machine->getInt("off"), 0);

    // Writes to the locked parameter and to the meter compile and run without an error code; only
    // the unchanged values afterwards show that they had no effect.
    ASSERT_EQ(k.run("OSC1.Wave = 2.7; OSC2.Wave = 7; Filter1.Cutoff = 20; Filter1.Locked = 9; Filter1.Meter = 1;"
                    "Module[" + std::to_string(k.moduleIndex(k.filter)) + "].Parameter[3] = 1.6;"
                    "for (int i = 1; i <= 4; i++) OSC[1].Tune[i] = i * 2;"),
              0);
    EXPECT_FLOAT_EQ(k.value(k.osc1, 4), 2.0f);  // a stepped parameter's accessor is an integer
    EXPECT_FLOAT_EQ(k.value(k.osc2, 4), 7.0f);
    EXPECT_FLOAT_EQ(k.value(k.filter, 3), 1.0f);  // cut like every script write of a stepped value
    EXPECT_FLOAT_EQ(k.value(k.filter, 0), 20.0f);
    EXPECT_FLOAT_EQ(k.value(k.filter, 1), 1.0f);  // locked
    EXPECT_FLOAT_EQ(k.value(k.filter, 2), 0.0f);  // a meter
    // The script's loop ran from 1 to 4 and wrote i * 2, so local indices 0 to 3 hold 2, 4, 6 and
    // 8.
    for (int32_t t = 0; t < 4; ++t)
        EXPECT_FLOAT_EQ(k.value(k.osc1, t), 2.0f * static_cast<float>(t + 1));
    EXPECT_TRUE(k.log.contains("setting Parameter"));
}

TEST(ParamKeyWords, NamesThatDoNotResolveFailTheCompile) {
    KeywordEngine k;
    // One machine takes all six texts in turn, so a failed compile must not disturb the next. They
    // cover an unknown module, parameter, global and property, a path with too many parts, and a
    // method on a parameter.
    for (const char* text : {"float a = Nothing.Cutoff;", "float a = Filter1.Nothing;", "float a = Module[1].a.b.c;",
                             "float a = Global.Unknown;", "Filter1.Cutoff.unknown = 1;", "OSC1.Wave.play(1);"}) {
        EXPECT_EQ(k.run(text), -68) << text;
    }
    // The slash and the n at the end are two ordinary characters of the expected message, not a
    // line break.
    EXPECT_TRUE(k.log.contains("Cannot directly access parameters of Module[] or Parameter[]/n"));
}

TEST(ParamKeyWords, ModuleMethodsAreCalledWithTheirArguments) {
    KeywordEngine k;
    // The second argument is a float literal for an int parameter, so it is cut to 3 before
    // callInt sees it.
    ASSERT_EQ(k.run("int r = Grid1.setCell(2, 3.9);"), 0);
    ASSERT_EQ(k.grid->calls.size(), 1u);
    EXPECT_EQ(k.grid->calls[0].a, 2);
    EXPECT_EQ(k.grid->calls[0].b, 3);
    EXPECT_EQ(k.grid->calls[0].modules, 1);
    EXPECT_EQ(k.grid->calls[0].addressed, k.grid);
    EXPECT_EQ(k.machine->getInt("r"), 23);
    // The two failures differ: a known method with too few arguments gives -67, a module without
    // that method gives -68.
    EXPECT_EQ(k.run("Grid1.setCell(1);"), -67);
    EXPECT_EQ(k.run("Filter1.setCell(1, 2);"), -68);
}

TEST(ParamKeyWords, AHostileScriptStopsAndTheEngineCarriesOn) {
    KeywordEngine k;
    // The loop pushes Cutoff far beyond its maximum of 150 until the chain limit ends the run. The
    // result is still 0, because the text compiled.
    ASSERT_EQ(k.run("float c = 0; for (;;) { c += 1; Filter1.Cutoff = c; }"), 0);
    EXPECT_TRUE(k.machine->lastRunStopped());
    EXPECT_TRUE(k.log.contains("stopped machine after 100000 instruction chains"));
    // Its writes did not flood the log, whose message budget serves the whole process.
    size_t lines = 0;
    // Searching again from p + 1 finds the next occurrence and ends when there is none. The count
    // must equal the limit, not just stay below it, so the first writes are still reported.
    for (size_t p = k.log.text().find("setting Parameter"); p != std::string::npos; p = k.log.text().find("setting Parameter", p + 1))
        ++lines;
    EXPECT_EQ(lines, static_cast<size_t>(ParamKeyWords::kRunTimeLogLines));
    // Where the loop stops is not fixed here, so the value is only held to the parameter's range.
    const float held = k.value(k.filter, 0);
    EXPECT_GT(held, 0.0f);
    EXPECT_LE(held, 150.0f);
    // Processing goes on after the stopped script, and a new script on the same machine can still
    // write the parameter.
    k.engine.block(3);
    ASSERT_EQ(k.run("Filter1.Cutoff = 42;"), 0);
    EXPECT_FLOAT_EQ(k.value(k.filter, 0), 42.0f);
}

// Random dotted names, indices and values through every lookup: whatever resolves reads and
// writes inside the registry, whatever does not is refused.
TEST(ParamKeyWords, RandomPathsResolveSafely) {
    KeywordEngine k;
    // Real names are mixed with properties, counters and names that do not exist, so some paths
    // resolve and others break off at different depths. Parts with an @ have a place for an index.
    static const char* const parts[] = {"OSC1", "OSC@", "Module@", "Global", "Parameter@", "Tune@", "Tune1", "Wave",
                                        "Mix@", "id", "type", "min", "max", "modSource", "moduleID", "numModules",
                                        "numParameters", "active", "Filter1", "Cutoff", "Parameter12", "Parameter0",
                                        "Locked", "Meter", "Modulator", "count", "setCell", "", "Grid1", "x@"};
    // The fixed seed repeats the same sequence on each run with a given standard library; the
    // distributions may differ between libraries.
    std::mt19937 random(7u);
    std::uniform_int_distribution<size_t> pick(0, std::size(parts) - 1);
    // The index range reaches below 0 and well beyond the few oscillators and tunes, so accessors
    // are also used out of bounds.
    std::uniform_int_distribution<int> partCount(1, 9), index(-3, 40);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (int round = 0; round < 4000; ++round) {
        std::string path;
        for (int p = partCount(random); p > 0; --p)
            path += std::string(path.empty() ? "" : ".") + parts[pick(random)];
        float v = 0.0f;
        k.keywords->getValue(path.c_str(), &v);
        k.keywords->setValue(path.c_str(), value(random));
        k.keywords->callMethod(path.c_str(), 1.0f, 2.0f, 3.0f);
        // Both kinds of object go through one loop, hence the cast to the common base. Either may
        // be null when the path does not resolve.
        for (AMM_ObjectAccessor* a : {k.keywords->createAccessor(path.c_str()),
                                      static_cast<AMM_ObjectAccessor*>(k.keywords->createMethod(path.c_str()))}) {
            if (a == nullptr)
                continue;
            // The indices are set before the first access, and each slot is filled, also those
            // that this path has no use for.
            for (auto& i : a->index)
                i = static_cast<int16_t>(index(random));
            (void)a->getFloat();
            (void)a->getInt();
            a->setFloat(value(random));
        }
        // Runs at round 0 and then every 500 rounds. It stands after the loop above because the
        // accessors of this round are no longer used by then.
        if (round % 500 == 0) {
            k.keywords->clearSymbols();
            k.log.clear();
        }
    }
    EXPECT_FLOAT_EQ(k.value(k.filter, 1), 1.0f);  // the locked parameter never moved
    EXPECT_FLOAT_EQ(k.value(k.filter, 2), 0.0f);
}

// A stepped value comes out the same whichever way a script reaches the parameter: by its
// module and name (an int accessor, so the script's own conversion cuts), by module and
// parameter numbers, by global number, or by path text; every route cuts towards zero.
TEST(ParamKeyWords, SteppedValuesAreCutTheSameOverEveryRoute) {
    KeywordEngine k;
    const int32_t mode = k.global(k.filter, 3);  // Mode, stepped 0..3
    // In the script routes the % marks where the value goes. The second route needs the local
    // index 3, the third the global index of the same parameter.
    const std::string routes[] = {
        "Filter1.Mode = %;",
        "Module[" + std::to_string(k.moduleIndex(k.filter)) + "].Parameter[3] = %;",
        "Global.Parameter[" + std::to_string(mode) + "] = %;",
        "",  // by path text
    };
    struct Case { float written; float expected; };
    // 2.5 and 2.7 tell cutting from rounding, and -0.7 tells cutting towards zero from rounding
    // down. 9.6 ends at 3, the top of the parameter's range.
    const Case cases[] = {{2.7f, 2.0f}, {2.5f, 2.0f}, {1.2f, 1.0f}, {0.9999f, 0.0f}, {-0.7f, 0.0f}, {3.0f, 3.0f},
                          {9.6f, 3.0f}};
    for (const std::string& route : routes) {
        for (const Case& c : cases) {
            // Starting from 1 makes a write that did nothing visible in each case but 1.2, whose
            // expected result is 1 as well.
            k.engine.para->setParam(mode, 1.0f, 44100.0f, true);
            if (route.empty()) {
                ASSERT_TRUE(k.keywords->setValue("Filter1.Mode", c.written));
            } else {
                std::string code = route;
                // std::to_string writes six decimals, so 0.9999 becomes 0.999900 and stays below 1
                // in the script text.
                code.replace(code.find('%'), 1, std::to_string(c.written));
                ASSERT_EQ(k.run(code), 0) << code;
            }
            EXPECT_FLOAT_EQ(k.engine.value(mode), c.expected) << (route.empty() ? "path text" : route) << " " << c.written;
        }
    }
}

// A parameter is also found by the short name of the preset's own lines when no long name
// matches.
TEST(ParamKeyWords, ParametersAreFoundByShortNameLast) {
    ParamsEngine engine;
    ParamsModule* voices = engine.addModule("VCC: VoiceCircuit", {param("Trsp", 0, -24, 24, 0), param("Voices", 0, 1, 16, 2)});
    engine.engage();
    // The first name is the short one, the second the long one. They are set before the keyword
    // object does its first lookup.
    engine.para->paramInfoForSetup(engine.global(voices, 0))->setNames("Trsp", "Transpose");
    ParamKeyWords keywords(engine.para, &engine);
    const int32_t module = keywords.findModuleIndex("VoiceCircuit");
    EXPECT_EQ(keywords.findParameterInModule(module, "Transpose"), engine.global(voices, 0));
    // Trsp matches only as a short name, since no long name here equals it. The next line shows
    // that the beginning of a name is not enough.
    EXPECT_EQ(keywords.findParameterInModule(module, "Trsp"), engine.global(voices, 0));
    EXPECT_EQ(keywords.findParameterInModule(module, "Trs"), -1);
}
