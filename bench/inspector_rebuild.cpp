// The preset inspector's rebuild on the real engine: the pane's content made again, filled from
// the engine's metadata texts and laid out, for a loaded preset with 30 tags (goal 5 ms). The
// counter "buttons" is the tag buttons the pane shows, so the figure is known to include them.
// The program runs in a temporary home, so that the product's data folder it registers never
// reaches the user's settings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PresetBenchSupport.h"
#include "browser/AM_Browser.h"
#include "browser/AM_View_PresetInspector.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_FolderResolver.h"
#include "gui/AM_Gui.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "gui/AM_ViewMan.h"
#include "instrument/AM_OfflineRender.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetManager.h"
#include "presets/AM_PresetViews.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace {

namespace fs = std::filesystem;

// The view interface of the real engine, as an adapter has it: the editor's edits reach the
// engine.
class EngineView : public AM_View_Interface {
public:
    explicit EngineView(AM_OfflineRender& offline) : AM_View_Interface(&offline.engine()), offline_(offline) {}
    void view_setParameter(int32_t id, const float* value) override {
        // A null value leaves info null without a lookup, so the engine is not called; the base
        // class still gets the call below.
        if (const ParamInfo* info = value != nullptr ? getParamInfo(id, false) : nullptr) {
            if (info->kind() == AM_ParamType::kComplex)
                offline_.engine().setParameterValueComplex(id, value, int32_t(info->maxValue));
            else
                offline_.engine().setParameterValue(id, *value, 0);
        }
        AM_View_Interface::view_setParameter(id, value);
    }

private:
    // Not owned: the renderer must outlive this view, which the benchmark ensures by declaring it
    // first.
    AM_OfflineRender& offline_;
};

using vexa_bench::MeasuringViewMan;

// The Features group whole (22 tags) and the first tag of each opposite pair of Character, up
// to 30 tags.
std::vector<int64_t> thirtyTags(const AM_Tags::Description& tags) {
    std::vector<int64_t> ids;
    for (const AM_Tags::Tag& t : tags.findGroupByName("Features")->tags)
        ids.push_back(t.id);
    const auto& pairs = tags.findGroupByName("Character")->tags;
    // Steps by two to take one tag of each neighbouring pair. After 22 tags of Features it adds at
    // most eight, from indices 0 to 14, and ends earlier if Character has fewer entries, so the
    // result can be shorter than 30.
    for (size_t i = 0; i < pairs.size() && ids.size() < 30; i += 2)
        ids.push_back(pairs[i].id);
    return ids;
}

void BM_InspectorRebuild30Tags(benchmark::State& state) {
    const fs::path base = vexa_bench::makeTemp("vexa-bench-inspector");
    const fs::path data = base / "VexaKT.data", scripts = base / "Scripts";
    fs::create_directories(data / "Data");
    // Set before the engine is made further down; the presets written below go under this same
    // folder.
    SSetDataPath(data, "VexaKT");
    fs::create_directories(scripts);
    fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", scripts / "VexaKT_Presets.tags");
    fs::copy_file(fs::path(VEXA_BENCH_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", scripts / "VexaKT.nksmap");
    // The three files differ only in name and carry no tags; "Tagged" gets its tags later through
    // the list. Creating the folder again in each round is harmless, as an existing one is no
    // error.
    for (const char* name : {"Tagged", "Plain", "Other"}) {
        fs::create_directories(data / "Presets" / "VexaKT" / "Pads");
        std::ofstream(data / "Presets" / "VexaKT" / "Pads" / (std::string(name) + ".h2p"))
            << "/*@Meta\n\nAuthor:\n'Ann'\n\nDescription:\n'A pad of three lines: slow attack, bright top and a long release for chords.'\n\n"
               "Categories:\n'Pad: Glassy, Pad: Airy'\n\n*/\n#AM=P\n#cm=main\nCcOp=60.00\n";
    }
    AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
    AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get());
    {
        // The inner block ends the lives of the engine, view and view manager before the temporary
        // folder is deleted.
        AM_OfflineRender offline;
        EngineView view(offline);
        MeasuringViewMan viewMan(&view);
        // The two need each other: the view manager took the view in its constructor, and the view
        // learns of the manager only here.
        view.attachViewMan(&viewMan);
        ProcessDescription description;
        view.copyProcessDescription(&description);
        viewMan.setProcessDescription(description);
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts);
        const AM_Rect bounds{0, 0, 400, 2000};
        viewMan.setRootControl(AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds));
        ModulePresetList* list = view.addPresetListener("Presets", "PCore", 0, 64);
        while (list->getDatabase() != nullptr && (list->getDatabase()->impl()->scanningFlag() ||
                                                  list->getDatabase()->impl()->publishedState() != AM_Presets::kStateReady || list->isStale())) {
            // The loop pumps the timer clients by hand, since no editor timer runs here, until the
            // scan is over, the library is ready and the list is up to date. A list without a
            // database ends the wait at once.
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The tags through the list, as the tagger adds them: library and file.
        const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
        const std::vector<int64_t> ids = thirtyTags(tags);
        PresetFolder* pads = nullptr;
        // The callback keeps the match through the captured pointer and answers true from then on,
        // so the search's own result is not needed.
        list->getRootFolder()->findFolder([&pads](PresetFolder& f) {
            if (f.getName() == "Pads")
                pads = &f;
            return pads != nullptr;
        });
        if (pads == nullptr) {
            state.SkipWithError("no folder of the presets");
            return;
        }
        list->listFolder(pads, true);
        const PresetListItem* tagged = nullptr;
        for (const PresetListItem& row : list->getRows())
            if (row.getDisplayText() == "Tagged")
                tagged = &row;
        // The null test comes first, so loadItem() only ever gets a row that was found.
        if (tagged == nullptr || !list->loadItem(*tagged)) {
            state.SkipWithError("the preset was not loaded");
            return;
        }
        // Copied by value, so every tag goes to the same preset even if the list's current entry
        // changes while tags are added.
        const int64_t preset = *list->getCurrentPresetID();
        for (const int64_t id : ids)
            list->addTagToPreset(preset, id, 2);
        // The files were written: the library takes them up again before the tags go to the
        // engine's metadata texts, as after a load.
        for (int i = 0; i < 4 || !list->isDatabaseUsable() || list->getDatabase()->impl()->scanningFlag() || list->isStale(); ++i) {
            // The test on i forces at least four rounds, about 8 ms. Right after the writes the
            // flags may still describe the state before a new scan, and without this minimum the
            // wait could end before the scan begins.
            viewMan.runTimerClients();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Sent once, ahead of the timed loop, because the rebuild fills the pane from the engine's
        // texts and not from the list.
        list->sendCategoriesToAudioMan();
        list->sendFeaturesToAudioMan();
        list->sendCharacterToAudioMan();

        AM_View_PresetInspector* inspector = AM_View_PresetInspector::create(&viewMan, AM_Rect{0, 0, 250, 2000});
        viewMan.getRootControl()->addChild(inspector);
        inspector->receiveMessage(nullptr, AM_View_PresetInspector::kMsgLayout, 0, nullptr);
        for (auto _ : state) {
            // The order counts: the content must exist before it is filled, and the layout comes
            // last so that it places the filled content.
            inspector->buildContent();
            inspector->refresh();
            inspector->layoutContent();
        }
        // Counted after the loop, so it describes the pane as the last rebuild left it, summed
        // over three tag groups.
        size_t shown = 0;
        for (int32_t g = 0; g < 3; ++g)
            shown += inspector->tagTexts(g).size();
        state.counters["buttons"] = double(shown);
        state.SetLabel(std::to_string(ids.size()) + " tags");
        // Compared with the number of tags really added, not with a fixed 30: 29 buttons for 30
        // tags mark the run as failed.
        if (shown < ids.size())
            state.SkipWithError("the pane shows fewer tag buttons than the preset has tags");
        // The listeners are released while the view still exists and before the libraries are
        // closed; list must not be used from here on.
        view.releasePresetListeners();
        AM_PresetManager::instance().closeLibraries();
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
// Each of the five repetitions runs the whole function, set-up included, and yields one mean time
// per rebuild. The "max" row is the largest of these means, not the slowest single rebuild: 3.0,
// 3.1 and 3.4 ms would give 3.4.
BENCHMARK(BM_InspectorRebuild30Tags)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("max", [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
});

}  // namespace

// Written out instead of BENCHMARK_MAIN() because the environment has to point to the temporary
// home before any benchmark runs, and the folder may only go once all have finished.
int main(int argc, char** argv) {
    const fs::path home = vexa_bench::makeTemp("vexa-bench-home");
    // The last argument 1 replaces a value already set, without which the user's own home would
    // stay in force.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return 0;
}
