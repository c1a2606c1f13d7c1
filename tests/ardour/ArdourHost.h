#pragma once
// Ardour 7 as the tests drive it: headless, through its Lua session tool on the "None (Dummy)"
// audio back end, with its own configuration and cache folders inside the test's home and the
// plug-in found only in the folders the test names. Sessions are built with Ardour's Lua API; the
// MIDI region that API cannot create is written into the session file, as Ardour would write it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vexa_ardour_test {

enum class Format { Vst3, Vst2 };
const char* formatName(Format format);

// The built bundle and where a test's copy of it lives.
std::filesystem::path builtBundle();

// One note of a phrase, in beats at the session's 120 bpm.
struct PhraseNote {
    double beat;
    double beats;
    int key;
    int velocity;
};
// A Standard MIDI File (format 0, 480 ticks a beat, 120 bpm) of the notes.
std::vector<uint8_t> standardMidiFile(const std::vector<PhraseNote>& notes);

// One parameter as Ardour reports it for the plug-in's processor.
struct HostParameter {
    int index = 0;
    std::string label;
    double lower = 0.0, upper = 1.0, value = 0.0;
    double normalised() const { return upper > lower ? (value - lower) / (upper - lower) : 0.0; }
};

// What one run of Ardour's session tool printed and what the tests read from it.
struct ArdourRun {
    int exitCode = -1;
    bool finished = false;  // the script reached its end
    std::string output;     // standard output and error, the plug-in's log lines among them
    std::vector<HostParameter> parameters;
    bool exported = false;
    double exportSeconds = 0.0;  // wall time of the export alone
    // The lines of the output that contain the text.
    int countLines(const std::string& text) const;
};

class ArdourHost {
public:
    // Lays out the test's Ardour folders under `folder`, copies the built bundle into its plug-in
    // folder and runs both plug-in scanners over the copy. A read-only install: the copy loses its
    // write bits and Ardour runs as a user who cannot write it (the super-user's test runs it as
    // "nobody"), with a home and data folder of that user's own.
    explicit ArdourHost(const std::filesystem::path& folder, bool readOnlyBundle = false);

    // Empty when Ardour and its scanners are installed and found the plug-in; else why not.
    const std::string& problem() const { return problem_; }
    const std::filesystem::path& bundle() const { return bundle_; }

    // A new session with one MIDI track and the plug-in inserted in the format; parameters are set
    // through Ardour (control index to host value) before it is saved.
    ArdourRun createSession(const std::string& name, Format format, const std::map<int, double>& set = {});
    // Puts a MIDI region with the notes at the session's start into the track's playlist.
    bool addRegion(const std::string& name, const std::vector<PhraseNote>& notes, double beats);
    // Loads the session in a new process, reports the plug-in's parameters, sets the given ones,
    // exports the first `seconds` to a 32-bit float WAV file and saves the session when asked.
    ArdourRun exportSession(const std::string& name, double seconds, const std::map<int, double>& set = {},
                            bool save = false);

    // The home and data folder of the read-only install's user.
    std::filesystem::path userHome() const { return folder_ / "home"; }
    std::filesystem::path sessionFile(const std::string& name) const;
    std::filesystem::path exportFile(const std::string& name) const;

private:
    ArdourRun run(const std::string& script, const std::vector<std::string>& args, const std::string& logName);
    std::string environment() const;

    std::filesystem::path folder_, bundle_, sessions_, exports_;
    std::string problem_;
    bool readOnly_ = false;
};

// Standard base64, as Ardour stores plug-in state chunks in the session file.
std::string base64Decode(const std::string& text);
std::string base64Encode(const std::string& bytes);

}  // namespace vexa_ardour_test
