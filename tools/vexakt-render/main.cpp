// vexakt-render: renders the instrument offline into a WAV file. It plays a Standard MIDI File
// or the built-in phrase with a preset file or one of the built-in presets, at a chosen sample
// rate and block size, and reports the length, the peak level and how much faster than real
// time the render ran. With --vst3 it renders through the built plug-in bundle, loaded the way
// a VST 3 host loads it, instead of driving the engine directly.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/AM_Log.h"
#include "instrument/AM_DemoPhrase.h"
#include "instrument/AM_MidiFile.h"
#include "instrument/AM_OfflineRender.h"
#include "vexakt-render/Vst3Host.h"

#ifndef VEXA_VST3_LIBRARY
#define VEXA_VST3_LIBRARY ""
#endif

namespace {

// The defaults here stand for options left out. parseArguments stores only values it has
// range-checked, so main casts and divides with them without testing again. A presetPath takes
// precedence over builtIn, and tail is in seconds.
struct Settings {
    std::string midiPath;  // empty: the built-in phrase
    std::string presetPath;
    int builtIn = 1;
    double rate = 48000.0;
    int block = 256;
    double tail = 3.0;
    std::string out = "vexakt-demo.wav";
    bool quiet = false;
    bool verbose = false;
    bool vst3 = false;
    std::string vst3Library = VEXA_VST3_LIBRARY;
};

// The engine writes its log lines to the console as well as to its log file; the tool keeps
// the terminal for its own lines unless asked to show them.
FILE* g_out = stdout;
// Once silenceEngineConsole has run, descriptors 1 and 2 lead to /dev/null, so the tool's own text
// must go through these two streams. A plain printf or std::cerr added here would vanish unless
// --verbose is given.
FILE* g_err = stderr;

// Works on descriptors rather than on stdio streams, so it also catches output of libraries loaded
// later into this process. The original terminal descriptors live on as the duplicates behind
// g_out and g_err.
void silenceEngineConsole() {
    // Text still buffered at this point would otherwise be flushed after the switch and end up in
    // /dev/null.
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = dup(1), err = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (out < 0 || err < 0 || null < 0)
        return;
    FILE* o = fdopen(out, "w");
    FILE* e = fdopen(err, "w");
    if (o == nullptr || e == nullptr)
        return;
    // The switch comes only once both replacement streams exist. Each early return above therefore
    // leaves 1, 2, g_out and g_err as they were, and messages still reach the terminal.
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    g_out = o;
    g_err = e;
}

// The stream is a parameter because --help is a normal result and goes to g_out, while an unknown
// option prints the same text to g_err.
void usage(FILE* to) {
    std::fprintf(to,
                 "usage: vexakt-render [options]\n"
                 "  --midi FILE      play a Standard MIDI File (default: the built-in phrase)\n"
                 "  --phrase         play the built-in phrase\n"
                 "  --preset FILE    load a preset file (.h2p text preset)\n"
                 "  --builtin N      load built-in preset N: 0 initial sound, 1 starting sound (default 1)\n"
                 "  --rate HZ        sample rate, 8000 to 384000 (default 48000)\n"
                 "  --block N        frames per block, 1 to %d (default 256)\n"
                 "  --tail SECONDS   time rendered after the last event, 0 to 60 (default 3)\n"
                 "  --out FILE       WAV file to write (default vexakt-demo.wav)\n"
                 "  --vst3 [LIB]     render through the VST 3 plug-in library (default: the one built\n"
                 "                   with this tool) instead of driving the engine directly\n"
                 "  --quiet          no progress line\n"
                 "  --verbose        show the engine's log lines\n",
                 AM_OfflineRender::kMaxBlock);
}

// Accepts text only if strtod consumes all of it: "48e3" gives 48000, "48k" stops at the k and
// fails, and an empty argument fails because nothing was consumed. The isfinite test is needed for
// NaN, which would slip past both range comparisons. On failure value keeps its old content.
bool number(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != 0 || !std::isfinite(v) || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Reads from left to right, so the last of several conflicting options wins: --phrase after --midi
// clears the file again, and the other order plays the file. On false the message has already been
// printed, s may be partly filled, and main exits with 2.
bool parseArguments(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not go on to read the value as
        // an option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(g_err, "vexakt-render: %s needs a value\n", a.c_str());
                return nullptr;
            }
            return argv[++i];
        };
        double v = 0.0;
        const char* text = nullptr;
        if (a == "--help" || a == "-h") {
            usage(g_out);
            std::fflush(g_out);
            std::exit(0);
        } else if (a == "--phrase") {
            s.midiPath.clear();
        } else if (a == "--quiet") {
            s.quiet = true;
        } else if (a == "--verbose") {
            s.verbose = true;
        } else if (a == "--vst3") {
            s.vst3 = true;
            // The library path is optional, so the next argument is taken only if it does not
            // start with two dashes: "--vst3 --quiet" keeps the default library, "--vst3
            // out/VexaKT.so" replaces it.
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                s.vst3Library = argv[++i];
        } else if (a == "--midi" || a == "--preset" || a == "--out") {
            if ((text = value()) == nullptr)
                return false;
            (a == "--midi" ? s.midiPath : a == "--preset" ? s.presetPath : s.out) = text;
        } else if (a == "--builtin" || a == "--rate" || a == "--block" || a == "--tail") {
            if ((text = value()) == nullptr)
                return false;
            const double low = a == "--rate" ? 8000.0 : a == "--block" ? 1.0 : 0.0;
            const double high = a == "--builtin" ? 1.0 : a == "--rate" ? 384000.0
                                : a == "--block"  ? AM_OfflineRender::kMaxBlock : 60.0;
            // Everything but the tail must be a whole number: "--block 256.5" is refused, "--tail
            // 0.5" is fine. This keeps the later casts of block, preset number and sample rate to
            // int exact.
            if (!number(text, low, high, v) || (a != "--tail" && v != std::floor(v))) {
                std::fprintf(g_err, "vexakt-render: bad value for %s: %s\n", a.c_str(), text);
                return false;
            }
            if (a == "--builtin")
                s.builtIn = static_cast<int>(v);
            else if (a == "--rate")
                s.rate = v;
            else if (a == "--block")
                s.block = static_cast<int>(v);
            else
                s.tail = v;
        } else {
            std::fprintf(g_err, "vexakt-render: unknown option %s\n", a.c_str());
            usage(g_err);
            return false;
        }
    }
    return true;
}

// Reads the file in one piece, in binary mode so that line ends stay as they are. An empty file
// succeeds with empty text; main then turns it down because it holds neither marker.
bool readPreset(const std::string& path, std::string& text) {
    constexpr std::uintmax_t kMaxPreset = 16u << 20;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is known before any memory is taken, which bounds the allocation to 16 MB. ec also
    // covers a path that does not exist.
    if (ec || size > kMaxPreset) {
        std::fprintf(g_err, "vexakt-render: cannot use preset %s (%s)\n", path.c_str(),
                     ec ? ec.message().c_str() : "larger than 16 MB");
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    text.assign(static_cast<size_t>(size), '\0');
    // read fails if it gets fewer bytes than asked for, so a file that shrank since the size was
    // taken is reported instead of being padded with zeros.
    if (!file || (size > 0 && !file.read(text.data(), static_cast<std::streamsize>(size)))) {
        std::fprintf(g_err, "vexakt-render: cannot read preset %s\n", path.c_str());
        return false;
    }
    return true;
}

// The last error line of a load's log, without its line end.
std::string refusalReason(const std::string& logged) {
    std::string reason = "see --verbose";
    size_t from = 0;
    while (from < logged.size()) {
        // Without a final line end, find returns npos and min turns that into the text's size, so
        // the last line still counts. For "a\nERROR b", end is 1 and then 9; from becomes 10, past
        // the size of 9, and the loop stops.
        const size_t end = std::min(logged.find('\n', from), logged.size());
        const std::string_view line(logged.data() + from, end - from);
        if (line.find("ERROR") != std::string_view::npos)
            reason.assign(line);
        from = end + 1;
    }
    return reason;
}

}  // namespace

// Exit status: 0 for a finished render, 2 for a command line that cannot be used, 1 for the
// failures after that. Input is read and checked before the output file is opened, so a bad MIDI
// file or preset leaves nothing on disk.
int main(int argc, char** argv) {
    Settings s;
    bool verbose = false;
    // --verbose is looked up ahead of the real parsing because the console has to be redirected
    // before anything else runs.
    for (int i = 1; i < argc; ++i)
        verbose = verbose || std::strcmp(argv[i], "--verbose") == 0;
    if (!verbose)
        silenceEngineConsole();
    // A stream made by fdopen is buffered, unlike stderr. Unbuffered, the progress text shows at
    // once although it has no line end. The call has to come before the first output on the
    // stream.
    setvbuf(g_err, nullptr, _IONBF, 0);
    if (!parseArguments(argc, argv, s))
        return 2;

    AM_MidiFileContent song;
    if (s.midiPath.empty()) {
        song = AM_demoPhrase();
    } else {
        AM_MidiFile reader;
        if (!reader.load(s.midiPath, song)) {
            std::fprintf(g_err, "vexakt-render: %s: %s\n", s.midiPath.c_str(), reader.error().c_str());
            return 1;
        }
    }
    // Bounds the work and, with --vst3, the memory, since that path holds the whole render: 3660 s
    // with the longest tail at 384000 Hz is 1,405,440,000 frames, about 5.6 GB per channel.
    if (song.lengthSeconds > 3600.0) {
        std::fprintf(g_err, "vexakt-render: the MIDI file lasts more than an hour\n");
        return 1;
    }

    std::string presetText;
    if (!s.presetPath.empty()) {
        if (!readPreset(s.presetPath, presetText))
            return 1;
        // The engine skips lines it does not understand; a file without a single section or
        // product line is not a preset at all.
        if (presetText.find("#cm=") == std::string::npos && presetText.find("#AM=") == std::string::npos) {
            std::fprintf(g_err, "vexakt-render: %s is not a VexaKT text preset\n", s.presetPath.c_str());
            return 1;
        }
    }
    // Rounds up so that a fraction of a frame at the end is kept: 4.00001 s at 48000 Hz is
    // 192000.48 and becomes 192001 frames.
    const int64_t total = static_cast<int64_t>(std::ceil((song.lengthSeconds + s.tail) * s.rate));

    // The source of the blocks: the engine driven directly, block by block, or the whole render
    // made through the plug-in first and then handed out block by block.
    std::unique_ptr<AM_OfflineRender> offline;
    std::vector<float> pluginLeft, pluginRight;
    // Through the plug-in this is a single measurement that includes loading the library and
    // setting up the instrument. Driven directly, it adds up the renderBlock calls alone, so the
    // two speed figures are not like for like.
    double renderSeconds = 0.0;
    if (s.vst3) {
        Vst3RenderRequest request;
        request.library = s.vst3Library;
        request.sampleRate = s.rate;
        request.blockSize = s.block;
        request.frames = total;
        // A fresh instance starts with the starting sound; the initial sound is handed over as
        // a state like any preset.
        request.presetText = !presetText.empty() ? presetText
                             : s.builtIn == 0    ? std::string(VexaKT::builtInPreset(0))
                                                 : std::string();
        // Uses the same rounding to the nearest frame as the block loop below, so an event falls
        // on the same frame either way: 0.0333 s at 48000 Hz is 1598.4, frame 1598. Change both
        // together.
        for (const AM_TimedMidi& m : song.events)
            request.messages.push_back({static_cast<int64_t>(std::llround(m.seconds * s.rate)), m.status, m.data1, m.data2});
        if (request.library.empty()) {
            std::fprintf(g_err, "vexakt-render: --vst3 needs the path of VexaKT.so\n");
            return 2;
        }
        std::string error;
        const auto started = std::chrono::steady_clock::now();
        if (!renderThroughVst3(request, pluginLeft, pluginRight, error)) {
            std::fprintf(g_err, "vexakt-render: %s: %s\n", request.library.c_str(), error.c_str());
            return 1;
        }
        renderSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } else {
        offline = std::make_unique<AM_OfflineRender>(AM_OfflineRender::Options{.sampleRate = s.rate});
        VexaKT& engine = offline->engine();
        if (!presetText.empty()) {
            // The engine says why it refuses a preset in its log: the reason is taken from there.
            std::string logged;
            // A log line may arrive in several pieces, so they are appended and split into lines
            // later by refusalReason.
            AM_STD::setLogTap([](void* context, std::string_view piece, bool) { static_cast<std::string*>(context)->append(piece); },
                              &logged);
            const bool loaded = engine.setStateInfo(presetText.data(), static_cast<int32_t>(presetText.size()), 0);
            // The tap holds a pointer to logged, so it must be removed before that string goes out
            // of scope, on the refusal path too.
            AM_STD::setLogTap(nullptr, nullptr);
            if (!loaded) {
                std::fprintf(g_err, "vexakt-render: the preset %s was refused: %s\n", s.presetPath.c_str(),
                             refusalReason(logged).c_str());
                return 1;
            }
        } else if (s.builtIn == 0) {
            engine.loadDefaultPreset(nullptr);
        } else {
            engine.initPluginState();
        }
        // Comes after whichever sound was loaded and before the first event or block.
        offline->settle();
    }

    // The render grows under a temporary name beside the target and is renamed only once it is
    // complete, so a failed run leaves an existing output file untouched.
    const std::string partial = s.out + ".part";
    SF_INFO info{};
    info.samplerate = static_cast<int>(s.rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(partial.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(g_err, "vexakt-render: cannot write %s: %s\n", partial.c_str(), sf_strerror(nullptr));
        return 1;
    }

    // g_err still leads to the original error output, so isatty answers for the terminal or the
    // redirected file, not for /dev/null. Renders of 20 s or less show no progress.
    const bool progress = !s.quiet && isatty(fileno(g_err)) != 0 && total > static_cast<int64_t>(20.0 * s.rate);
    std::vector<float> left(static_cast<size_t>(s.block)), right(static_cast<size_t>(s.block));
    std::vector<float> interleaved(static_cast<size_t>(s.block) * 2);
    // Index of the first event not yet sent, carried from block to block. Since the inner loop
    // stops at the first event beyond the block, it relies on song.events being in time order.
    size_t next = 0;
    float peak = 0.0f;
    bool clean = true;
    int lastPercent = -1;
    for (int64_t done = 0; done < total;) {
        // The last block may be short: 1000 frames in blocks of 256 come out as 256, 256, 256 and
        // 232.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(s.block, total - done));
        if (offline != nullptr) {
            for (; next < song.events.size(); ++next) {
                const auto at = static_cast<int64_t>(std::llround(song.events[next].seconds * s.rate));
                // The block covers done up to, but not including, done + n. With done and n both
                // 256, an event at frame 511 is sent now with offset 255, while one at 512 waits
                // and gets offset 0 in the next block.
                if (at >= done + n)
                    break;
                const AM_TimedMidi& m = song.events[next];
                offline->midiMessage(m.status, m.data1, m.data2, static_cast<int32_t>(std::max<int64_t>(at - done, 0)));
            }
            const auto started = std::chrono::steady_clock::now();
            offline->renderBlock(std::span(left.data(), static_cast<size_t>(n)),
                                 std::span(right.data(), static_cast<size_t>(n)));
            renderSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        } else {
            std::copy_n(pluginLeft.begin() + done, n, left.begin());
            std::copy_n(pluginRight.begin() + done, n, right.begin());
        }
        for (int32_t f = 0; f < n; ++f) {
            const float l = left[static_cast<size_t>(f)], r = right[static_cast<size_t>(f)];
            // Rendering goes on, so the file is still completed; the flag only changes the outcome
            // at the end.
            if (!std::isfinite(l) || !std::isfinite(r))
                clean = false;
            // Taken before clamping, so it can exceed 1 and reveal clipping. A NaN loses each
            // comparison and does not enter the peak, but an infinity does.
            peak = std::max({peak, std::fabs(l), std::fabs(r)});
            interleaved[2 * static_cast<size_t>(f)] = std::clamp(l, -1.0f, 1.0f);
            interleaved[2 * static_cast<size_t>(f) + 1] = std::clamp(r, -1.0f, 1.0f);
        }
        // The count is in frames, not samples, and a short count means the write failed, for
        // example on a full disk.
        if (sf_writef_float(file, interleaved.data(), n) != n) {
            std::fprintf(g_err, "\nvexakt-render: writing %s failed: %s\n", partial.c_str(), sf_strerror(file));
            sf_close(file);
            std::filesystem::remove(partial);
            return 1;
        }
        done += n;
        const int percent = static_cast<int>(100 * done / std::max<int64_t>(total, 1));
        // Prints when a multiple of 5 percent is crossed, so 9 to 10 prints and 10 to 11 does not.
        // As -1 / 5 is 0, the first line appears at 5 percent or later.
        if (progress && percent / 5 != lastPercent / 5) {
            std::fprintf(g_err, "\rrendering %3d%%  %6.1f s of %.1f s", percent, static_cast<double>(done) / s.rate,
                         static_cast<double>(total) / s.rate);
            lastPercent = percent;
        }
    }
    if (progress)
        std::fprintf(g_err, "\n");
    // Closing finishes the WAV file and can itself fail, so it is checked before the rename gives
    // the file its final name.
    if (sf_close(file) != 0) {
        std::fprintf(g_err, "vexakt-render: closing %s failed\n", partial.c_str());
        std::filesystem::remove(partial);
        return 1;
    }
    std::error_code ec;
    // Replaces an existing file of that name. If it fails, the finished render stays under its
    // .part name.
    std::filesystem::rename(partial, s.out, ec);
    if (ec) {
        std::fprintf(g_err, "vexakt-render: cannot rename %s to %s: %s\n", partial.c_str(), s.out.c_str(),
                     ec.message().c_str());
        return 1;
    }

    const double seconds = static_cast<double>(total) / s.rate;
    // A peak of 0.5 gives -6.0 dBFS and 2.0 gives +6.0. Silence is handled apart, as it has no
    // logarithm, and prints as -inf.
    const double peakDb = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY;
    std::fprintf(g_out, "%s: %.2f s, %d Hz, block %d, %zu MIDI events, preset %s%s\n", s.out.c_str(), seconds,
                static_cast<int>(s.rate), s.block, song.events.size(),
                s.presetPath.empty() ? (s.builtIn == 0 ? "built-in 0 (initial sound)" : "built-in 1 (starting sound)")
                                     : s.presetPath.c_str(),
                s.vst3 ? ", through the VST 3 plug-in" : "");
    // 10 s of sound rendered in 0.5 s prints as 20.0x; if no time was measured the factor is shown
    // as 0.0.
    std::fprintf(g_out, "peak %.1f dBFS%s, rendered %.1fx faster than real time\n", peakDb,
                peak > 1.0f ? " (clipped in the file)" : "", renderSeconds > 0.0 ? seconds / renderSeconds : 0.0);
    // Checked last, so status 1 here comes with a WAV file already in place and the report
    // printed.
    if (!clean) {
        std::fprintf(g_err, "vexakt-render: the engine produced non-finite samples\n");
        return 1;
    }
    return 0;
}
