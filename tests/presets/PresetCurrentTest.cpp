// The current preset as the engine reports it, and the engine's text parameters "PFile", "PFold"
// and "DFold" that the list writes and follows.
#include <thread>

#include "PresetFileWorkSupport.h"

#include "engine/objects/ParamInfo.h"

namespace presets_test {
namespace {

using CurrentPreset = ManagerTest;

// The editor's engine with PCore's three text parameters, which keep what the list writes.
struct CoreTexts {
    explicit CoreTexts(ProductEditor& editor) : view(editor.viewInterface) {
        vexa_test::FakeEngine& engine = editor.engine;
        const int32_t core = engine.addModule("PCore");
        for (const char* name : {"PFile", "PFold", "DFold"})
            ids.push_back(engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 256, 0));
        view.onStringParameter = [this](const ParamInfo* info, const char* text) {
            written.push_back(std::string(info->shortName) + "=" + text);
            set(info->ParamID, text);
            if (echo)
                echo();
        };
    }
    void set(int32_t id, const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.resize(256, 0);
        view.records[id] = bytes;
    }
    void setFolder(const std::string& text) { set(ids[1], text); }
    vexa_test::RecordingViewInterface& view;
    std::vector<int32_t> ids;
    std::vector<std::string> written;
    std::function<void()> echo;
};

TEST_F(CurrentPreset, ReportsKeepTheExtensionsDotAndTheLastOfSeveralPostsWins) {
    Product product;
    Product::writePreset(product.modules() / "LFO" / "Slow.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    EXPECT_EQ(list->getCurrentPresetName(), "...");
    EXPECT_EQ(list->getCurrentExtension(), "host");

    struct Case {
        const char* extension;
        const char* stored;
    };
    for (const Case& c : {Case{"h2p", ".h2p"}, Case{".fxp", ".fxp"}, Case{"", ""}}) {
        list->setCurrentPreset("Pad", c.extension, std::nullopt);
        EXPECT_EQ(list->getCurrentExtension(), c.stored) << c.extension;
    }
    // A report for a listed preset selects its row.
    list->setCurrentPreset("Slow", "h2p", std::nullopt);
    ASSERT_EQ(list->getMultiSelection().size(), 1u);
    EXPECT_EQ(list->getMultiSelection()[0], product.modules() / "LFO" / "Slow.h2p");

    // Posted from another thread twice before a tick: the tick applies the last one, once.
    std::thread engine([list] {
        list->postPresetChanged("First", ".h2p");
        list->postPresetChanged("Second", ".h2p");
    });
    engine.join();
    EXPECT_EQ(list->getCurrentPresetName(), "Slow") << "nothing before the tick";
    editor.recorder->messages.clear();
    editor.viewMan->runTimerClients();
    EXPECT_EQ(list->getCurrentPresetName(), "Second");
    EXPECT_EQ(editor.recorder->count(ModulePresetList::kMsgPresetsChanged), 1);
    editor.viewMan->runTimerClients();
    EXPECT_EQ(editor.recorder->count(ModulePresetList::kMsgPresetsChanged), 1);
}

TEST_F(CurrentPreset, TheListsOwnNameIsWrittenAndItsEchoIgnored) {
    Product product;
    ProductEditor editor(product);
    CoreTexts texts(editor);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    list->setCurrentPresetRecord("Warm", "h2p", std::nullopt);
    // The engine answers the write at once with a report of its own.
    texts.echo = [list] { list->setCurrentPreset("Echo", ".h2p", std::nullopt); };
    list->sendPresetNameToAudioMan();
    EXPECT_EQ(texts.written, (std::vector<std::string>{"PFile=Warm.h2p"}));
    EXPECT_EQ(list->getCurrentPresetName(), "Warm");
    texts.echo = nullptr;
    list->setCurrentPresetRecord("Bare", "", std::nullopt);
    list->sendPresetNameToAudioMan();
    EXPECT_EQ(texts.written.back(), "PFile=Bare.") << "an empty extension leaves the dot";
}

TEST_F(CurrentPreset, TheEnginesFolderIsFollowedByPathOrByItsLastName) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "A.h2p");
    Product::writePreset(lfo / "Bass" / "B.h2p");
    ProductEditor editor(product);
    CoreTexts texts(editor);
    ModulePresetList* list = editor.makeList("LFO", "LFO", 2);
    ASSERT_EQ(list->getSelectedFolderPath(), "\\Local");
    struct Case {
        const char* pfold;
        const char* selected;
    };
    for (const Case& c : {Case{"\\Local\\Bass", "\\Local\\Bass"}, Case{"\\Local", "\\Local"}, Case{"Bass", "\\Local\\Bass"},
                          Case{"\\Local", "\\Local"}, Case{"Elsewhere/Bass", "\\Local\\Bass"}, Case{"Nowhere", "\\Local\\Bass"}}) {
        texts.setFolder(c.pfold);
        list->readFolderParameters();
        EXPECT_EQ(list->getSelectedFolderPath(), c.selected) << c.pfold;
    }
    list->sendPresetFolderToAudioMan();
    EXPECT_EQ(texts.written.back(), "PFold=\\Local\\Bass");
}

// The engine's report of the current preset, and the list's return from a library scan, find the
// preset's library entry in the selected folder (the tree's path of a folder begins with a
// separator the library's does not). With the entry the list knows the current preset's row
// when it is renamed.
TEST_F(CurrentPreset, TheCurrentPresetsLibraryEntryIsFoundInTheSelectedFolder) {
    Library lib;
    struct Case {
        const char* folder;
        const char* name;
        const char* extension;
        const char* file;  // the entry found, or none
    };
    const Case cases[] = {
        {"\\Local", "Pad", "h2p", "Pad.h2p"},
        {"\\Local\\Bass", "sub", ".h2p", "Bass/Sub.h2p"},  // the library matches names without case
        {"\\Local\\Bass Two", "Other", ".h2p", "Bass Two/Other.h2p"},
        {"\\Local\\Bass", "Pad", ".h2p", nullptr},  // in another folder
        {"\\Local", "Pad", ".fxp", nullptr},          // another format
        {"\\Local", "a/b", ".h2p", nullptr},          // no name of a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.name + c.extension);
        lib.show(c.folder);
        const std::optional<int64_t> expected = c.file != nullptr ? lib.id(lib.local() / c.file) : std::nullopt;
        ASSERT_EQ(expected.has_value(), c.file != nullptr);
        lib.list->setCurrentPreset(c.name, c.extension, std::nullopt);
        EXPECT_EQ(lib.list->getCurrentPresetID(), expected) << "reported by the engine";
        // A scan's end finds the entry again (a rebuild may have numbered it anew).
        lib.list->setCurrentPresetRecord(c.name, c.extension, 999);
        lib.list->databaseStateChanged(lib.list->getDatabase().get(), AM_Presets::kStateScanning, false);
        lib.list->databaseStateChanged(lib.list->getDatabase().get(), AM_Presets::kStateReady, false);
        EXPECT_EQ(lib.list->getSelectedFolderPath(), c.folder);
        EXPECT_EQ(lib.list->getCurrentPresetID(), expected) << "after a scan";
    }

    lib.show("\\Local");
    lib.list->setCurrentPreset("Pad", ".h2p", std::nullopt);
    ASSERT_NE(lib.row("Pad"), nullptr);
    EXPECT_TRUE(lib.list->renamePreset(*lib.row("Pad"), "Pad Two"));
    EXPECT_EQ(lib.list->getCurrentPresetName(), "Pad Two") << "the renamed row was the current preset";
    EXPECT_EQ(lib.list->getCurrentPresetID(), lib.id(lib.local() / "Pad Two.h2p"));
}

}  // namespace
}  // namespace presets_test
