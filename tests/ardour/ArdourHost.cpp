/*
 * Drives Ardour from a test by writing Lua scripts and an export preset to disk and running
 * Ardour's tool on them through the shell. The constructor comes first: it lays out the folders,
 * copies the bundle, writes the scripts and fills the plug-in cache, leaving a text in problem_
 * when a check fails. A test then calls createSession, addRegion and exportSession in that order
 * with one session name, as each works on files the one before left. Both script runs go through
 * run, which sets the environment and turns the marked lines printed by the Lua code into an
 * ArdourRun.
 */
#include "ardour/ArdourHost.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/OtherUser.h"

namespace vexa_ardour_test {

namespace fs = std::filesystem;

namespace {

// Ardour 7.3 as Debian installs it.
constexpr const char* kSessionTool = "/usr/bin/ardour7-lua";
// Serves twice: the two scanners are started from here, and environment() makes it the
// LD_LIBRARY_PATH.
constexpr const char* kLibraryFolder = "/usr/lib/ardour7";
// Limits each script run through the timeout command, so a hung Ardour ends as a failed run; the
// scanners run without it.
constexpr int kTimeoutSeconds = 180;
// The export format: WAV, 32-bit float at the session's rate (one of Ardour's own formats).
constexpr const char* kFloatFormatId = "20b4ab09-6452-4cb3-bd66-b921cdbd2942";
// Written into float.preset and put in place of @PRESET@ in the export script; the script selects
// the preset by this id, so both must come from the one constant.
constexpr const char* kFloatPresetId = "6f0f3d0a-7c1e-4d5b-9a61-2f3e4b5c6d7e";

// The Lua pieces the scripts share: the plug-in's processor, its parameters, the final line.
constexpr const char* kCommonLua = R"lua(
AudioEngine:set_backend ("None (Dummy)", "", "")

function vexa_find ()
  for r in Session:get_routes ():iter () do
    local p = r:nth_plugin (0)
    if not p:isnil () and string.find (p:name (), "VexaKT", 1, true) then return p end
  end
  return nil
end

function vexa_dump (proc)
  local plug = proc:to_insert ():plugin (0)
  local n = 0
  for j = 0, plug:parameter_count () - 1 do
    if plug:parameter_is_control (j) and plug:parameter_is_input (j) then
      local _, d = plug:get_parameter_descriptor (j, ARDOUR.ParameterDescriptor ())
      local v = ARDOUR.LuaAPI.get_processor_param (proc, n, true)
      print (string.format ("VEXA-PARAM\t%d\t%.9g\t%.9g\t%.9g\t%s", n, d[2].lower, d[2].upper, v, plug:parameter_label (j)))
      n = n + 1
    end
  end
end

-- Arguments after the fixed ones: "index=value" pairs set through Ardour.
function vexa_set (proc, first)
  for i = first, #arg do
    local n, v = string.match (arg[i], "^(%d+)=(.+)$")
    if n then
      print ("VEXA-SET", n, v, ARDOUR.LuaAPI.set_processor_param (proc, tonumber (n), tonumber (v)))
    end
  end
end

function vexa_end ()
  if Session then close_session () end
  quit ()
end
)lua";

// Takes the session folder, name and format, then index=value pairs from argument 4 on. The
// parameters are dumped before vexa_set runs, so an ArdourRun from here holds the values at
// insert, not the ones asked for. An early return skips VEXA-END but still reaches vexa_end, which
// closes the session and quits.
constexpr const char* kCreateLua = R"lua(
local dir, name, format = arg[1], arg[2], arg[3]
local function main ()
  if not create_session (dir, name, 48000) then print ("VEXA-ERROR no session") return end
  local type = format == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LXVST
  local id = nil
  for p in ARDOUR.LuaAPI.list_plugins ():iter () do
    if p.type == type and string.find (p.name, "VexaKT", 1, true) then id = p.unique_id end
  end
  if not id then print ("VEXA-ERROR Ardour lists no VexaKT in the format " .. format) return end
  local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
    ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), false, ARDOUR.PluginInfo (), nil, nil, 1,
    "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  local proc = ARDOUR.LuaAPI.new_plugin (Session, id, type, "")
  if proc:isnil () then print ("VEXA-ERROR the plug-in was not made") return end
  tracks:front ():add_processor_by_index (proc, 0, nil, true)
  vexa_dump (proc)
  vexa_set (proc, 4)
  Session:save_state ("", false, false, false, false, false)
  print ("VEXA-END")
end
main ()
vexa_end ()
)lua";

// Dumps the parameters right after loading, before the pairs from argument 6 on are set, so the
// reported values are those the saved session brought back. The range is in samples: 3 seconds at
// 48000 Hz ends at 144000. The clock counts microseconds, hence the division by 1e6, and it
// brackets run_export alone.
constexpr const char* kExportLua = R"lua(
local dir, name, out, seconds, save = arg[1], arg[2], arg[3], tonumber (arg[4]), arg[5]
local function main ()
  if not load_session (dir, name) then print ("VEXA-ERROR the session did not load") return end
  local proc = vexa_find ()
  if not proc then print ("VEXA-ERROR the session has no VexaKT") return end
  vexa_dump (proc)
  vexa_set (proc, 6)
  local e = Session:simple_export ()
  e:set_folder (out)
  e:set_name (name)
  e:set_preset ("@PRESET@")
  e:set_range (0, math.floor (seconds * Session:nominal_sample_rate ()))
  local started = ARDOUR.LuaAPI.monotonic_time ()
  print ("VEXA-EXPORTED", e:run_export ())
  print (string.format ("VEXA-EXPORT-SECONDS\t%.6f", (ARDOUR.LuaAPI.monotonic_time () - started) / 1e6))
  if save == "save" then Session:save_state ("", false, false, false, false, false) end
  print ("VEXA-END")
end
main ()
vexa_end ()
)lua";

// Ardour 7.3 picks AVX-512F routines for its buffer arithmetic where the processor has them.
// With them, one run in six or seven of a VST 2.4 export aborts on a corrupt heap at the end of
// the export (the bytes right after one of the export's channel buffers overwritten), whatever
// the plug-in: a bare VST 2.4 synth that writes only silence does the same. Without them no run
// does. ARDOUR_FPU_FLAGS, Ardour's override of what it detects, keeps it to its SSE, AVX and FMA
// routines: flush-to-zero, denormals-are-zero, SSE and SSE2 as every x86-64 processor has them,
// AVX and FMA where this one has them.
std::string fpuFlags() {
#if defined(__x86_64__)
    // The sum is passed in decimal: 15 for the base set, 31 with AVX, 95 with AVX and FMA.
    unsigned flags = 0x1 | 0x2 | 0x4 | 0x8;
    if (__builtin_cpu_supports("avx"))
        flags |= 0x10;
    if (__builtin_cpu_supports("fma"))
        flags |= 0x40;
    // The leading space matters: environment() appends this text directly to the library path.
    return " ARDOUR_FPU_FLAGS=" + std::to_string(flags);
#else
    // On other processors the variable is left unset and Ardour's own detection stands.
    return "";
#endif
}

// Replaces the whole file. The string's length decides what is written, so the zero bytes of a
// MIDI file pass through.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened reads as empty text; addRegion then finds no source list and
// returns false.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A line with n tabs gives n + 1 fields. A parameter line has five tabs and so six fields even
// when its label is empty, which is what the size check in run relies on.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(line.substr(from));  // an empty last field (a parameter without a name) counts
    return fields;
}

// Appends a MIDI variable-length number: seven bits a byte, highest group first, the top bit set
// on each byte but the last. 960 is 7 * 128 + 64 and becomes 0x87 0x40; 0 becomes the single byte
// 0x00.
void appendVarLength(std::vector<uint8_t>& out, uint32_t value) {
    // Five groups of seven bits hold 35 bits, enough for any 32-bit value.
    std::array<uint8_t, 5> bytes{};
    int n = 0;
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
    // The groups were collected lowest first, so they are written out backwards.
    while (n > 0)
        out.push_back(bytes[--n]);
}

}  // namespace

// The text is also an argument of the create script, which compares it with "vst3" and takes
// anything else as VST 2.4.
const char* formatName(Format format) { return format == Format::Vst3 ? "vst3" : "vst2"; }

// A line counts once however often it contains the text. The search covers the script's lines and
// the log, as run joins them in output.
int ArdourRun::countLines(const std::string& text) const {
    int count = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Turns each note into an on and an off event at absolute ticks, sorts them, then writes each as
// its distance from the one before. A note at beat 2.5 lasting 2 beats starts at tick 1200 and
// ends at tick 2160.
std::vector<uint8_t> standardMidiFile(const std::vector<PhraseNote>& notes) {
    constexpr int kTicks = 480;
    struct Event {
        uint32_t tick;
        uint8_t status, key, velocity;
    };
    std::vector<Event> events;
    for (const PhraseNote& n : notes) {
        events.push_back({static_cast<uint32_t>(n.beat * kTicks), 0x90, static_cast<uint8_t>(n.key),
                          static_cast<uint8_t>(n.velocity)});
        events.push_back({static_cast<uint32_t>((n.beat + n.beats) * kTicks), 0x80, static_cast<uint8_t>(n.key), 0});
    }
    // Note-offs before note-ons at one tick, so that a repeated key retriggers.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        // Events equal in tick and kind compare as false both ways, as a sort needs, and the
        // stable sort keeps them in the order of the notes.
        return a.tick != b.tick ? a.tick < b.tick : (a.status == 0x80 && b.status != 0x80);
    });
    std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};  // 500000 us a beat
    uint32_t at = 0;
    for (const Event& e : events) {
        // The sort keeps this unsigned difference from going below zero.
        appendVarLength(track, e.tick - at);
        at = e.tick;
        track.insert(track.end(), {e.status, e.key, e.velocity});
    }
    // The end-of-track event, at distance 0 from the last note-off; a track chunk has to end with
    // it.
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Header numbers are big-endian: length 6, format 0, one track, then the ticks per beat, 480
    // as the bytes 1 and 224.
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicks >> 8, kTicks & 0xFF,
                                 'M', 'T', 'r', 'k'};
    // Taken only now because the chunk length has to include the end-of-track event.
    const auto size = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// Needs a folder without an earlier copy of the bundle, as the recursive copy throws on a file
// that already exists. Failed file operations throw too, while a missing tool or a failed scan
// only sets problem_, so a caller has to look at problem() before using the object.
ArdourHost::ArdourHost(const fs::path& folder, bool readOnlyBundle)
    : folder_(folder), sessions_(folder / "sessions"), exports_(folder / "exports") {
    const fs::path plugins = folder_ / "plugins";
    for (const fs::path& p : {plugins, sessions_, exports_, folder_ / "config" / "ardour7" / "export", folder_ / "cache"})
        fs::create_directories(p);
    bundle_ = plugins / "VexaKT.vst3";
    fs::copy(builtBundle(), bundle_, fs::copy_options::recursive);
    // Ardour takes a cache entry only when it is newer than the plug-in's file: the copy gets an
    // hour-old time, the scanners' entries the present.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(bundle_))
        fs::last_write_time(entry.path(), past);
    // The recursive iterator visits what lies below the bundle, not the bundle folder itself.
    fs::last_write_time(bundle_, past);
    // Set before the scans below, as environment() reads it: in a read-only install the scanners
    // already run with the other user's home.
    readOnly_ = readOnlyBundle;
    if (readOnly_) {
        for (const fs::path& p : {userHome(), userHome() / "share"})
            fs::create_directories(p);
        // These are the folders the other user's processes write to, so they change hands before
        // the first scan. The bundle is left out on purpose, being what that user must not be able
        // to write.
        for (const fs::path& p : {sessions_, exports_, folder_ / "config", folder_ / "cache", userHome()})
            vexa_test::giveToOtherUser(p);
        vexa_test::openPathToEveryone(folder_);
        vexa_test::makeReadOnly(bundle_);
    }

    writeText(folder_ / "config" / "ardour7" / "export" / "float.preset",
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExportPreset id=\"") + kFloatPresetId +
                  "\" name=\"Float WAV\">\n  <ExportFormat id=\"" + kFloatFormatId +
                  "\"/>\n  <ExportFilename>\n    <Folder relative=\"1\" path=\"export\"/>\n"
                  "    <Field name=\"timespan\" enabled=\"1\"/>\n  </ExportFilename>\n</ExportPreset>\n");
    // The shared functions come first, since the second piece calls them as soon as it is read.
    writeText(folder_ / "create.lua", std::string(kCommonLua) + kCreateLua);
    std::string exportScript = std::string(kCommonLua) + kExportLua;
    // 8 is the length of "@PRESET@", which occurs once in the script.
    exportScript.replace(exportScript.find("@PRESET@"), 8, kFloatPresetId);
    writeText(folder_ / "export.lua", exportScript);

    if (!fs::exists(kSessionTool)) {
        problem_ = std::string("Ardour's Lua session tool ") + kSessionTool +
                   " is missing: scripts/setup.sh installs the Debian package ardour";
        return;
    }
    // Ardour's own start-up reads only its cache; the package's scanners fill it.
    const fs::path library = bundle_ / "Contents" / "x86_64-linux" / "VexaKT.so";
    // One library serves both formats: the VST 3 scanner is given the bundle folder, the VST 2.4
    // scanner the shared library inside it.
    for (const std::string& scan : {std::string(kLibraryFolder) + "/ardour-vst3-scanner -f " + bundle_.string(),
                                    std::string(kLibraryFolder) + "/ardour-vst-scanner -f " + library.string()}) {
        // The redirection belongs to the shell, which opens scan.log with the test's own rights
        // even when the scanner runs as another user. Both scanners append to the one log.
        const std::string command = environment() + " " + scan + " >> " + (folder_ / "scan.log").string() + " 2>&1";
        if (std::system(command.c_str()) != 0) {
            problem_ = "the plug-in scanner failed: " + scan + "\n" + readText(folder_ / "scan.log");
            return;
        }
    }
    // Exit status 0 alone does not show that a cache entry was written, so the entries are
    // counted: one .v3i and one .v2i are expected.
    int caches = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / "cache"))
        caches += entry.path().extension() == ".v3i" || entry.path().extension() == ".v2i" ? 1 : 0;
    if (caches != 2)
        problem_ = "the scanners left " + std::to_string(caches) + " cache files instead of 2:\n" +
                   readText(folder_ / "scan.log");
}

// Gives the text that goes before a command in the shell. With setpriv it reads "env HOME=...
// setpriv ... env XDG_CONFIG_HOME=...": the second env is needed because setpriv takes its first
// plain argument as the program to start, not as an assignment. Paths stand unquoted, so the
// test's folder must have no spaces in its path.
std::string ArdourHost::environment() const {
    const fs::path binaries = bundle_ / "Contents" / "x86_64-linux";
    // setpriv drops the super-user's rights for the read-only install's runs.
    const std::string user = readOnly_ ? " HOME=" + userHome().string() + " XDG_DATA_HOME=" +
                                             (userHome() / "share").string() +
                                             (vexa_test::otherUserIsNobody()
                                                  ? " setpriv --reuid=65534 --regid=65534 --clear-groups env"
                                                  : "")
                                       : "";
    return "env" + user + " XDG_CONFIG_HOME=" + (folder_ / "config").string() + " XDG_CACHE_HOME=" + (folder_ / "cache").string() +
           " VST3_PATH=" + bundle_.parent_path().string() + " LXVST_PATH=" + binaries.string() +
           " LADSPA_PATH= LV2_PATH= LD_LIBRARY_PATH=" + kLibraryFolder + fpuFlags();
}

fs::path ArdourHost::sessionFile(const std::string& name) const { return sessions_ / name / (name + ".ardour"); }
// Follows from what exportSession passes to the script: exports_ / name as the folder and name as
// the file's name.
fs::path ArdourHost::exportFile(const std::string& name) const { return exports_ / name / (name + ".wav"); }

// Runs one of the written scripts and waits for it. A failed run still returns its output and
// whatever lines were read, so a caller checks finished, and exported after an export. Arguments
// are put in single quotes and must not contain one.
ArdourRun ArdourHost::run(const std::string& script, const std::vector<std::string>& args, const std::string& logName) {
    std::string command = "cd " + folder_.string() + " && " + environment() + " timeout " +
                          std::to_string(kTimeoutSeconds) + " " + kSessionTool + " " + (folder_ / script).string();
    for (const std::string& a : args)
        command += " '" + a + "'";
    // The script's lines on the standard output, the plug-in's log and Ardour's messages on the
    // standard error: kept apart, a log line cannot land inside a line the test reads.
    const fs::path printed = folder_ / (logName + ".out"), log = folder_ / (logName + ".log");
    command += " > " + printed.string() + " 2> " + log.string() + " < /dev/null";
    ArdourRun result;
    const int status = std::system(command.c_str());
    // -1 stands for a shell that did not end normally; a run stopped by the timeout command gives
    // 124.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string lines = readText(printed);
    // The log follows the printed lines as a block, so the order within output is not the order in
    // time. Only the printed lines are parsed below.
    result.output = lines + readText(log);
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VEXA-PARAM\t", 0) == 0) {
            const std::vector<std::string> f = splitTabs(line);
            // The script prints index, lower, upper, value, label, while HostParameter has the
            // label second; hence f[5] before f[2].
            if (f.size() >= 6)
                result.parameters.push_back({std::stoi(f[1]), f[5], std::stod(f[2]), std::stod(f[3]), std::stod(f[4])});
        } else if (line.rfind("VEXA-EXPORT-SECONDS\t", 0) == 0) {
            // 20 is the length of the marker with its tab.
            result.exportSeconds = std::stod(line.substr(20));
        } else if (line.rfind("VEXA-EXPORTED", 0) == 0) {
            result.exported = line.find("true") != std::string::npos;
        } else if (line == "VEXA-END") {
            // Only the end of the script's main prints this line, so an early return after a
            // VEXA-ERROR leaves finished false whatever the exit code.
            result.finished = true;
        }
    }
    return result;
}

// The values travel as text with six decimals, {3, 0.25} as "3=0.250000", so finer differences are
// lost.
ArdourRun ArdourHost::createSession(const std::string& name, Format format, const std::map<int, double>& set) {
    std::vector<std::string> args = {(sessions_ / name).string(), name, formatName(format)};
    for (const auto& [index, value] : set)
        args.push_back(std::to_string(index) + "=" + std::to_string(value));
    return run("create.lua", args, name + "-create");
}

// Call it after createSession has ended and before exportSession, as it edits the session file on
// disk. It returns false when the MIDI folder is absent, the source list is not empty or the first
// playlist is not an empty MIDI one; a second call for the same session therefore fails. The
// session file is written only at the end, so a false return leaves it unchanged.
bool ArdourHost::addRegion(const std::string& name, const std::vector<PhraseNote>& notes, double beats) {
    const fs::path midiFolder = sessions_ / name / "interchange" / name / "midifiles";
    if (!fs::is_directory(midiFolder))
        return false;
    const std::vector<uint8_t> smf = standardMidiFile(notes);
    writeText(midiFolder / "phrase.mid", std::string(smf.begin(), smf.end()));

    std::string session = readText(sessionFile(name));
    const std::string source =
        "<Source name=\"phrase.mid\" take-id=\"\" type=\"midi\" flags=\"\" id=\"900001\" natural-position=\"b0\" origin=\"\"/>";
    const size_t sources = session.find("<Sources/>");
    if (sources == std::string::npos)
        return false;
    // 10 is the length of "<Sources/>"; the self-closing element is opened to take the source.
    session.replace(sources, 10, "<Sources>" + source + "</Sources>");
    // Ardour keeps region times in beat ticks, 1920 to the beat; the length carries the position.
    const std::string ticks = std::to_string(static_cast<long>(beats * 1920));
    // Both source references must repeat the id of the Source element above, and the region needs
    // an id of its own. For 5 beats the length reads "b9600@b0".
    const std::string region =
        "<Region name=\"phrase\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\" "
        "whole-file=\"0\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" "
        "hidden=\"0\" position-locked=\"0\" valid-transients=\"0\" start=\"b0\" length=\"b" + ticks +
        "@b0\" sync-position=\"b0\" ancestral-start=\"b0\" ancestral-length=\"b0@b0\" stretch=\"1\" shift=\"1\" "
        "layering-index=\"0\" tags=\"\" contents=\"0\" rgroup=\"0\" id=\"900002\" type=\"midi\" first-edit=\"nothing\" "
        "source-0=\"900001\" master-source-0=\"900001\"/>";
    // The space after the tag name keeps an enclosing "<Playlists>" from matching. If no playlist
    // is found, npos is passed on to end, so one test covers both searches.
    const size_t playlist = session.find("<Playlist ");
    const size_t end = playlist == std::string::npos ? playlist : session.find("/>", playlist);
    if (end == std::string::npos || session.substr(playlist, end - playlist).find("type=\"midi\"") == std::string::npos)
        return false;
    session.replace(end, 2, ">" + region + "</Playlist>");
    writeText(sessionFile(name), session);
    return true;
}

// The parameters in the result are those of the loaded session, before the given values are set.
// Those values play in this export but stay in the session file only with save.
ArdourRun ArdourHost::exportSession(const std::string& name, double seconds, const std::map<int, double>& set,
                                    bool save) {
    fs::create_directories(exports_ / name);
    // The constructor handed over exports_ itself, but this new subfolder belongs to the test's
    // user until it is given away too.
    if (readOnly_)
        vexa_test::giveToOtherUser(exports_ / name);
    std::vector<std::string> args = {(sessions_ / name).string(), name, (exports_ / name).string(),
                                     std::to_string(seconds), save ? "save" : "keep"};
    for (const auto& [index, value] : set)
        args.push_back(std::to_string(index) + "=" + std::to_string(value));
    return run("export.lua", args, name + "-export");
}

// Characters outside the alphabet, line breaks and '=' among them, are skipped, so wrapped text
// decodes as well. "TWE=" gives the digits 19, 22 and 4, 18 bits: the bytes "Ma" and two bits left
// over, which are dropped.
std::string base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0)
            continue;
        // Bits already written out drift off the top of the 32-bit value; at most 12 are still
        // needed at any time.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            // Lowered before the shift, so that the new byte's bits end at bit 0: after two digits
            // count goes from 12 to 4, and four bits wait for the next byte.
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string base64Encode(const std::string& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for an input of no or one byte.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t keep a byte above 0x7F from being sign-extended over its
        // neighbours.
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    // One byte left: its 8 bits fill two digits, the second padded with zero bits, and "=="
    // completes the group of four.
    if (i + 1 == bytes.size()) {
        const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes left: 16 bits fill three digits and one '=', as "Ma" becomes "TWE=".
        const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

}  // namespace vexa_ardour_test
