// VexaKT in Ardour 7, driven headless: sessions built through Ardour's Lua API with the built
// bundle inserted in each format, a phrase played from a MIDI region and exported, and what Ardour
// shows and saves checked against what the instrument plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ardour/ArdourHost.h"
#include "ardour/ExportMeasure.h"
#include "instrument/AM_OfflineRender.h"
#include "support/OtherUser.h"
#include "support/TempFolder.h"
#include "vexakt-render/Vst3Host.h"

using namespace vexa_ardour_test;
namespace fs = std::filesystem;

namespace {

// A C major chord for one second, then A4 alone, at 120 bpm.
const std::vector<PhraseNote> kPhrase = {{0.0, 2.0, 60, 100}, {0.0, 2.0, 64, 100}, {0.0, 2.0, 67, 100},
                                         {2.5, 2.0, 69, 100}};
constexpr double kPhraseBeats = 5.0, kExportSeconds = 3.0;
struct Segment {
    const char* what;
    double from, to;
};
constexpr Segment kChord{"chord", 0.15, 0.95}, kA4{"A4", 1.4, 2.2};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The published parameters of a new instance, normalised, as the engine plays them; NaN for a
// parameter without a range, which has one value whatever the host holds.
std::vector<double> startingValues() {
    AM_OfflineRender render;
    VexaKT& engine = render.engine();
    std::vector<double> values;
    for (int32_t i = 0, n = engine.getNumParameters(true); i < n; ++i) {
        const ParamInfo* p = engine.getParamInfo(i, true);
        const double v = engine.getDisplayedValue(p->ParamID, false);
        values.push_back(p->maxValue > p->minValue ? (v - p->minValue) / (p->maxValue - p->minValue) : std::nan(""));
    }
    return values;
}

int indexOf(const ArdourRun& run, const std::string& label) {
    for (const HostParameter& p : run.parameters)
        if (p.label == label || p.label.ends_with(": " + label))
            return p.index;
    return -1;
}

// The phrase through the built VST 3 plug-in the way the command-line host renders it.
StereoFile referenceRender(const fs::path& bundle) {
    Vst3RenderRequest request;
    request.library = (bundle / "Contents" / "x86_64-linux" / "VexaKT.so").string();
    request.frames = static_cast<int64_t>(kExportSeconds * request.sampleRate);
    for (const PhraseNote& n : kPhrase) {
        const auto at = [&](double beat) { return static_cast<int64_t>(beat * 0.5 * request.sampleRate); };
        request.messages.push_back({at(n.beat), 0x90, static_cast<uint8_t>(n.key), static_cast<uint8_t>(n.velocity)});
        request.messages.push_back({at(n.beat + n.beats), 0x80, static_cast<uint8_t>(n.key), 0});
    }
    StereoFile file;
    std::string error;
    EXPECT_TRUE(renderThroughVst3(request, file.left, file.right, error)) << error;
    file.rate = request.sampleRate;
    return file;
}

struct Measured {
    double chordDb, a4Db;
    BandPitch c4, e4, g4, a4;
};
Measured measure(const StereoFile& file) {
    const std::vector<float> chord = monoSegment(file, kChord.from, kChord.to);
    const std::vector<float> a4 = monoSegment(file, kA4.from, kA4.to);
    const auto band = [&](const std::vector<float>& x, double hertz) {
        return bandPitch(x, file.rate, hertz * 0.97, hertz * 1.03);
    };
    return {rmsDb(chord), rmsDb(a4), band(chord, 261.63), band(chord, 329.63), band(chord, 392.0), band(a4, 440.0)};
}

// What differs between two renders of the phrase, segment by segment: the level by more than
// 0.5 dB, or one of the reference's strongest partials (down to 20 dB below the strongest) not
// within 1 Hz of one of the other's. Empty when they agree.
std::string differences(const StereoFile& got, const StereoFile& reference) {
    std::ostringstream out;
    for (const Segment& s : {kChord, kA4}) {
        const std::vector<float> a = monoSegment(got, s.from, s.to), b = monoSegment(reference, s.from, s.to);
        const double levels[2] = {rmsDb(a), rmsDb(b)};
        if (!(std::abs(levels[0] - levels[1]) <= 0.5))
            out << s.what << ": " << levels[0] << " dB against " << levels[1] << " dB\n";
        const std::vector<Partial> mine = strongestPartials(a, got.rate, 12), theirs = strongestPartials(b, reference.rate, 6);
        for (const Partial& p : theirs) {
            if (p.level < 0.1)
                continue;
            const bool found = std::any_of(mine.begin(), mine.end(), [&](const Partial& q) { return std::abs(q.hertz - p.hertz) <= 1.0; });
            if (!found)
                out << s.what << ": no partial within 1 Hz of " << p.hertz << " Hz (level " << p.level << ")\n";
        }
    }
    return out.str();
}

class ArdourSession : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        // Each test its own Ardour folders, so that a program running them all one after the
        // other starts each from nothing, as ctest's processes do.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        host_ = std::make_unique<ArdourHost>(vexa_test::testHome() / ("ardour-" + test));
        ASSERT_EQ(host_->problem(), "");
    }
    std::string name(const std::string& what) const { return what + "-" + formatName(GetParam()); }
    // A session with the phrase, exported; the export file, empty on failure.
    StereoFile exported(const std::string& session, const std::map<int, double>& set = {}) {
        lastCreate_ = host_->createSession(session, GetParam(), set);
        EXPECT_TRUE(lastCreate_.finished) << lastCreate_.output;
        EXPECT_TRUE(host_->addRegion(session, kPhrase, kPhraseBeats));
        const ArdourRun run = host_->exportSession(session, kExportSeconds);
        EXPECT_TRUE(run.finished && run.exported) << run.output;
        lastRun_ = run;
        return readWave(host_->exportFile(session).string());
    }

    std::unique_ptr<ArdourHost> host_;
    ArdourRun lastCreate_, lastRun_;
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Formats, ArdourSession, ::testing::Values(Format::Vst3, Format::Vst2),
                         [](const ::testing::TestParamInfo<Format>& info) { return formatName(info.param); });

// Ardour reads a VST 3 plug-in's declared defaults at insert and a VST 2.4 plug-in's values: in
// both formats what it shows, saves and later pushes back must be what the instance plays.
TEST_P(ArdourSession, ShowsAfterInsertTheValuesTheInstancePlays) {
    const ArdourRun run = host_->createSession(name("insert"), GetParam());
    ASSERT_TRUE(run.finished) << run.output;
    const std::vector<double> expected = startingValues();
    ASSERT_EQ(run.parameters.size(), expected.size()) << "Ardour lists every published parameter, nothing else\n"
                                                      << run.output;
    int differing = 0;
    for (const HostParameter& p : run.parameters) {
        // A parameter Ardour can show only by number is one a user cannot find.
        const size_t colon = p.label.find(": ");
        EXPECT_FALSE(p.label.empty() || (colon != std::string::npos && colon + 2 == p.label.size()))
            << "parameter " << p.index << " has the label '" << p.label << "'";
        const double shown = p.normalised(), plays = expected[static_cast<size_t>(p.index)];
        if (!std::isnan(plays) && std::abs(shown - plays) > 1e-4) {
            ++differing;
            ADD_FAILURE() << p.label << ": Ardour shows " << p.value << " (" << shown << " of its range), the instance plays "
                          << plays;
        }
    }
    EXPECT_EQ(differing, 0);
}

// The export plays the starting sound: every note at its pitch, nothing out of range. A VST 3
// render of the same phrase (the command-line host's) is the reference for level and pitch.
TEST_P(ArdourSession, ExportsThePhraseAsTheInstrumentPlaysIt) {
    const StereoFile file = exported(name("phrase"));
    ASSERT_GE(file.frames(), static_cast<size_t>(2.9 * 48000.0));
    EXPECT_EQ(file.rate, 48000.0);
    const SampleFaults faults = sampleFaults(file);
    EXPECT_EQ(faults.nonFinite, 0u);
    EXPECT_EQ(faults.fullScale, 0u) << "peak " << faults.peak;
    EXPECT_GT(faults.peak, 0.05f);

    const StereoFile referenceFile = referenceRender(host_->bundle());
    const Measured got = measure(file), reference = measure(referenceFile);
    struct Pitch { const char* note; BandPitch got, reference; double hertz; };
    for (const Pitch& p : {Pitch{"C4", got.c4, reference.c4, 261.63}, Pitch{"E4", got.e4, reference.e4, 329.63},
                           Pitch{"G4", got.g4, reference.g4, 392.0}, Pitch{"A4", got.a4, reference.a4, 440.0}}) {
        // The two oscillators lie a few cents either side of the note: their power-weighted mean
        // stays within a quarter semitone of it, and so does the reference's.
        EXPECT_NEAR(p.got.hertz, p.hertz, p.hertz * 0.015) << p.note;
        EXPECT_NEAR(p.got.hertz, p.reference.hertz, 1.0) << p.note;
        EXPECT_GT(p.got.spread, 0.5) << p.note << ": one oscillator only";
    }
    // Ardour resets and loads each format its own number of times before the export; the
    // command-line host resets once. The sound is the same.
    EXPECT_EQ(differences(file, referenceFile), "");
    RecordProperty("chord_db", std::to_string(got.chordDb) + " (reference " + std::to_string(reference.chordDb) + ")");
    RecordProperty("a4_db", std::to_string(got.a4Db) + " (reference " + std::to_string(reference.a4Db) + ")");
    RecordProperty("a4_hz", std::to_string(got.a4.hertz) + " (reference " + std::to_string(reference.a4.hertz) + ")");
}

// One session with the instrument in each format: the two exports agree with each other.
TEST(ArdourSessionFormats, ExportTheSameSoundInBothFormats) {
    ArdourHost host(vexa_test::testHome() / "ardour-both-formats");
    ASSERT_EQ(host.problem(), "");
    StereoFile files[2];
    for (const Format format : {Format::Vst3, Format::Vst2}) {
        const std::string session = std::string("both-") + formatName(format);
        ASSERT_TRUE(host.createSession(session, format).finished);
        ASSERT_TRUE(host.addRegion(session, kPhrase, kPhraseBeats));
        const ArdourRun run = host.exportSession(session, kExportSeconds);
        ASSERT_TRUE(run.finished && run.exported) << run.output;
        files[format == Format::Vst3 ? 0 : 1] = readWave(host.exportFile(session).string());
        ASSERT_GE(files[format == Format::Vst3 ? 0 : 1].frames(), static_cast<size_t>(2.9 * 48000.0));
    }
    EXPECT_EQ(differences(files[1], files[0]), "") << "VST 2.4 against VST 3";
    EXPECT_EQ(differences(files[0], files[1]), "") << "VST 3 against VST 2.4";
}

// A parameter set through Ardour is saved with the session, reads back in a new process and
// changes what the export plays: the instrument's output level, from 100 to 50, plays 6 dB lower.
TEST_P(ArdourSession, KeepsAParameterSetInArdourAcrossSaveAndReload) {
    const StereoFile plain = exported(name("plain"));
    const int output = indexOf(lastCreate_, "Output");
    ASSERT_GE(output, 0) << "Ardour lists the output level";
    const HostParameter before = lastCreate_.parameters[static_cast<size_t>(output)];
    ASSERT_NEAR(before.value, before.lower + 0.5 * (before.upper - before.lower), 1e-3 * (before.upper - before.lower));
    const double set = before.lower + 0.25 * (before.upper - before.lower);
    const StereoFile quieter = exported(name("quieter"), {{output, set}});
    ASSERT_TRUE(lastRun_.finished);
    ASSERT_GT(lastRun_.parameters.size(), static_cast<size_t>(output));
    EXPECT_NEAR(lastRun_.parameters[static_cast<size_t>(output)].value, set, 1e-3 * (before.upper - before.lower))
        << "the reloaded session reads the value back";
    EXPECT_NEAR(measure(quieter).chordDb - measure(plain).chordDb, -6.0, 1.0) << "the saved level plays";

    // Set while the session is open and exported by the same process: the value Ardour now shows
    // plays, not the one it held before.
    const ArdourRun live = host_->exportSession(name("plain"), kExportSeconds, {{output, set}});
    ASSERT_TRUE(live.finished && live.exported) << live.output;
    const StereoFile changed = readWave(host_->exportFile(name("plain")).string());
    EXPECT_NEAR(measure(changed).chordDb - measure(plain).chordDb, -6.0, 1.0) << "the level set in Ardour plays";
}

// A session whose saved state is damaged: the instance refuses it with a log line, plays its
// starting sound, and Ardour goes on to export.
TEST_P(ArdourSession, PlaysTheStartingSoundFromADamagedSessionState) {
    const std::string session = name("damaged");
    ASSERT_TRUE(host_->createSession(session, GetParam()).finished);
    ASSERT_TRUE(host_->addRegion(session, kPhrase, kPhraseBeats));
    std::string text = readText(host_->sessionFile(session));
    const size_t open = text.find("<chunk");
    const size_t begin = open == std::string::npos ? open : text.find('>', open) + 1;
    const size_t end = begin == std::string::npos ? begin : text.find("</chunk>", begin);
    ASSERT_NE(end, std::string::npos) << "Ardour saved the plug-in's state";
    std::string chunk = base64Decode(text.substr(begin, end - begin));
    // One character of every encoded section changed: its checksum no longer matches.
    int damaged = 0;
    for (size_t at = chunk.find("$$$$"); at != std::string::npos; at = chunk.find("$$$$", at + 4)) {
        const size_t body = chunk.find('?', at);
        ASSERT_NE(body, std::string::npos);
        char& c = chunk[body + 40];
        c = c == 'a' ? 'b' : 'a';
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
    text.replace(begin, end - begin, base64Encode(chunk));
    std::ofstream(host_->sessionFile(session), std::ios::binary) << text;

    const ArdourRun run = host_->exportSession(session, kExportSeconds);
    EXPECT_TRUE(run.finished && run.exported) << run.output;
    // One refusal in the log, although Ardour hands a VST 3 state over twice: the same bytes
    // are refused again without being read again.
    EXPECT_EQ(run.countLines("ERROR AM_ParaMan::readSetting"), 1) << run.output;
    EXPECT_EQ(run.countLines("Checksum mismatch"), 1) << run.output;
    const StereoFile file = readWave(host_->exportFile(session).string());
    ASSERT_GT(file.frames(), 0u);
    const Measured got = measure(file);
    EXPECT_NEAR(got.a4.hertz, 440.0, 440.0 * 0.015);
    EXPECT_GT(got.chordDb, -40.0) << "the starting sound plays";
    EXPECT_EQ(sampleFaults(file).nonFinite, 0u);
}

// A read-only install, as a system-wide one is for its users: Ardour, run by a user who cannot
// write the bundle, inserts and plays the instrument, saves a changed value and plays it after a
// reload, and nothing is written into the bundle.
TEST_P(ArdourSession, PlaysFromAReadOnlyInstall) {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    ArdourHost host(vexa_test::testHome() / ("ardour-" + test + "-read-only"), true);
    ASSERT_EQ(host.problem(), "");
    std::map<std::string, fs::file_time_type> before;
    for (const auto& entry : fs::recursive_directory_iterator(host.bundle()))
        before[entry.path().string()] = entry.last_write_time();

    // Two sessions, the second with the output level set through Ardour, saved and exported by
    // new processes.
    std::map<std::string, double> chordDb;
    double set = 0.0;
    int output = -1;
    for (const char* kind : {"plain", "quieter"}) {
        const std::string session = name(std::string("read-only-") + kind);
        std::map<int, double> values;
        if (output >= 0)
            values[output] = set;
        const ArdourRun created = host.createSession(session, GetParam(), values);
        ASSERT_TRUE(created.finished) << created.output;
        if (output < 0) {
            output = indexOf(created, "Output");
            ASSERT_GE(output, 0);
            const HostParameter& level = created.parameters[static_cast<size_t>(output)];
            set = level.lower + 0.25 * (level.upper - level.lower);
        }
        ASSERT_TRUE(host.addRegion(session, kPhrase, kPhraseBeats));
        const ArdourRun run = host.exportSession(session, kExportSeconds);
        ASSERT_TRUE(run.finished && run.exported) << run.output;
        if (values.count(output) != 0) {
            ASSERT_GT(run.parameters.size(), static_cast<size_t>(output));
            EXPECT_NEAR(run.parameters[static_cast<size_t>(output)].value, set, 1e-3 * std::max(set, 1.0));
        }
        const StereoFile file = readWave(host.exportFile(session).string());
        ASSERT_GT(file.frames(), 0u);
        EXPECT_EQ(sampleFaults(file).nonFinite, 0u);
        chordDb[kind] = measure(file).chordDb;
    }
    EXPECT_GT(chordDb["plain"], -40.0) << "the instrument plays";
    EXPECT_NEAR(chordDb["quieter"] - chordDb["plain"], -6.0, 1.0) << "the saved level plays";

    std::map<std::string, fs::file_time_type> after;
    for (const auto& entry : fs::recursive_directory_iterator(host.bundle()))
        after[entry.path().string()] = entry.last_write_time();
    EXPECT_EQ(after, before) << "nothing was written into the bundle";
    vexa_test::makeWritable(host.bundle());
}
