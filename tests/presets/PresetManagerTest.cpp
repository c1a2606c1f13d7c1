// The preset manager: which files the main list uses, sharing of libraries between editors, the
// older library name, unopenable files, type names and the SQLite log.
#include "PresetsTestSupport.h"
#include "guisupport/TestBoxes.h"
#include "support/LogCapture.h"

namespace presets_test {
namespace {

using ManagerFiles = ManagerTest;

// Follows the main list from the product's folders to its open library, then makes a module list
// beside it to show that a list of that kind works from the disk alone and opens no library.
TEST_F(ManagerFiles, ThePresetsListOpensTheProductsLibraryAndOtherListsNone) {
    Product product;
    Product::writePreset(product.local() / "Bass" / "Sub.h2p");
    ProductEditor editor(product);
    ModulePresetList* presets = editor.makeList();
    ASSERT_NE(presets->getDatabase(), nullptr);
    EXPECT_EQ(presets->getDatabase()->impl()->libraryPath(), product.library());
    EXPECT_TRUE(fs::exists(product.library()));
    EXPECT_TRUE(fs::exists(product.scripts() / "P_Presets.tagsdb"));
    EXPECT_GT(presets->getDatabase()->impl()->tagDescription().groups().size(), 1u) << "the tag list was read";
    EXPECT_EQ(presets->getMaximumNameLength(), 64);
    // The list and its library are separate timer clients of the same view manager, so each has to
    // be registered for its own regular work to run.
    EXPECT_TRUE(editor.viewMan->isTimerClient(presets));
    EXPECT_TRUE(editor.viewMan->isTimerClient(presets->getDatabase()->impl()));

    fs::create_directories(product.modules() / "LFO");
    Product::writePreset(product.modules() / "LFO" / "Slow.h2p");
    // The number is dropped from "LFO 2", so the list of the second LFO reads the folder
    // modules/LFO and finds the preset saved there. All LFOs share their presets this way.
    ModulePresetList* lfo = editor.makeList("LFO 2", "LFO2", 2);
    EXPECT_EQ(lfo->getDatabase(), nullptr);
    EXPECT_EQ(lfo->getPresetTypeName(), "LFO");
    EXPECT_EQ(childNames(lfo->getRootFolder()), (std::vector<std::string>{"Local"}));
    ASSERT_EQ(lfo->getRows().size(), 1u);
    EXPECT_EQ(lfo->getRows()[0].getPath(), product.modules() / "LFO" / "Slow.h2p");
    EXPECT_EQ(AM_PresetManager::findModulePresetType("LFO"), std::optional<std::string>("LFO"));
    // Still one library after the second list was made: the one of the main list.
    EXPECT_EQ(AM_PresetManager::instance().libraries().size(), 1u);
}

TEST_F(ManagerFiles, TwoEditorsOfOneProductShareOneLibrary) {
    Product product;
    ProductEditor first(product), second(product);
    ModulePresetList* a = first.makeList();
    ModulePresetList* b = second.makeList();
    ASSERT_NE(a->getDatabase(), nullptr);
    // The same object and not just the same path. Each list is a delegate of it, so the count of 2
    // goes down to 1 when one editor's lists are cleared, while the library stays open.
    EXPECT_EQ(a->getDatabase(), b->getDatabase());
    EXPECT_EQ(a->getDatabase()->impl()->delegates().size(), 2u);
    EXPECT_EQ(AM_PresetManager::instance().libraries().size(), 1u);
    // The first editor closes: the library stays for the second, which still ticks it.
    first.lists.clear();
    EXPECT_EQ(b->getDatabase()->impl()->delegates().size(), 1u);
    // The library has to leave the timer of the editor that closes and stay on the other's.
    // Otherwise a view manager would go on calling a client that no longer belongs to it, or the
    // library would stop being ticked for the second editor.
    EXPECT_FALSE(first.viewMan->isTimerClient(b->getDatabase()->impl()));
    EXPECT_TRUE(second.viewMan->isTimerClient(b->getDatabase()->impl()));
}

TEST_F(ManagerFiles, TheOlderLibraryNameIsMovedOnlyWhileTheNewOneIsMissing) {
    for (const bool newExists : {false, true}) {
        Product product;
        const fs::path older = product.data() / "PresetDatabase" / "P_Presets.db";
        {
            // A real library under the older name, made by an earlier run.
            ProductEditor earlier(product);
            earlier.makeList();
            // The library is closed before the file is renamed, so that no open connection is left
            // on it and its contents are complete on disk.
            AM_PresetManager::instance().closeLibraries();
            earlier.lists.clear();
            fs::rename(product.library(), older);
        }
        if (newExists)
            fs::copy_file(older, product.library());
        const auto olderSize = fs::file_size(older);
        ProductEditor editor(product);
        ModulePresetList* list = editor.makeList();
        ASSERT_NE(list->getDatabase(), nullptr);
        // One check for both rounds: with no new file the older one is moved and is gone
        // afterwards; with a new file already there the older one stays, and the size below shows
        // that it was not written to.
        EXPECT_EQ(fs::exists(older), newExists) << newExists;
        EXPECT_TRUE(fs::exists(product.library()));
        if (newExists) {
            EXPECT_EQ(fs::file_size(older), olderSize) << "left alone";
        }
        // Closed before the product of this round goes, so that the next round starts with no
        // library open.
        AM_PresetManager::instance().closeLibraries();
    }
}

TEST_F(ManagerFiles, AnUnopenableLibraryGivesOneBoxAndTheListGoesOnWithoutIt) {
    Product product;
    Product::writePreset(product.local() / "Sub.h2p");
    // A folder where the library file should be: SQLite cannot open it, whoever runs the test.
    fs::create_directories(product.library() / "inside");
    // Has to exist before the editor and list are made, because the box comes up while the library
    // is being opened.
    vexa_test::ScriptedDialogs dialogs;
    vexa_test::LogCapture log;
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    // Searching backwards from position 0 can match at the start and nowhere else, so this tests
    // how the text begins and lets more follow it.
    EXPECT_EQ(dialogs.calls[0].rfind("Preset Database not accessable|Please fix permission, then restart. path: " +
                                          product.library().string(),
                                      0),
              0u)
        << dialogs.calls[0];
    EXPECT_TRUE(log.contains("ERROR: Preset Database not accessable at " + product.library().string()));
    EXPECT_TRUE(fs::is_directory(product.library() / "inside")) << "nothing on disk changes";
    // The single entry is the folder put there above, so neither a journal, a renamed copy nor a
    // new library file was left next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(product.library().parent_path()), fs::directory_iterator()), 1);
    // The list keeps its folders and lists the presets from the disk.
    EXPECT_EQ(childNames(list->getRootFolder()).front(), "Local");
    // Two outcomes are accepted: no library at all, or one kept in memory. What is ruled out is a
    // library that claims the path on disk.
    if (list->getDatabase() != nullptr) {
        EXPECT_EQ(list->getDatabase()->impl()->libraryPath(), fs::path(":memory:"));
    }
}

TEST(ManagerNames, TypeNamesDropNumbersAndSlashesAndUnifyEnvelopes) {
    struct Case {
        const char* name;
        const char* type;
    };
    // Three rules meet here: the name is cut at the slash, digits go together with the space
    // before them, and whatever names an envelope becomes plain "Envelope". "Oscillator1/Sub" thus
    // gives "Oscillator", and a name of digits alone gives an empty type.
    for (const Case& c : {Case{"LFO 2", "LFO"}, Case{"Amp Envelope", "Envelope"}, Case{"Mod Envelope 1", "Envelope"},
                          Case{"Oscillator1/Sub", "Oscillator"}, Case{"123", ""}, Case{"Presets", "Presets"}})
        EXPECT_EQ(AM_PresetManager::modulePresetTypeName(c.name), c.type) << c.name;
    EXPECT_EQ(AM_PresetManager::modulePresetTypeShortName("AmpEnv"), "Env");
    EXPECT_EQ(AM_PresetManager::modulePresetTypeShortName("ModEnv2"), "Env");
    EXPECT_EQ(AM_PresetManager::modulePresetTypeShortName("LFO2"), "LFO");
    EXPECT_EQ(AM_PresetManager::cutAtSlash("a/b/c"), "a");
}

TEST(ManagerNames, SqliteLogLeavesOutReplayedLogsAndAutomaticIndexes) {
    vexa_test::LogCapture log;
    // SQLite's extended codes carry the basic code in the low byte: 283 is 27 + 256, a notice
    // about a recovered write-ahead log, and 284 is 28 + 256, a warning about an automatic index.
    // Both report normal work and would fill the log, while code 5 (busy) is an error and has to
    // show.
    AM_PresetManager::sqliteLogCallback(nullptr, 283, "recovered 3 frames");
    AM_PresetManager::sqliteLogCallback(nullptr, 284, "automatic index");
    EXPECT_FALSE(log.contains("sqlite log"));
    AM_PresetManager::sqliteLogCallback(nullptr, 5, "database is locked");
    EXPECT_TRUE(log.contains("sqlite log: (5) database is locked"));
}

}  // namespace
}  // namespace presets_test

#include "presets/AM_Dialog.h"

namespace presets_test {
namespace {

TEST(Dialogs, AskChoiceAnswersTheChosenLabelOrTheLastOne) {
    vexa_test::ScriptedDialogs dialogs;
    // One prepared answer for each of the three calls, in order: a label that is offered, one that
    // is not, and a box closed without an answer.
    dialogs.choices = {std::string("Keep Both"), std::string("Skip"), std::nullopt};
    const std::vector<std::string> labels = {"Replace", "Keep Both", "Cancel"};
    EXPECT_EQ(AM_Dialog::askChoice("Preset A.h2p already exists.", "Preset A.h2p already exists at /x.", "What to do?", labels),
              "Keep Both");
    // The recorded question joins title, text and labels with bars, with the headline and the
    // detail on two lines between them.
    EXPECT_EQ(dialogs.questions.front(), "Preset A.h2p already exists.|Preset A.h2p already exists at /x.\nWhat to do?|Replace,Keep Both,Cancel");
    // Whatever is not a valid choice ends as the last label. Callers therefore have to put the
    // answer that changes nothing at the end of the list, as "Cancel" is here.
    EXPECT_EQ(AM_Dialog::askChoice("t", "h", "d", labels), "Cancel") << "a label the box does not offer";
    EXPECT_EQ(AM_Dialog::askChoice("t", "h", "d", labels), "Cancel") << "closed without a choice";
    EXPECT_TRUE(dialogs.calls.empty());
}

}  // namespace
}  // namespace presets_test
