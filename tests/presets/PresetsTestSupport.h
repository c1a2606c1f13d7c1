#pragma once
// Fixtures of the preset manager tests: a temporary product (data folder with its preset roots,
// a Scripts folder with a tag list and an NKS mapping) registered with the folder resolver, an
// editor on it (a fake engine, a view manager with a root pane), a recorder of the browser
// messages the lists send, and helpers that wait for a library's scan.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Object.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "guisupport/ControlsFixture.h"
#include "presets/AM_PresetManager.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "support/SourceFolder.h"
#include "support/TempFolder.h"

namespace presets_test {

namespace fs = std::filesystem;

// A view interface that describes the product P (maker "Ovra", folder name the product's).
class ProductViewInterface : public vexa_test::RecordingViewInterface {
public:
    ProductViewInterface(vexa_test::FakeEngine& engine, std::string product) : RecordingViewInterface(engine), product_(std::move(product)) {}
    bool copyProcessDescription(ProcessDescription* target) override {
        *target = ProcessDescription{};
        std::snprintf(target->productName, sizeof(target->productName), "%s", product_.c_str());
        std::snprintf(target->folderName, sizeof(target->folderName), "%s", product_.c_str());
        std::snprintf(target->makerName, sizeof(target->makerName), "%s", "Ovra");
        target->isInstrument = 1;
        return true;
    }
    // The engine's side of a load: every state handed over, with the list's module name; the
    // engine takes it when acceptStates is set, and keeps the last one it took as its state.
    struct State {
        std::string text, list;
    };
    bool setStateInfo(const char* text, int32_t size, const char* listName, int32_t) override {
        states.push_back({std::string(text, size_t(size)), listName});
        if (acceptStates)
            engineState = states.back().text;
        return acceptStates;
    }
    std::vector<uint8_t> getStateInfo(const char*) override {
        if (onStateTaken)
            onStateTaken();
        return {engineState.begin(), engineState.end()};
    }
    // The saver's other formats: the host's program file and the rack patch text.
    bool getFxpImage(std::vector<uint8_t>& image) override {
        if (onStateTaken)
            onStateTaken();
        image.assign(programImage.begin(), programImage.end());
        return !image.empty();
    }
    std::vector<uint8_t> writeRackPatchXml() override {
        if (onStateTaken)
            onStateTaken();
        return {rackPatch.begin(), rackPatch.end()};
    }
    std::string programImage, rackPatch;
    std::function<void()> onStateTaken;
    std::vector<uint8_t> getStateBytes() override { return {engineState.begin(), engineState.end()}; }
    bool setStateBytes(const std::vector<uint8_t>& state) override {
        engineState.assign(state.begin(), state.end());
        return true;
    }
    std::vector<State> states;
    std::string engineState = "initial";
    bool acceptStates = true;

private:
    std::string product_;
};

// Every message a list sends to the browser views, with its text payload where it has one.
class MessageRecorder : public AM_Object {
public:
    struct Message {
        int32_t number, value;
        std::string text;
    };
    explicit MessageRecorder(AM_ObjectHost& host) { setHost(&host); }
    ~MessageRecorder() override { setHost(nullptr); }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        std::string text;
        if (out != nullptr && message != ModulePresetList::kMsgRowsChanged)
            text = static_cast<const char*>(out);
        messages.push_back({message, argument, text});
        AM_Object::receiveMessage(sender, message, argument, out);
    }
    // The numbers (with values where they matter) in order, as "121/0".
    std::vector<std::string> numbered(std::initializer_list<int32_t> only = {}) const {
        std::vector<std::string> out;
        for (const Message& m : messages)
            if (only.size() == 0 || std::find(only.begin(), only.end(), m.number) != only.end())
                out.push_back(std::to_string(m.number) + "/" + std::to_string(m.value));
        return out;
    }
    int count(int32_t number) const {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [number](const Message& m) { return m.number == number; }));
    }
    std::vector<Message> messages;
};

// A product folder "<P>.data" registered as the data folder of P, and a Scripts folder.
class Product {
public:
    explicit Product(std::string name = "P", bool withTagList = true) : name_(std::move(name)) {
        fs::create_directories(data() / "Data");
        fs::create_directories(scripts());
        EXPECT_TRUE(SSetDataPath(data(), name_));
        if (withTagList) {
            fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT_Presets.tags", tagList());
            fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts/VexaKT.nksmap", nksMapping());
        }
    }
    // Libraries still open on the folder are let go before it is removed.
    ~Product() { AM_PresetManager::instance().closeLibraries(); }
    const std::string& name() const { return name_; }
    fs::path data() const { return temp_.path() / (name_ + ".data"); }
    fs::path scripts() const { return temp_.path() / "Scripts"; }
    fs::path tagList() const { return scripts() / (name_ + "_Presets.tags"); }
    fs::path nksMapping() const { return scripts() / (name_ + ".nksmap"); }
    fs::path library() const { return data() / "PresetDatabase" / (name_ + "_Presets.presetsdb"); }
    fs::path local() const { return data() / "Presets" / name_; }
    fs::path user() const { return data() / "UserPresets" / name_; }
    fs::path modules() const { return data() / "Modules"; }
    // A text preset below a folder (created with its parents).
    static fs::path writePreset(const fs::path& file, const std::string& author = "Ann") {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "/*@Meta\n\nAuthor:\n'" << author << "'\n\n*/\n#cm=main\nCcOp=100.00\n";
        return file;
    }
    void writeTagList(const std::string& text) const { std::ofstream(tagList(), std::ios::trunc) << text; }

private:
    std::string name_;
    vexa_test::TempFolder temp_{"vexa-presets"};
};

// An editor of the product: fake engine, view interface, view manager with a root pane and the
// Scripts folder, and a recorder of browser messages.
struct ProductEditor {
    explicit ProductEditor(const Product& product) : viewInterface(engine, product.name()) {
        vexa_test::registerControlTypesOnce();
        viewMan = std::make_unique<AM_ViewMan>(&viewInterface);
        viewInterface.attachViewMan(viewMan.get());
        ProcessDescription description;
        viewInterface.copyProcessDescription(&description);
        viewMan->setProcessDescription(description);
        viewMan->setPath(AM_ViewMan::kScriptsFolder, product.scripts());
        const AM_Rect bounds{0, 0, 400, 300};
        viewMan->setRootControl(AM_View_ControlsRegistrar::get().createControl("Pane", viewMan.get(), &bounds));
        recorder = std::make_unique<MessageRecorder>(viewMan->getObjectHost());
    }
    ~ProductEditor() {
        lists.clear();
        recorder.reset();
        viewMan.reset();
    }
    ModulePresetList* makeList(const std::string& longName = "Presets", const std::string& shortName = "PCore", int32_t kind = 0) {
        lists.emplace_back(AM_PresetManager::instance().createModulePresetList(viewMan.get(), longName, shortName, kind, 64));
        return lists.back().get();
    }
    // Ticks until the list's library has published "ready" (or a few seconds have passed).
    bool waitUntilReady(ModulePresetList& list) {
        for (int i = 0; i < 2000; ++i) {
            viewMan->runTimerClients();
            if (list.getDatabase() != nullptr && list.getDatabase()->impl()->publishedState() == AM_Presets::kStateReady &&
                !list.getDatabase()->impl()->scanningFlag())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    vexa_test::FakeEngine engine;
    ProductViewInterface viewInterface;
    std::unique_ptr<AM_ViewMan> viewMan;
    std::unique_ptr<MessageRecorder> recorder;
    std::vector<std::unique_ptr<ModulePresetList>> lists;
};

// The names of the root's children, and of a folder's children, in order.
inline std::vector<std::string> childNames(const PresetFolder* folder) {
    std::vector<std::string> names;
    if (folder != nullptr)
        for (const auto& child : folder->children())
            names.push_back(child->getName());
    return names;
}

inline PresetFolder* child(PresetFolder* folder, const std::string& name) {
    if (folder != nullptr)
        for (const auto& c : folder->children())
            if (c->getName() == name)
                return c.get();
    return nullptr;
}

// Lets go of every library between tests, so that each test opens its own.
class ManagerTest : public ::testing::Test {
protected:
    void TearDown() override { AM_PresetManager::instance().closeLibraries(); }
};

}  // namespace presets_test
