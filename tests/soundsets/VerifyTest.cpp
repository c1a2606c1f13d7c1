/*
 * Builds small soundset folders on disk, runs the soundset check on them and compares the exact
 * wording of the errors, notes and log files it leaves. Preset text and config text are joined
 * into a temporary folder by the fixture, which also holds the progress and context that a run
 * needs. The first two tests check in the calling thread and read the report from the context; the
 * last starts the threaded check-and-pack run and ticks the context until it finishes. The log
 * opener is set outside the fixture object, so each fixture installs its own and takes it away
 * again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "soundsets/AM_Verify.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::TempFolder;

namespace {

// The product lands in the #AM line and the meta text in the leading comment block, so a test can
// spoil one and keep the other valid: "Solm" gives a wrong product, a meta without the Author part
// a missing author.
std::string preset(const std::string& product = "VexaKT", const std::string& meta = "Bank:\n'Pads'\n\nAuthor:\n'Jo'\n") {
    return "/*@Meta\n\n" + meta + "*/\n#AM=" + product + "\n#Vers=10001\n#cm=main\n";
}

// Left without its closing brace on purpose: folder() appends any further fields and then the
// brace, so this text alone is not valid JSON.
const std::string kConfig =
    R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":["VexaKT"],)"
    R"("min_product_version":"1.0.0","title":"Pads","revision":1,"author":"Jo","copyright":"c","description":"d")";

// Everything one run needs. The opener lambda captures this, so a fixture must stay where it was
// built, and the destructor clears the opener before the members it writes to are gone.
struct VerifyFixture {
    TempFolder temp{"verify"};
    std::shared_ptr<SharedProgress> progress = SharedProgress::create();
    std::shared_ptr<VerifyThreadContext> context = VerifyThreadContext::create();
    std::vector<fs::path> opened;

    VerifyFixture() {
        // Agrees with the manufacturer and product in kConfig and with the default product of
        // preset(), so a plain folder raises no product error.
        context->productIdentity = {"Ovra", "VexaKT", "VexaKT", true};
        setLogOpener([this](const fs::path& log) { opened.push_back(log); });
    }
    ~VerifyFixture() { setLogOpener(nullptr); }

    // The extra config must begin with a comma, since it follows the last field of kConfig:
    // ,"factory_content":"yes" becomes one more member before the brace.
    fs::path folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
                    const std::string& extraConfig = "") {
        const fs::path root = temp.path() / name;
        temp.write(name + "/config.json", kConfig + extraConfig + "}");
        for (const auto& [path, data] : files)
            temp.write(name + "/" + path, data);
        return root;
    }
    // The returned reference points into context->results, which the next call clears, so finish
    // with one report before asking for another.
    const Report& verifyOne(const fs::path& path) {
        context->results.clear();
        verifySoundsets({path}, *progress, *context);
        return context->results.back().second;
    }
};

// Compares whole messages, so a changed quote or full stop in the wording fails the test.
bool hasError(const Report& report, const std::string& text) {
    return std::find(report.errors.begin(), report.errors.end(), text) != report.errors.end();
}

TEST(SoundsetVerify, RulesForThePlaceOfEachFile) {
    VerifyFixture f;
    struct Case {
        std::string entry, data, problem;  // problem empty: none expected for the entry
    };
    // All rows go into one folder and are checked in a single run. Wavetables need a subfolder
    // named like the title "Pads" in kConfig, hence Other fails and Pads passes.
    const std::vector<Case> cases = {
        {"Presets/VexaKT/Set/Lead.h2p", preset(), ""},
        {"Presets/VexaKT/Loose.h2p", preset(), "'Presets/VexaKT/Loose.h2p' requires a subfolder."},
        {"Presets/Other/Set/X.h2p", preset(), "in path 'Presets/Other/Set/X.h2p' product 'Other' not supported."},
        {"Presets/VexaKT/Set/Wrong.h2p", preset("Solm"),
         "'Presets/VexaKT/Set/Wrong.h2p' wrong product name, found: 'Solm' expected: 'VexaKT'"},
        {"Presets/VexaKT/Set/NoAuthor.h2p", preset("VexaKT", "Bank:\n'B'\n"),
         "preset 'Presets/VexaKT/Set/NoAuthor.h2p' requires Author name."},
        {"Modules/Nope/x.h2p", "#AM=VexaKT\n#cm=OSC1\n", "'Modules/Nope/x.h2p' could not determine module shortname for 'Nope'."},
        {"Wavetables/Saw.wav", "w", "'Wavetables/Saw.wav' requires a subfolder."},
        {"Wavetables/Other/Saw.wav", "w", "'Wavetables/Other/Saw.wav' requires subfolder of same name as soundset: 'Pads'."},
        {"Wavetables/Pads/Saw.wav", "w", ""},
        {"Tunefiles/a.scl", "x", "'Tunefiles/a.scl' unknown file in directory"},
        {"Documentation/Read me {1}.pdf", "x", ""},
        {"Elsewhere/x.txt", "x", "'Elsewhere/x.txt' file not recognized"},
        {"Presets/VexaKT/Set/.DS_Store", "x", ""},
        {"Presets/VexaKT/Set/Empty.h2p", "", ""},
        {"NKS Previews/VexaKT/Set/Lead.ogg", "o", "'NKS Previews/VexaKT/Set/Lead.ogg' ogg file requires extension '.nksf.ogg' or '.nksfx.ogg'"},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Case& c : cases)
        files.emplace_back(c.entry, c.data);
    const Report& report = f.verifyOne(f.folder("Pads", files));
    for (const Case& c : cases) {
        if (!c.problem.empty()) {
            EXPECT_TRUE(hasError(report, c.problem)) << c.problem;
            continue;
        }
        // Rows without a problem may not be named in any error. The quotes around the entry keep
        // it from matching inside a longer path.
        for (const std::string& e : report.errors) {
            EXPECT_EQ(e.find("'" + c.entry + "'"), std::string::npos) << e;
        }
    }
    // Passing files must also leave a note, and braces in a file name must come out unchanged.
    const std::vector<std::string>& notes = report.notes;
    EXPECT_NE(std::find(notes.begin(), notes.end(), "preset 'Presets/VexaKT/Set/Lead.h2p' (verified)"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "wavetable file: 'Wavetables/Pads/Saw.wav'"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "documentation file: 'Documentation/Read me {1}.pdf'"), notes.end());

    // With factory content a preset directly in the sub-product folder passes.
    const Report& factory = f.verifyOne(f.folder("Factory", {{"Presets/VexaKT/Loose.h2p", preset()}}, R"(,"factory_content":"yes")"));
    // front() is evaluated only when the expectation fails, and then the list holds at least the
    // error that was found.
    EXPECT_FALSE(hasError(factory, "'Presets/VexaKT/Loose.h2p' requires a subfolder.")) << factory.errors.front();
}

TEST(SoundsetVerify, CounterpartsAndDuplicateNames) {
    VerifyFixture f;
    const Report& report = f.verifyOne(f.folder("Pads", {{"Presets/VexaKT/A/Lead.h2p", preset()},
                                                         {"Presets/VexaKT/B/Lead.h2p", preset()},
                                                         {"NKS Previews/VexaKT/Set/Solo.nksf.ogg", "ogg"}}));
    EXPECT_TRUE(hasError(report, "preset name 'Lead' is not unique, appears 2 times."));
    EXPECT_TRUE(hasError(report, "Archive contains Ovra presets and NKS previews for product VexaKT, but no NKS presets"));

    Report direct;
    // The lists are presets, NKS presets and NKS previews. Lead is in all three and gives nothing;
    // Pad lacks an NKS preset, Bass lacks both partners and gives two errors, Solo lacks an NKS
    // preset: four in all, compared in order.
    checkCounterparts(direct, {{"VexaKT", {"Set/Lead", "Set/Pad"}}}, {{"VexaKT", {"Set/Lead", "Set/Bass"}}},
                      {{"VexaKT", {"Set/Lead", "Set/Solo"}}}, {"VexaKT"});
    EXPECT_EQ(direct.errors, (std::vector<std::string>{"preset 'Set/Pad' has no NKS preset counterpart",
                                                        "NKS preset 'Set/Bass' has no preset counterpart",
                                                        "NKS preset 'Set/Bass' has no NKS preview",
                                                        "NKS preview 'Set/Solo' has no NKS preset counterpart"}));
    // The key drops the first two folders and the whole extension, even the double .nksf.ogg, so a
    // preset and its preview meet under one key.
    EXPECT_EQ(counterpartKey("NKS Previews/VexaKT/Set/Lead.nksf.ogg"), "Set/Lead");
    EXPECT_EQ(counterpartKey("Presets/VexaKT/Set/Lead.h2p"), "Set/Lead");
}

TEST(SoundsetVerify, LogsBesideEachFolderAndNothingPackedWhenOneFails) {
    VerifyFixture f;
    const fs::path good = f.folder("Good", {{"Presets/VexaKT/Set/Lead {x}.h2p", preset()}});
    const fs::path bad = f.folder("Bad", {{"Wavetables/Saw.wav", "w"}});
    f.context->thread = startVerifyAndPack({good, bad}, f.progress, f.context);
    // Files and results are looked at only after the tick reports Finished, because the work runs
    // on another thread.
    while (f.context->onGuiTick() != ThreadContext::Tick::Finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Good passes its own check, yet is not packed because Bad fails in the same run.
    EXPECT_FALSE(fs::exists(f.temp.path() / "Good.ovra-soundset"));
    EXPECT_FALSE(fs::exists(f.temp.path() / "Bad.ovra-soundset"));
    const std::string goodLog = TempFolder::read(f.temp.path() / "Good.ovra-soundset-log.txt");
    EXPECT_TRUE(goodLog.starts_with("verify for path " + good.string() + " passed.\r\n\r\nmanifest:\r\n\r\n")) << goodLog;
    EXPECT_NE(goodLog.find("preset 'Presets/VexaKT/Set/Lead {x}.h2p' (verified)\r\n"), std::string::npos) << goodLog;
    const std::string badLog = TempFolder::read(f.temp.path() / "Bad.ovra-soundset-log.txt");
    EXPECT_TRUE(badLog.starts_with("verify for path " + bad.string() + " reported 1 problem(s):\r\n\r\n")) << badLog;
    // Both folders get a log, but only the failed one's is opened.
    EXPECT_EQ(f.opened, (std::vector<fs::path>{f.temp.path() / "Bad.ovra-soundset-log.txt"}));

    // Both pass: both are packed.
    VerifyFixture g;
    // The second fixture has its own temporary folder and takes over the opener, which is why
    // f.opened is checked before this point.
    const fs::path one = g.folder("One", {{"Presets/VexaKT/Set/Lead.h2p", preset()}});
    g.context->overwriteMode = Skip;
    g.context->thread = startVerifyAndPack({one}, g.progress, g.context);
    while (g.context->onGuiTick() != ThreadContext::Tick::Finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(fs::exists(g.temp.path() / "One.ovra-soundset")) << g.context->results[0].second.errors.size();
    EXPECT_TRUE(g.opened.empty());
}

}  // namespace
