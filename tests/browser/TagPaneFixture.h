#pragma once
// The fixture of the tag pane tests: the product's editor with a view manager that measures
// text, the engine's PCore metadata texts, the list "Presets" registered with the view interface
// and a library over the presets written before it opens.
#include <chrono>
#include <cstring>
#include <thread>

#include "BrowserTestSupport.h"

#include "browser/AM_View_PresetInspector.h"
#include "presets/AM_PresetViews.h"
#include "render/AM_Context.h"
#include "render/AM_Font.h"

namespace browser_test {

// A view manager that measures text like the editor's (system fonts, off-screen).
class MeasuringViewMan : public AM_ViewMan {
public:
    explicit MeasuringViewMan(AM_View_Interface* vi) : AM_ViewMan(vi) {
        context_ = AM_makeOffscreenContext(400, 600, 1.0f);
        context_->setFontEngine(&fontEngine_);
    }
    AM_Context* getDrawingContext() override { return context_.get(); }

private:
    AM_FontRegistry fonts_;
    AM_FontEngine fontEngine_{fonts_};
    std::unique_ptr<AM_Context> context_;
};

// The product's editor with the engine's PCore metadata texts, the list "Presets" registered
// with the view interface, and an inspector on the root pane.
struct InspectorEditor {
    explicit InspectorEditor(Product& product) : product(product), viewInterface(engine, product.name()) {
        vexa_test::registerControlTypesOnce();
        AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
        const int32_t core = engine.addModule("PCore");
        for (const char* name : {"PFile", "PFold", "DFold", "MetaA", "MetaD", "MetaH", "MetaCat", "MetaF", "MetaCha", "MetaB"})
            engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 4096, 0);
        // The engine keeps the texts it is sent.
        viewInterface.onStringParameter = [this](const ParamInfo* info, const char* text) {
            std::vector<uint8_t>& record = viewInterface.records[info->ParamID];
            record.assign(text, text + std::strlen(text) + 1);
            written.push_back(std::string(info->shortName) + "=" + text);
        };
        viewMan = std::make_unique<MeasuringViewMan>(&viewInterface);
        viewInterface.attachViewMan(viewMan.get());
        ProcessDescription description;
        viewInterface.copyProcessDescription(&description);
        viewMan->setProcessDescription(description);
        viewMan->setPath(AM_ViewMan::kScriptsFolder, product.scripts());
        viewMan->setProductName(product.name());
        const AM_Rect bounds{0, 0, 400, 600};
        viewMan->setRootControl(AM_View_ControlsRegistrar::get().createControl("Pane", viewMan.get(), &bounds));
    }
    ~InspectorEditor() {
        viewInterface.releasePresetListeners();
        viewMan.reset();
    }

    ModulePresetList& open() {
        list = viewInterface.addPresetListener("Presets", "PCore", 0, 64);
        EXPECT_NE(list, nullptr);
        for (int i = 0; i < 2000 && list != nullptr; ++i) {
            viewMan->runTimerClients();
            if (list->getDatabase() != nullptr && list->getDatabase()->impl()->publishedState() == AM_Presets::kStateReady &&
                !list->getDatabase()->impl()->scanningFlag())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return *list;
    }
    AM_View_PresetInspector& inspector(const AM_Rect& bounds = {0, 0, 300, 600}) {
        pane = AM_View_PresetInspector::create(viewMan.get(), bounds);
        viewMan->getRootControl()->addChild(pane);
        pane->receiveMessage(nullptr, AM_View_PresetInspector::kMsgLayout, 0, nullptr);
        return *pane;
    }
    void setText(const char* name, const std::string& text) {
        viewInterface.setStringParameter(viewInterface.findParameter("PCore", name), text.c_str());
    }
    std::string text(const char* name) {
        const ParamInfo* info = viewInterface.findParameter("PCore", name);
        return viewInterface.getTextParameter(info->ParamID, 4096);
    }
    AM_Presets::Database::Impl& library() { return *list->getDatabase()->impl(); }
    int64_t id(const fs::path& file) { return library().findPresetID(file).value_or(-1); }
    int64_t tag(const std::string& path) { return list->findTagID(path).value_or(-1); }
    // Makes the file the current preset as a load would, with its metadata in the engine.
    void makeCurrent(const fs::path& file) {
        const int64_t preset = id(file);
        list->setCurrentPresetRecord(file.stem().string(), file.extension().string(), preset);
        const auto meta = list->getDatabase()->getMetaData(preset);
        ASSERT_NE(meta, nullptr);
        setText("MetaA", meta->author);
        setText("MetaB", meta->bank);
        setText("MetaD", meta->description);
        list->sendCategoriesToAudioMan();
        list->sendFeaturesToAudioMan();
        list->sendCharacterToAudioMan();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            viewMan->runTimerClients();
    }

    Product& product;
    vexa_test::FakeEngine engine;
    presets_test::ProductViewInterface viewInterface;
    std::unique_ptr<AM_ViewMan> viewMan;
    ModulePresetList* list = nullptr;
    AM_View_PresetInspector* pane = nullptr;
    std::vector<std::string> written;
};

}  // namespace browser_test
