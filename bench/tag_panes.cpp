// The browser's tag panes and search over a library of 50,000 presets with four tags each: a
// keystroke of a typed search ("p", "pr", "preset 1", "preset 12", "preset 123") until the list's
// rows are rebuilt and the preset list showing them is laid out and drawn, one search per tick as
// the browser makes it (median, worst and p99 over the runs reported by the benchmark's
// statistics); searches typed letter by letter, each keystroke timed on its own (its median, p99
// and worst as counters, one-letter searches included); a click on a tag of the tag filter until
// the rows of the new search are rebuilt and laid out; a keystroke right after a tag of one preset
// was added or removed as the inspector does it, so that the presets held in memory for searches
// are read again within it, and that read alone (the inspector's rebuild is measured on the
// real engine in bench/inspector_rebuild.cpp). The program runs in a temporary home, so that the product's data folder it
// registers never reaches the user's settings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/AM_Browser.h"
#include "browser/AM_View_PresetBrowser.h"
#include "browser/AM_View_PresetSelector.h"
#include "browser/AM_View_TagFilter.h"
#include "controls/AM_StateButton.h"
#include "controls/AM_View_TextInput.h"
#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_Gui.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "PresetBenchSupport.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "presetdb/AM_PresetCatalogue.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_Sqlite.h"
#include "presetdb/AM_TagDescription.h"
#include "presetdb/PresetTreeFixture.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace {

namespace fs = std::filesystem;

using vexa_bench::makeTemp;
using vexa_bench::MeasuringViewMan;
using vexa_bench::ProductView;

struct Fixture {
    Fixture() : base(makeTemp("vexa-bench-tagpanes")), viewMan(&view) {
        fs::create_directories(data() / "Data");
        SSetDataPath(data(), "P");
        fs::create_directories(scripts());
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", scripts() / "P_Presets.tags");
        fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", scripts() / "P.nksmap");
        preset_tree::writePresetTree(data() / "Presets" / "P", 50000, false);
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts());
        const AM_Rect bounds{0, 0, 800, 600};
        viewMan.setRootControl(AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds));
        list = view.addPresetListener("Presets", "PCore", 0, 64);
        AM_Presets::Database::Impl* impl = list->getDatabase()->impl();
        impl->startScan(false, false, 0);
        while (impl->scanningFlag() || impl->state() != AM_Presets::kStateReady) {
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        viewMan.runTimerClients();
        // Four tags of the Features group on every preset, 30 on the first one.
        const AM_Tags::Description& tags = impl->tagDescription();
        const AM_Tags::TagGroup* features = tags.findGroupByName("Features");
        const AM_Sqlite::Connection& db = impl->connection();
        const int64_t count = int64_t(features->tags.size());
        AM_Sqlite::execute(db, "BEGIN;");
        for (int k = 0; k < 4; ++k)
            AM_Sqlite::execute(db, "INSERT OR IGNORE INTO main.tagMap(presetID, tagID) SELECT presetID, " + std::to_string(features->firstTagId) +
                                       " + ((presetID * 7 + " + std::to_string(k * 5) + ") % " + std::to_string(count) + ") FROM main.presets;");
        AM_Sqlite::execute(db, "COMMIT;");
        PresetFolder::forEachFolder(list->getRootFolder(), [](PresetFolder& f) { f.refresh(); });

        browser = new AM_View_PresetBrowser(&viewMan, AM_Rect{0, 0, 800, 400});
        viewMan.getRootControl()->addChild(browser);
        field = new AM_View_TextInput(&viewMan, AM_Rect{0, 0, 200, 16});
        field->setName("_SearchTextInput");
        browser->addChild(field);
        filter = AM_View_TagFilter::create(&viewMan, AM_Rect{0, 0, 250, 600});
        filter->setName("_TagFilterView");
        browser->addChild(filter);
        // The preset list the rows reach, in four columns, as the browser shows it.
        selector = new AM_View_PresetSelector(&viewMan, AM_Rect{0, 0, 600, 400});
        selector->readProperty("Columns", 1, "4");
        selector->setPresetList(list);
        viewMan.getRootControl()->addChild(selector);
        listContext = AM_makeOffscreenContext(600, 400, 1.0f);
        listContext->setFontEngine(&listFonts);
        browser->receiveMessage(nullptr, 74, 0, nullptr);
        filter->receiveMessage(nullptr, 74, 0, nullptr);
        filter->timerTick();
        browser->receiveMessage(nullptr, 124, 0, nullptr);
    }
    // The list laid out and drawn, as the next frame shows it.
    void showList() { selector->draw(*listContext); }
    // A keystroke: the field's text reaches the browser, the next tick searches, the list is
    // shown; the number of rows.
    size_t type(const char* text) {
        browser->textInputChanged(field, text);
        browser->onTimer();
        showList();
        return list->getRows().size();
    }
    ~Fixture() {
        view.releasePresetListeners();
        AM_PresetManager::instance().closeLibraries();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    fs::path data() const { return base / "P.data"; }
    fs::path scripts() const { return base / "Scripts"; }

    fs::path base;
    ProductView view;
    MeasuringViewMan viewMan;
    ModulePresetList* list = nullptr;
    AM_View_PresetBrowser* browser = nullptr;
    AM_View_TextInput* field = nullptr;
    AM_View_TagFilter* filter = nullptr;
    AM_View_PresetSelector* selector = nullptr;
    AM_FontRegistry listFontRegistry;
    AM_FontEngine listFonts{listFontRegistry};
    std::unique_ptr<AM_Context> listContext;
};

// Made on first use and removed with its library folder when the benchmarks have run.
std::unique_ptr<Fixture> made;

double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

Fixture& fixture() {
    if (made == nullptr)
        made = std::make_unique<Fixture>();
    return *made;
}

// One keystroke: the edit reaches the browser, the next tick searches and the rows are rebuilt.
void BM_TypedSearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture();
    const char* const texts[] = {"p", "pr", "preset 1", "preset 12", "preset 123"};
    const char* typed = texts[state.range(0)];
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.browser->textInputChanged(f.field, "x");
        f.browser->onTimer();
        state.ResumeTiming();
        rows = f.type(typed);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    state.SetLabel(typed);
}
BENCHMARK(BM_TypedSearchKeystroke)->DenseRange(0, 4)->Repetitions(9)->ComputeStatistics("max", worst)->ComputeStatistics("p99", [](const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, size_t(double(s.size()) * 0.99))];
})->Unit(benchmark::kMillisecond);

// Searches typed letter by letter from an empty field, as a user types them; every keystroke
// (its tick, the rows and the list's layout and drawing) is one sample. The counters give the
// samples' median, 99th percentile and worst in milliseconds over every keystroke of every run.
void BM_TypedSearchLetterByLetter(benchmark::State& state) {
    Fixture& f = fixture();
    const std::vector<std::string> words = {"preset 123", "bank 3", "author 7", "pad", "preset 49999"};
    std::vector<double> samples;
    for (auto _ : state) {
        double total = 0.0;
        for (const std::string& word : words) {
            f.browser->textInputChanged(f.field, "x");
            f.browser->onTimer();
            for (size_t n = 1; n <= word.size(); ++n) {
                const std::string typed = word.substr(0, n);
                const auto start = std::chrono::steady_clock::now();
                f.browser->textInputChanged(f.field, typed.c_str());
                f.browser->onTimer();
                f.showList();
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                samples.push_back(seconds * 1000.0);
                total += seconds;
            }
        }
        state.SetIterationTime(total);
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * q))]; };
    state.counters["keystrokes"] = double(samples.size());
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_TypedSearchLetterByLetter)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A tag of the tag filter clicked on and off until the rows are rebuilt and the list is shown.
void BM_TagFilterClick(benchmark::State& state) {
    Fixture& f = fixture();
    AM_StateButton::Control* item = f.filter->findItem(f.filter->findFlow("Features"),
                                                       f.list->getDatabase()->impl()->tagDescription().findGroupByName("Features")->firstTagId);
    bool handled = false;
    for (auto _ : state) {
        f.filter->pressed(item, vec2{1, 1}, 0, handled);
        f.showList();
        benchmark::DoNotOptimize(f.list->getRows().size());
    }
}
BENCHMARK(BM_TagFilterClick)->Unit(benchmark::kMillisecond);

// A keystroke right after a tag of one preset was added or removed through the inspector's path,
// until the list is laid out and drawn; the edit itself, with what the browser does on it, is
// timed on its own (counters edit_median_ms, edit_max_ms over the runs' edits). The presets held
// in memory for searches are read again after the edit by whichever search comes first. The keystroke before the edit must leave the
// content version as it was (its search is written to the history, which is not the presets').
void BM_TypedSearchAfterTagEdit(benchmark::State& state) {
    Fixture& f = fixture();
    const char* const texts[] = {"p", "preset 123"};
    const char* typed = texts[state.range(0)];
    AM_Presets::Database::Impl& library = *f.list->getDatabase()->impl();
    const int64_t preset = AM_Sqlite::queryInt64(library.connection(), "SELECT MIN(presetID) FROM main.presets;");
    const AM_Tags::TagGroup* features = library.tagDescription().findGroupByName("Features");
    int64_t tag = -1;
    for (const AM_Tags::Tag& t : features->tags)
        if (!library.hasTag(preset, t.id)) {
            tag = t.id;
            break;
        }
    size_t rows = 0;
    std::vector<double> edits;
    for (auto _ : state) {
        state.PauseTiming();
        const int64_t before = library.contentVersion();
        f.browser->textInputChanged(f.field, "x");
        f.browser->onTimer();
        if (library.contentVersion() != before) {
            state.SkipWithError("a keystroke moved the library's content version");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool edited = library.hasTag(preset, tag) ? (f.list->removeTag(preset, tag, true), !library.hasTag(preset, tag))
                                                        : f.list->addTagToPreset(preset, tag, 2);
        edits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!edited || library.contentVersion() == before) {
            state.SkipWithError("the tag edit did not change the library");
            break;
        }
        state.ResumeTiming();
        rows = f.type(typed);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
    if (!edits.empty()) {
        std::sort(edits.begin(), edits.end());
        state.counters["edit_median_ms"] = edits[edits.size() / 2];
        state.counters["edit_max_ms"] = edits.back();
    }
    state.SetLabel(typed);
}
BENCHMARK(BM_TypedSearchAfterTagEdit)->DenseRange(0, 1)->Iterations(10)->Repetitions(9)->ComputeStatistics("max", worst)->Unit(benchmark::kMillisecond);

// The presets of the library read into memory for searches, as the first search after a change
// of the library reads them.
void BM_SearchCatalogueRead(benchmark::State& state) {
    Fixture& f = fixture();
    AM_Presets::Database::Impl& library = *f.list->getDatabase()->impl();
    size_t presets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto catalogue = std::make_unique<AM_Presets::PresetCatalogue>();
        state.ResumeTiming();
        if (!catalogue->update(library.connection(), library.contentVersion())) {
            state.SkipWithError("the library could not be read");
            break;
        }
        presets = catalogue->size();
        state.PauseTiming();
        catalogue.reset();
        state.ResumeTiming();
    }
    state.counters["presets"] = double(presets);
}
BENCHMARK(BM_SearchCatalogueRead)->Iterations(10)->Repetitions(9)->ComputeStatistics("max", worst)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = makeTemp("vexa-bench-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    made.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
