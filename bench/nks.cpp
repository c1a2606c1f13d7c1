// NKS files: writing and reading one preset file (the product's controller pages, a full preset
// text as the state), and the export of 1,000 presets: conversion of each preset's metadata,
// packing and the file written (to a temporary name, renamed over the target).
// Files go to a memory-backed folder where there is one, so that the disk's flush does not
// stand in for the code's cost.
#include <benchmark/benchmark.h>

#include <RIFF.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "instrument/AM_OfflineRender.h"
#include "nks/NKS_File.h"
#include "nks/NKS_PresetConverter.h"

namespace {

namespace fs = std::filesystem;

// Temporary folder that lives as long as the object; each benchmark has its own, removed with all
// its files at the end of the function.
class Folder {
public:
    Folder() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "vexa-bench-nks-XXXXXX").string();
        // mkdtemp replaces the X characters in the buffer it is given, so it needs the writable
        // data of pattern, and returns that same buffer, or null on failure.
        if (const char* made = mkdtemp(pattern.data()))
            path_ = made;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The input that all exports share: the controller pages and the preset text. Getting the pages
// takes a whole offline engine, which is dropped again when the constructor ends.
struct Product {
    std::string preset;
    ControllerAssignmentChunk pages;
    Product() {
        AM_OfflineRender offline;
        std::vector<AM_ControllerLayoutPage> layout;
        offline.engine().getControllerLayout(5, 8, layout);
        pages = ControllerAssignmentChunk::buildFromLayout(layout);
        // A metadata comment block goes in front of the built-in preset, so that the converter has
        // fields to work on. The description holds a backslash and the letter r as two characters,
        // not a carriage return.
        preset = "/*@Meta\n\nBank:\n'Leads'\n\nAuthor:\n'Bench'\n\nDescription:\n'A bright lead\\rwith glide'\n\n"
                 "Categories:\n'Lead:Synth Lead, Bass'\n\nFeatures:\n'Mono'\n\n*/\n";
        preset += VexaKT::builtInPreset(0);
    }
};

// Built on the first call and kept. The benchmarks call it ahead of their loops, which keeps the
// engine's start-up out of the figures.
const Product& product() {
    static const Product p;
    return p;
}

// One complete export: metadata converted from the preset text, pages and state added, then
// everything packed into a new RIFF file and written to path.
void exportPreset(const Product& p, const std::string& name, const fs::path& path) {
    NKS_Data data;
    data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, VexaKTIds::kPlugInId);
    NKS_PresetConverter::Input input;
    input.name = name;
    input.vendor = "Ovra";
    input.deviceType = "INST";
    input.bankChain = {"VexaKT"};
    input.presetText = p.preset;
    NKS_PresetConverter::convert(input, &data, nullptr);
    data.controllerAssignments = p.pages;
    // The state is the preset text behind a line with its name, for example "#pgm=Bench".
    const std::string state = "#pgm=" + name + "\n" + p.preset;
    data.setPluginState(state.data(), state.size());
    RIFF::File riff(NKS_File::kNIKS);
    NKS_File::addMissingChunks(&riff);
    // The writer works on riff and data through pointers, so both must outlive it.
    NKS_File(&riff, &data).write(path);
}

void BM_NksWriteFile(benchmark::State& state) {
    const Product& p = product();
    Folder folder;
    const fs::path path = folder.path() / "Bench.nksf";
    for (auto _ : state)
        exportPreset(p, "Bench", path);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_NksWriteFile)->Unit(benchmark::kMicrosecond);

void BM_NksReadFile(benchmark::State& state) {
    const Product& p = product();
    Folder folder;
    const fs::path path = folder.path() / "Bench.nksf";
    exportPreset(p, "Bench", path);
    std::string bytes(fs::file_size(path), '\0');
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        // A failed open skips the read through the short circuit. After SkipWithError the timed
        // loop below makes no pass.
        if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            state.SkipWithError("could not read the file back");
        if (f != nullptr)
            std::fclose(f);
    }
    for (auto _ : state) {
        std::string text, error;
        benchmark::DoNotOptimize(NKS_readPluginState(path.c_str(), bytes, VexaKTIds::kPlugInId, text, error));
    }
}
BENCHMARK(BM_NksReadFile)->Unit(benchmark::kMicrosecond);

void BM_NksExport1000Presets(benchmark::State& state) {
    const Product& p = product();
    Folder folder;
    // The first pass creates the 1,000 files; later passes write over them under the same names.
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            exportPreset(p, "Preset " + std::to_string(i), folder.path() / ("Preset " + std::to_string(i) + ".nksf"));
    // Counts presets, not passes, so the rate reported is presets per second.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_NksExport1000Presets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
