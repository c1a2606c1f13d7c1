// Cost of the editor's settings and status controls: a preferences page of 60 rows drawn whole
// and scrolled with the wheel (each step redrawn), and the info display's timer tick with its
// redraw while a sound-set job reports progress.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/AM_Controls.h"
#include "controls/AM_View_InfoDisplay.h"
#include "controls/AM_View_PreferencesMenu.h"
#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_Preferences.h"
#include "gui/AM_FileArchiveProgress.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace {

// The lambda runs on the first call only, so Page and the info display benchmark can both call it
// whichever runs first.
void registerOnce() {
    static const bool done = [] {
        AM_Gui::registerControlTypes(AM_View_ControlsRegistrar::get());
        AM_Controls::registerControlTypes(AM_View_ControlsRegistrar::get());
        return true;
    }();
    (void)done;
}

// 60 preferences in six groups, each with two values.
struct Page {
    Page() {
        registerOnce();
        // One pair of value names serves all 60 definitions, which point into this vector. It must
        // not be resized afterwards.
        values = {AM_PreferenceValueName{}, AM_PreferenceValueName{}};
        std::snprintf(values[0].data(), 32, "on");
        std::snprintf(values[1].data(), 32, "off");
        definitions.resize(60);
        for (int32_t i = 0; i < 60; ++i) {
            AM_PreferenceDefinition& d = definitions[size_t(i)];
            // Whole-number division puts ten rows in each group: i = 37 becomes "Preference 37" in
            // "Group 3".
            std::snprintf(d.group, sizeof(d.group), "Group %d", i / 10);
            std::snprintf(d.key, sizeof(d.key), "Preference %02d", i);
            std::snprintf(d.defaultValue, sizeof(d.defaultValue), "on");
            d.values = values.data();
            d.valueCount = 2;
        }
        // The hook list is global and the lambda keeps this, so a Page must stay where it was
        // built. The hook is in place before the menu is created and shown, so whichever of these
        // steps collects the preferences finds it. The list receives pointers into definitions,
        // not copies.
        AM_ViewHooks::get().preferenceOffers.push_back([this](std::vector<const AM_PreferenceDefinition*>& list) {
            for (const AM_PreferenceDefinition& d : definitions)
                list.push_back(&d);
        });
        ProcessDescription description;
        std::snprintf(description.productName, sizeof(description.productName), "VexaKT");
        viewMan.setProcessDescription(description);
        const AM_Rect bounds{0, 0, 400, 300};
        AM_ViewControl* root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
        viewMan.setRootControl(root);
        // The menu is 300 high, and it has 60 rows to show.
        const AM_Rect area{0, 0, 300, 300};
        menu = dynamic_cast<AM_View_PreferencesMenu*>(AM_View_ControlsRegistrar::get().createControl("PreferencesMenu", &viewMan, &area));
        root->addChild(menu, 1, false);
        menu->setVisible(true);
        context = AM_makeOffscreenContext(400, 300, 1.0f);
        context->setFontEngine(&engine);
    }
    // Removes the hook that holds this, while definitions still exists, since members are
    // destroyed after the body. Otherwise the next Page would add its rows while the old hook
    // still pointed to a dead object.
    ~Page() { AM_ViewHooks::resetForTesting(); }
    std::vector<AM_PreferenceValueName> values;
    std::vector<AM_PreferenceDefinition> definitions;
    AM_ViewMan viewMan;
    AM_View_PreferencesMenu* menu = nullptr;
    // Registry, engine and context are declared in this order so that they are destroyed in
    // reverse, the context first, while the engine it was given still exists.
    AM_FontRegistry fonts;
    AM_FontEngine engine{fonts};
    std::unique_ptr<AM_Context> context;
};

void BM_PreferencesMenuRedraw60Rows(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        page.menu->draw(*page.context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreferencesMenuRedraw60Rows)->Unit(benchmark::kMillisecond);

void BM_PreferencesMenuWheelScroll60Rows(benchmark::State& state) {
    Page page;
    // Carries over from one iteration to the next, so the page travels from end to end instead of
    // staying at the first stop.
    int32_t direction = -1;
    for (auto _ : state) {
        const float before = page.menu->getScrollOffset();
        page.menu->mouseWheel(direction, 0);
        // An unchanged offset means that the wheel has met an end of the page. The direction turns
        // and the wheel is sent again, so this iteration also moves the page before it draws. The
        // exact comparison is enough, since it only asks whether the same value came back.
        if (page.menu->getScrollOffset() == before) {
            direction = -direction;
            page.menu->mouseWheel(direction, 0);
        }
        page.menu->draw(*page.context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PreferencesMenuWheelScroll60Rows)->Unit(benchmark::kMillisecond);

// A job's progress moving on every tick.
struct MovingProgress : AM_FileArchive::Progress {
    void setStage(const std::string& text) override { stage = text; }
    void setPercent(float value) override { percent = value; }
    // Ignored, and isDone stays false, so the job never ends and the display has progress to show
    // for as long as the benchmark runs.
    void setDone() override {}
    void setCurrent(int32_t n) override { current = n; }
    void setTotal(int32_t n) override { total = n; }
    const char* getStage() const override { return stage.c_str(); }
    float getPercent() const override { return percent; }
    bool isDone() const override { return false; }
    int32_t getCurrent() const override { return current; }
    int32_t getTotal() const override { return total; }
    std::string stage = "Installing Factory Library";
    float percent = 0;
    int32_t current = 1, total = 3;
};

void BM_InfoDisplayTickWithProgress(benchmark::State& state) {
    registerOnce();
    AM_ViewMan viewMan;
    const AM_Rect bounds{0, 0, 400, 300};
    AM_ViewControl* root = AM_View_ControlsRegistrar::get().createControl("Pane", &viewMan, &bounds);
    viewMan.setRootControl(root);
    const AM_Rect area{0, 0, 200, 24};
    auto* info = dynamic_cast<AM_View_InfoDisplay*>(AM_View_ControlsRegistrar::get().createControl("InfoDisplay", &viewMan, &area));
    root->addChild(info, 1, false);
    auto progress = std::make_shared<MovingProgress>();
    // The message carries the address of a shared_ptr to the base type, and a pointer to
    // shared_ptr<MovingProgress> would be a different type. Both pointers share the one object, so
    // progress can still change the percent that the display reads.
    std::shared_ptr<AM_FileArchive::Progress> shared = progress;
    info->receiveMessage(nullptr, AM_View_InfoDisplay::kProgressMessage, 0, &shared);
    AM_FontRegistry fonts;
    AM_FontEngine engine(fonts);
    auto context = AM_makeOffscreenContext(200, 24, 1.0f);
    context->setFontEngine(&engine);
    for (auto _ : state) {
        // Counts up by 1 to 100 and then returns to 0, a cycle of 101 ticks, so the percent
        // differs on every tick.
        progress->percent = progress->percent >= 100.0f ? 0.0f : progress->percent + 1.0f;
        // Called directly, so no running timer is needed and each iteration is exactly one tick,
        // followed by the drawing of its result.
        info->onTimer();
        info->draw(*context);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InfoDisplayTickWithProgress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
