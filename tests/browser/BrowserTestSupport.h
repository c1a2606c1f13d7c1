#pragma once
// Fixtures of the browser tests: the preset manager's product and editor fixtures with the
// browser's folder kinds installed, presets with metadata and tags, a library waited for, drags
// built from paths, and the folder pane stand-in a folder drag comes from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/AM_Browser.h"
#include "browser/AM_BrowserSupport.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "presets/PresetsTestSupport.h"

namespace browser_test {

namespace fs = std::filesystem;
using presets_test::child;
using presets_test::childNames;
using presets_test::Product;
using presets_test::ProductEditor;

// A text preset with the metadata given (empty values are left out) and its tags of the
// "Categories" group ("Bass: Sub" style entries).
inline fs::path writePreset(const fs::path& file, const std::string& author, const std::string& bank = {},
                            const std::string& categories = {}) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    out << "/*@Meta\n\n";
    if (!bank.empty())
        out << "Bank:\n'" << bank << "'\n\n";
    if (!author.empty())
        out << "Author:\n'" << author << "'\n\n";
    if (!categories.empty())
        out << "Categories:\n'" << categories << "'\n\n";
    out << "*/\n#AM=P\n#cm=main\nCcOp=100.00\n";
    return file;
}

// The browser's kinds are installed before any list is made, as the plug-in does.
class BrowserTest : public presets_test::ManagerTest {
protected:
    void SetUp() override { AM_Browser::registerControlTypes(AM_View_ControlsRegistrar::get()); }
};

// A list of the product's main presets over a ready library.
struct Library {
    explicit Library(Product& product) : editor(product) {
        editor.viewMan->setProductName(product.name());
        list = editor.makeList();
        EXPECT_TRUE(editor.waitUntilReady(*list));
        // Folders hung in before the scan finished learn their values now.
        PresetFolder::forEachFolder(list->getRootFolder(), [](PresetFolder& f) { f.refresh(); });
    }
    PresetFolder* top(const std::string& name) { return child(list->getRootFolder(), name); }
    ProductEditor editor;
    ModulePresetList* list = nullptr;
};

// The folder pane a folder drag starts from: it shows a list and presses a folder.
class FakeFolderPane : public AM_Clipboard::Initiator, public AM_Browser::FolderDragSource {
public:
    FakeFolderPane(ModulePresetList* list, PresetFolder* pressed) : list_(list), pressed_(pressed) {}
    int32_t getItems(std::vector<AM_Clipboard::Item>&) override { return 0; }
    int32_t getAllowedEffects() override { return 52; }
    ModulePresetList* getDragPresetList() const override { return list_; }
    PresetFolder* getPressedFolder() const override { return pressed_; }

private:
    ModulePresetList* list_;
    PresetFolder* pressed_;
};

// A drag of file items, allowing the effects given, with the keys held.
inline AM_DragDrop::Session drag(std::vector<AM_Clipboard::Item> items, int32_t allowed, int32_t keys = 0,
                                 AM_Clipboard::Initiator* initiator = nullptr) {
    AM_DragDrop::Session session(initiator, 0);
    session.getItems() = std::move(items);
    session.setAllowedEffects(allowed);
    session.setKeys(keys);
    return session;
}

inline AM_Clipboard::Item files(int32_t type, std::vector<fs::path> paths) { return AM_Clipboard::Item(type, std::move(paths)); }

// The message with the insert in place of "%1".
inline std::string shown(const DropFeedback& feedback) {
    std::string text = feedback.message;
    if (const size_t at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, feedback.insert);
    return text;
}

}  // namespace browser_test
