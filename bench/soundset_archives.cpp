// Sound-set archives: packing folders of small presets (1,000 and 5,000: the time should grow
// about linearly, although every commit of 100 files rewrites the archive written so far),
// unpacking an archive of 10,000 entries, and the memory that unpacking one large entry takes
// (500 MB). A short run (--benchmark_min_time below 0.5) unpacks 1,000 entries and 32 MB. The
// folders and archives are generated once per size; the file system's cache is warm. Installing
// an archive of 1,000 presets into empty product folders, and installing it again over itself,
// which must read no entry's content (the receipt's time window and revision recognise the files).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/AM_Settings.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Install.h"
#include "soundsets/AM_Pack.h"
#include "soundsets/AM_Unpack.h"

namespace {

namespace fs = std::filesystem;
using namespace AM_FileArchive;

// main may lower this and gManyEntries, and does so before any benchmark runs. The benchmarks read
// them when they run, not when they are registered.
uint64_t gLargeEntryBytes = uint64_t(500) << 20;
int gManyEntries = 10000;

const char* const kConfig =
    R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":"VexaKT",)"
    R"("min_product_version":"1.0","title":"Bench","author":"Bench","copyright":"-","description":"-",)"
    R"("revision":1,"factory_content":"no","install_nks_content":"no"})";

// Owns a uniquely named temporary folder and deletes it with all its content on destruction.
class Scratch {
public:
    Scratch() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "vexa-bench-soundsets-XXXXXX").string();
        if (const char* made = mkdtemp(pattern.data()))
            base_ = made;
    }
    ~Scratch() {
        // The error code overload keeps a file that can't be deleted from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    const fs::path& path() const { return base_; }

private:
    fs::path base_;
};

// Created at the first call and removed when the process exits, so everything generated below is
// shared by all benchmarks of one run.
Scratch& scratch() {
    static Scratch folder;
    return folder;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A preset of about 2 KB whose text differs from file to file, as real presets do.
std::string presetText(int n) {
    std::string text = "/*@Meta\n\nAuthor:\n'Bench'\n*/\n#cm=VexaKT\n";
    // The line values stay within int: for n = 9999 the sum is at most 87,455,672. As an example,
    // n = 1 and line = 2 give 217377, written as P2=17377.
    for (int line = 0; line < 80; ++line)
        text += "P" + std::to_string(line) + "=" + std::to_string((n * 7919 + line * 104729) % 100000) + "\n";
    return text;
}

// A sound-set folder with `count` presets in folders of 100.
const fs::path& presetFolder(int count) {
    // Remembers the folders by size, since a benchmark function is entered several times while the
    // library settles on an iteration count. References into a std::map stay valid when other
    // sizes are added, so returning one is fine.
    static std::map<int, fs::path> made;
    auto it = made.find(count);
    if (it == made.end()) {
        const fs::path folder = scratch().path() / ("Set" + std::to_string(count));
        writeFile(folder / "config.json", kConfig);
        for (int i = 0; i < count; ++i)
            writeFile(folder / "Presets" / ("Bank " + std::to_string(i / 100)) / ("Preset " + std::to_string(i) + ".h2p"),
                      presetText(i));
        it = made.emplace(count, folder).first;
    }
    return it->second;
}

void BM_PackPresets(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path& folder = presetFolder(count);
    // The packer is given the folder's parent as its target, and the archive is expected there
    // under the folder's name plus the extension, such as Set1000.ovra-soundset.
    const fs::path archive = fs::path(folder.string() + ".ovra-soundset");
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto context = PackThreadContext::create();
        context->overwriteMode = Skip;
        const bool packed = packFolders(Soundset, {{folder, folder.parent_path()}}, SharedProgress::create(), context);
        if (!packed) {
            state.SkipWithError("packing failed");
            break;
        }
        // Measuring and deleting the archive is not timed. The deletion matters: with
        // overwriteMode at Skip, the next iteration must not meet an archive that already exists.
        state.PauseTiming();
        bytes = fs::file_size(archive);
        fs::remove(archive);
        state.ResumeTiming();
    }
    // This kind of counter multiplies the value by the iterations and divides by the time: 4
    // iterations of 1,000 files in 2 s show 2,000 files/s.
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["archive_MB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_PackPresets)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// An archive of `count` small entries, written once through the writer.
const fs::path& manyEntryArchive(int count) {
    static std::map<int, fs::path> made;
    auto it = made.find(count);
    if (it == made.end()) {
        const fs::path archive = scratch().path() / ("Many" + std::to_string(count) + ".zip");
        ZIP::Writer writer(".zip");
        writer.open(archive);
        // Keeps every entry's bytes alive until the writer is closed. When the outer vector grows
        // it moves the inner ones, which leaves their heap data at the same address.
        std::vector<std::vector<char>> held;
        const std::string config = kConfig;
        held.emplace_back(config.begin(), config.end());
        writer.addBytes("config.json", held.back(), false);
        for (int i = 0; i < count; ++i) {
            // Every hundredth preset starts a new bank, whose directory entry is written ahead of
            // its files.
            if (i % 100 == 0)
                writer.addDirectory("Presets/Bank " + std::to_string(i / 100));
            const std::string text = presetText(i);
            held.emplace_back(text.begin(), text.end());
            writer.addBytes("Presets/Bank " + std::to_string(i / 100) + "/Preset " + std::to_string(i) + ".h2p",
                            held.back(), false);
        }
        // The archive has to be closed before its path is handed out for reading.
        writer.close();
        it = made.emplace(count, archive).first;
    }
    return it->second;
}

// Times one unpacking. It pauses and resumes the timer, so it must be called from inside a
// benchmark loop. The target is deleted untimed, so that the next call, also in Skip mode, writes
// all its files again.
void unpackOnce(benchmark::State& state, const fs::path& archive) {
    const fs::path target = scratch().path() / "Unpacked";
    auto context = PackThreadContext::create();
    context->overwriteMode = Skip;
    if (!unpackArchives({{archive, target}}, SharedProgress::create(), context)) {
        state.SkipWithError("unpacking failed");
        return;
    }
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
}

void BM_UnpackEntries(benchmark::State& state) {
    const fs::path& archive = manyEntryArchive(gManyEntries);
    for (auto _ : state)
        unpackOnce(state, archive);
    state.counters["entries"] = gManyEntries;
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(gManyEntries), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UnpackEntries)->Unit(benchmark::kMillisecond);

// Returns the number of a line such as "VmRSS:   12345 kB", here 12345: atol passes over the
// blanks and stops at the unit. The field must be given with its colon. A field that isn't found
// gives 0.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// One stored (uncompressed) entry of the given size, written straight through libzip.
fs::path largeEntryArchive(uint64_t bytes) {
    const fs::path archive = scratch().path() / "Large.zip";
    // The file name doesn't carry the size. Reuse works because the size no longer changes once
    // main has started the benchmarks.
    if (fs::exists(archive))
        return archive;
    const fs::path data = scratch().path() / "large.bin";
    {
        // The inner block closes the stream, so all the data is in the file before libzip reads
        // it.
        std::ofstream out(data, std::ios::binary);
        std::vector<char> block(1 << 20);
        uint32_t x = 12345;
        // The unsigned arithmetic wraps round by definition, and the top byte of each step is
        // kept. The one block of 1 MB is then written over and over.
        for (char& c : block)
            c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        for (uint64_t written = 0; written < bytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), bytes - written)));
    }
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // libzip only notes the file name here and reads the content in zip_close, so the data file
    // may be removed only after that call. The 0 and -1 select the whole file.
    const zip_int64_t index = zip_file_add(zip, "Wavetables/large.bin", zip_source_file(zip, data.c_str(), 0, -1), 0);
    // Stored, so that the run measures the copying of a large entry and not its decompression.
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    zip_close(zip);
    fs::remove(data);
    return archive;
}

void BM_UnpackLargeEntry(benchmark::State& state) {
    const fs::path archive = largeEntryArchive(gLargeEntryBytes);
    long peak = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak from the current size
        // Read after the reset above, so that the peak and this base belong to the same iteration.
        const long before = statusKilobytes("VmRSS:");
        unpackOnce(state, archive);
        // What counts is the growth over the size before unpacking, and the worst iteration wins.
        // A base of 40,000 kB and a peak of 56,384 kB give 16,384, reported as 16 MB.
        peak = std::max(peak, statusKilobytes("VmHWM:") - before);
    }
    state.counters["entry_MB"] = static_cast<double>(gLargeEntryBytes >> 20);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gLargeEntryBytes));
}
BENCHMARK(BM_UnpackLargeEntry)->Unit(benchmark::kMillisecond);

// A sound set of 1,000 presets and a product data folder inside the scratch folder.
struct InstallSet {
    fs::path archive, data;
};
// Builds the archive and the data folder once, at the first call. main must have redirected the
// home folder by then, because a user setting is written here.
const InstallSet& installSet() {
    static const InstallSet set = [] {
        InstallSet made{scratch().path() / "Install.ovra-soundset", scratch().path() / "VexaKT.data"};
        fs::create_directories(made.data / "Data");
        // installOnce passes no target folder; this setting is what names the product's data
        // folder.
        AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\VexaKT", "DataPath",
                                  made.data.string());
        int error = 0;
        zip_t* archive = zip_open(made.archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // libzip is told not to free the buffer and doesn't copy it, so the text must outlive
        // zip_close.
        static const std::string config =
            R"({"type":"ovra-soundset","manufacturer":"Ovra","main_product":"VexaKT","sub_product":["VexaKT"],)"
            R"("title":"Install","revision":1})";
        zip_file_add(archive, "config.json", zip_source_buffer(archive, config.data(), config.size(), 0), 0);
        // The sources point into these strings until zip_close. Reserving all 1,000 places keeps
        // push_back from moving them in the meantime.
        static std::vector<std::string> bodies;
        bodies.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            bodies.push_back("/*@Meta\nBank:\n'B'\n\nAuthor:\n'A'\n*/\n#AM=VexaKT\n#cm=main\n" + std::string(2000, 'x') +
                             std::to_string(i));
            const std::string name = "Presets/VexaKT/Bank " + std::to_string(i / 100) + "/P" + std::to_string(i) + ".h2p";
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bodies.back().data(), bodies.back().size(), 0),
                         0);
        }
        zip_close(archive);
        return made;
    }();
    return set;
}

// Each install gets its own progress and context, so no state in them carries over. The last
// argument is null: no step such as a rescan follows the install.
bool installOnce() {
    auto progress = SharedProgress::create();
    auto context = InstallThreadContext::create();
    context->overwriteMode = Backup;
    context->productIdentity = {"Ovra", "VexaKT", "VexaKT", true};
    return runInstall({installSet().archive}, progress, context, nullptr);
}

void BM_InstallPresets(benchmark::State& state) {
    // Fetched before the loop so that generating the archive isn't timed.
    const InstallSet& set = installSet();
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        // Both folders have to go. The presets alone would leave a receipt of the previous
        // install, and this would no longer be a first install.
        fs::remove_all(set.data / "UserPresets", ignored);
        fs::remove_all(set.data / "Receipts", ignored);
        state.ResumeTiming();
        benchmark::DoNotOptimize(installOnce());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_InstallPresets)->Unit(benchmark::kMillisecond);

void BM_ReinstallPresets(benchmark::State& state) {
    // Puts the presets and their receipt in place untimed, so that each timed install finds them
    // there, whether or not the benchmark above has run.
    installOnce();
    for (auto _ : state)
        benchmark::DoNotOptimize(installOnce());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReinstallPresets)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The settings that name the product's data folder go into a home folder of the benchmark's own.
    setenv("HOME", scratch().path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch().path() / ".config").c_str(), 1);
    // Looks at the arguments before Initialize, which takes the flags it knows out of argv. The
    // prefix is 21 characters long, and atof ignores a unit after the number, so 0.1s reads as 0.1
    // and selects the small sizes.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0 && std::atof(argv[i] + 21) < 0.5) {
            gLargeEntryBytes = uint64_t(32) << 20;
            gManyEntries = 1000;
        }
    benchmark::Initialize(&argc, argv);
    // An argument the library doesn't know ends the program here, before anything is generated or
    // measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
