// Editing the presets' metadata and tags: the rules between the tags of a group, the category
// limit, selections with presets of other formats, banks renamed and merged, refused input, and
// the one undo step of each edit that brings back both the library and the files.
#include <cstring>

#include "PresetsTestSupport.h"

#include "gui/AM_View_IModalMessageBox.h"
#include "guisupport/TestBoxes.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetFolderKinds.h"
#include "presetdb/AM_Sqlite.h"
#include "support/LogCapture.h"

namespace presets_test {
namespace {

using TagEdits = ManagerTest;

// The file is read in binary, so comparisons are byte for byte. A file that cannot be opened gives
// an empty string and no error, so a missing file shows up only through the comparison that
// follows.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bank goes into the block between single quotes without any escaping, so it must not contain
// a quote or a line feed. The author is "Ann" in each of these files. The temporary stream is
// closed at the end of its statement, so the file is complete when the path is returned.
fs::path writeBankPreset(const fs::path& file, const std::string& bank) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "/*@Meta\n\nBank:\n'" << bank << "'\n\nAuthor:\n'Ann'\n\n*/\n#cm=main\nCcOp=100.00\n";
    return file;
}

// Gives "headline|message" of the box that is showing or next in the queue and closes it, or an
// empty string when there is none. Comparing with "" is thus the check that an edit has raised no
// box, and a second call shows whether another one was waiting.
std::string nextBox(AM_ViewMan& viewMan) {
    if (viewMan.getQueuedModalBoxCount() == 0 && viewMan.getCurrentModalBox() == nullptr)
        return "";
    viewMan.onTimer();
    AM_View_IModalMessageBox* box = viewMan.getCurrentModalBox();
    // The texts are copied into a string before the box is closed, since its pointers need not
    // outlive it.
    const std::string text = box != nullptr ? std::string(box->getHeadline()) + "|" + box->getMessage() : "";
    if (box != nullptr)
        box->close();
    viewMan.onTimer();
    return text;
}

// A library over a few presets of the product, with the engine's PCore metadata texts.
struct Library {
    // The editor is built from the product, which works because product is declared before it. The
    // callback captures this, so a Library must not be copied or moved.
    Library() : editor(product) {
        const int32_t core = editor.engine.addModule("PCore");
        for (const char* name : {"PFile", "PFold", "DFold", "MetaCat", "MetaF", "MetaCha", "MetaB"})
            editor.engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 256, 0);
        editor.viewInterface.onStringParameter = [this](const ParamInfo* info, const char* text) {
            written.push_back(std::string(info->shortName) + "=" + text);
        };
    }
    // Writes the presets, opens the list and waits for the scan.
    ModulePresetList& open() {
        // Presets have to be on disk before this call to be found by the scan. One written later
        // must be added with addPresetFile, as the category limit test does.
        list = editor.makeList();
        EXPECT_TRUE(editor.waitUntilReady(*list));
        return *list;
    }
    // Valid only after open(), since list is null until then. The same holds for tags(), id(),
    // tag() and tagNames(), which all go through the list.
    AM_Presets::Database::Impl& library() { return *list->getDatabase()->impl(); }
    const AM_Tags::Description& tags() { return library().tagDescription(); }
    // A file the library does not know is reported as a failure, but the test goes on with -1 as
    // the id, so later failures in the same test may be mere consequences.
    int64_t id(const fs::path& file) {
        const std::optional<int64_t> found = library().findPresetID(file);
        EXPECT_TRUE(found.has_value()) << file;
        return found.value_or(-1);
    }
    // "Character:Bright", "Bass:Acid", "Bass" (a sub-category's own tag).
    int64_t tag(const std::string& path) {
        const std::optional<int64_t> found = list->findTagID(path);
        EXPECT_TRUE(found.has_value()) << path;
        return found.value_or(-1);
    }
    // The names of all groups are put into one list and sorted, so expectations have to be written
    // in sorted order too. A category tag appears with its category, as in "Bass:Acid", a tag of
    // another group by its bare name, as in "Dark".
    std::vector<std::string> tagNames(int64_t presetID) {
        std::vector<std::string> names;
        const std::unique_ptr<AM_Presets::PresetMetaData> meta = list->getDatabase()->getMetaData(presetID);
        for (const auto& [group, ids] : meta->tagsByGroup)
            for (const int64_t t : ids)
                names.push_back(tags().getTagName(t, 1));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are initialised in the order of their declaration, so product has to stay above
    // editor, and it is also destroyed after it.
    Product product{"VexaKT"};
    ProductEditor editor;
    ModulePresetList* list = nullptr;
    // Each text the engine was given, as "MetaCha=Dark", oldest first. Tests clear it before an
    // edit so that back() can only come from that edit.
    std::vector<std::string> written;
};

TEST_F(TagEdits, TheRulesOfAGroupDecideWhichTagsStay) {
    Library lib;
    const fs::path file = Product::writePreset(lib.product.local() / "A.h2p");
    ModulePresetList& list = lib.open();
    const int64_t preset = lib.id(file);
    // A is made the current preset, with its library id, so that the engine's texts checked below
    // belong to the very preset being edited.
    list.setCurrentPresetRecord("A", ".h2p", preset);
    struct Case {
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;  // sorted
        std::string engine;              // what the engine's text parameter got last
    };
    // Dark displaces Bright, and Cold displaces Warm but leaves Bright. A category's own tag and
    // its finer tags exclude each other in both directions, while tags of another category stay.
    // Mono and Poly exclude each other in no way under Features. The engine gets a category's own
    // tag written out as "Bass:Bass", although its name in the library is just "Bass".
    const Case cases[] = {
        {{"Character:Bright"}, "Character:Dark", {"Dark"}, "MetaCha=Dark"},
        {{"Character:Bright", "Character:Warm"}, "Character:Cold", {"Bright", "Cold"}, "MetaCha=Bright, Cold"},
        {{"Bass"}, "Bass:Acid", {"Bass:Acid"}, "MetaCat=Bass:Acid"},
        {{"Bass:Acid", "Bass:Sub"}, "Bass", {"Bass"}, "MetaCat=Bass:Bass"},
        {{"Lead:Mono"}, "Bass:Acid", {"Bass:Acid", "Lead:Mono"}, "MetaCat=Bass:Acid, Lead:Mono"},
        {{"Features:Mono"}, "Features:Poly", {"Mono", "Poly"}, "MetaF=Mono, Poly"},
    };
    for (const Case& c : cases) {
        // Each case starts without tags. The range begins at the first vocabulary tag, so the
        // marks, whose ids lie below it, are left alone.
        lib.library().removeTagRange(preset, AM_Presets::kFirstVocabularyTag, INT64_MAX);
        for (const std::string& name : c.before)
            ASSERT_TRUE(list.addTag(preset, lib.tag(name), 0)) << name;
        // The setup may have written texts of its own; they are dropped so that the check sees
        // what the edit under test wrote.
        lib.written.clear();
        EXPECT_TRUE(list.addTagToPreset(preset, lib.tag(c.added), 2)) << c.added;
        EXPECT_EQ(lib.tagNames(preset), c.after) << c.added;
        ASSERT_FALSE(lib.written.empty()) << c.added;
        EXPECT_EQ(lib.written.back(), c.engine);
        // The file's block says what the library holds.
        const std::string text = readAll(file);
        // Only the part after the colon is searched for: "Bass:Acid" gives "Acid". For "Dark",
        // find returns npos, and npos + 1 wraps to 0, so the whole name is used.
        for (const std::string& name : c.after)
            EXPECT_NE(text.find(name.substr(name.find(':') + 1)), std::string::npos) << c.added << ": " << text;
        // The sound below the metadata block has to come through the rewriting of the block
        // unchanged.
        EXPECT_NE(text.find("#cm=main\nCcOp=100.00\n"), std::string::npos);
    }
}

TEST_F(TagEdits, TheEleventhCategoryTagIsRefusedAndChangesNothing) {
    Library lib;
    const fs::path a = Product::writePreset(lib.product.local() / "A.h2p");
    const fs::path b = Product::writePreset(lib.product.local() / "B.h2p");
    ModulePresetList& list = lib.open();
    const char* ten[] = {"Bass:Synth", "Bass:Sub", "Bass:Acid", "Bass:Reese", "Bass:FM", "Bass:Pluck", "Bass:Wobble",
                         "Lead:Mono", "Lead:Poly", "Pad:Warm"};
    // Seven Bass tags, two Lead tags and one Pad tag make ten in all: the limit counts across the
    // categories and not within each one. Both files are filled, since b has to stay full for the
    // selections further down.
    for (const fs::path& file : {a, b})
        for (const char* name : ten)
            ASSERT_TRUE(list.addTagToPreset(lib.id(file), lib.tag(name), 1)) << name << " is one of ten";
    // The tenth tag is still allowed, so no box may be waiting. This also makes sure that the box
    // read next comes from the eleventh.
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "");
    const std::string before = readAll(a);
    const std::vector<std::string> tagsBefore = lib.tagNames(lib.id(a));
    // The count is taken after the setup, whose edits have their own undo steps, so that only the
    // refused edit is measured.
    const int32_t groups = lib.editor.viewMan->getUndoStack().getGroupCount();

    EXPECT_FALSE(list.addTagToPreset(lib.id(a), lib.tag("Pad:Airy"), 2));
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "Tag could not be set.|Preset exceeded maximum number of category tags.");
    EXPECT_EQ(lib.tagNames(lib.id(a)), tagsBefore);
    EXPECT_EQ(readAll(a), before);
    EXPECT_EQ(lib.editor.viewMan->getUndoStack().getGroupCount(), groups) << "a refused edit is no undo step";
    // A tag that takes the place of another fits: the sub-category's own tag goes.
    ASSERT_TRUE(list.addTagToPreset(lib.id(a), lib.tag("Bass"), 1));
    // The seven Bass tags give way to the single "Bass": 10 - 7 + 1 leaves 4, so the edit never
    // goes over the limit although the preset was full before it.
    EXPECT_EQ(lib.tagNames(lib.id(a)), (std::vector<std::string>{"Bass", "Lead:Mono", "Lead:Poly", "Pad:Warm"}));
    list.addTag(lib.id(a), lib.tag("Pad:Dark"), 1);

    // A selection reports its refusals once; the presets that fit get the tag.
    const fs::path c = Product::writePreset(lib.product.local() / "C.h2p");
    // C was written after the scan, so the library has to be told of it before it can be tagged.
    lib.library().addPresetFile(c);
    // The answer is 3 although b is full and does not get the tag, so it must not be read as the
    // number of presets that now carry it; the hasTag checks below tell that.
    EXPECT_EQ(list.addTagToPaths({a, b, c}, lib.tag("Keys:Organ")), 3);
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "Tag could not be set.|Preset exceeded maximum number of category tags.");
    EXPECT_EQ(lib.tagNames(lib.id(c)), std::vector<std::string>{"Keys:Organ"});
    EXPECT_TRUE(lib.library().hasTag(lib.id(a), lib.tag("Keys:Organ")));
    EXPECT_FALSE(lib.library().hasTag(lib.id(b), lib.tag("Keys:Organ")));
    const fs::path d = Product::writePreset(lib.product.local() / "D.h2p");
    lib.library().addPresetFile(d);
    // D is filled to ten as well, so that the next selection contains two full presets.
    for (const char* name : ten)
        list.addTag(lib.id(d), lib.tag(name), 0);
    list.addTagToPaths({b, d}, lib.tag("Keys:Bell"));
    // With two presets refused the box speaks of "Some presets"; with only b refused above it was
    // "Preset". In both cases there is one box for the whole selection.
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "Tag could not be set.|Some presets exceeded maximum number of category tags.");
}

TEST_F(TagEdits, ASelectionTagsItsTextPresetsInOneUndoStepAndLeavesOtherFormatsAlone) {
    Library lib;
    const fs::path a = Product::writePreset(lib.product.local() / "Bank" / "A.h2p");
    const fs::path b = Product::writePreset(lib.product.local() / "Bank" / "B.h2p");
    const fs::path fxp = lib.product.local() / "Bank" / "C.fxp";
    // The 56 zero bytes make this a binary file, which a text rewrite would damage. The size is 4
    // + 56 + 9 = 69 bytes, and each of them is compared after the edit.
    const std::string fxpBytes = std::string("CcnK") + std::string(56, '\0') + "#cm=main\n";
    std::ofstream(fxp, std::ios::binary) << fxpBytes;
    ModulePresetList& list = lib.open();
    // Without this check the program file could be passed over simply because the library does not
    // know it, and the test would say nothing about its format.
    ASSERT_TRUE(lib.library().findPresetID(fxp).has_value()) << "the library lists the program file";
    const std::string aBefore = readAll(a), bBefore = readAll(b);
    const int64_t bright = lib.tag("Character:Bright");
    AM_UndoStack& undo = lib.editor.viewMan->getUndoStack();
    const int32_t groups = undo.getGroupCount();

    // Of the four paths only a and b count: the program file is passed over for its format and
    // "Gone.h2p" does not exist. Neither of them stops the edit of the others.
    EXPECT_EQ(list.addTagToPaths({a, fxp, b, lib.product.local() / "Gone.h2p"}, bright), 2);
    EXPECT_EQ(readAll(fxp), fxpBytes);
    EXPECT_FALSE(lib.library().hasTag(*lib.library().findPresetID(fxp), bright));
    EXPECT_EQ(list.countPathsWithTag({a, b, fxp}, bright), 2);
    for (const fs::path& file : {a, b})
        EXPECT_NE(readAll(file).find("Character:\n'Bright'\n"), std::string::npos) << readAll(file);
    // Two files were changed, but the user made one edit, so a single undo has to take back both.
    ASSERT_EQ(undo.getGroupCount(), groups + 1);
    EXPECT_EQ(undo.getUndoName(0), "Add Tag");

    ASSERT_TRUE(lib.editor.viewMan->undo());
    EXPECT_EQ(list.countPathsWithTag({a, b}, bright), 0);
    // The whole text is compared, not just the absence of the tag, so an empty tag heading left
    // behind in the block would fail here.
    EXPECT_EQ(readAll(a), aBefore) << "the file is as it was";
    EXPECT_EQ(readAll(b), bBefore);
    ASSERT_TRUE(lib.editor.viewMan->redo());
    EXPECT_EQ(list.countPathsWithTag({a, b}, bright), 2);
    EXPECT_NE(readAll(b).find("Character:\n'Bright'\n"), std::string::npos);

    // The range includes both ends, so giving the same id twice removes just this one tag. The
    // program file never had it and is not counted.
    EXPECT_EQ(list.removeTagRangeForPaths({a, b, fxp}, bright, bright, true), 2);
    EXPECT_EQ(list.countPathsWithTag({a, b}, bright), 0);
    EXPECT_EQ(readAll(a).find("Bright"), std::string::npos);
    ASSERT_TRUE(lib.editor.viewMan->undo());
    EXPECT_EQ(list.countPathsWithTag({a, b}, bright), 2);
}

TEST_F(TagEdits, RenamingABankToAnExistingOneAsksAndMergesAndTheSelectedBankFollows) {
    Library lib;
    const fs::path a = writeBankPreset(lib.product.local() / "A.h2p", "Old");
    const fs::path b = writeBankPreset(lib.product.local() / "Sub" / "B.h2p", "Old");
    // A directory named like the bank: no bank folder, it keeps its name.
    const fs::path c = writeBankPreset(lib.product.local() / "Old" / "C.h2p", "Other");
    ModulePresetList& list = lib.open();
    // The directory folder is a choice separate from the selected folder. It is set to a directory
    // that shares the bank's name, so a rename that matched by name alone would change this path
    // as well.
    list.setDirectoryFolder(list.getRootFolder()->findFileFolderByPath(lib.product.local() / "Old"));
    ASSERT_EQ(list.getDirectoryFolderPath().value_or(""), "\\Local\\Old");
    vexa_test::ScriptedDialogs dialogs;
    // The bank folders, as the browser makes them from the library's banks.
    PresetFolder* banks = list.getRootFolder()->findFolderByName("Bank", false);
    ASSERT_NE(banks, nullptr);
    // Both bank folders have to exist before the rename, so that the selection can move from one
    // to the other.
    for (const char* name : {"Old", "Other"})
        PresetFolder::adopt(banks, std::make_unique<PresetPlainKindFolder>(name));
    list.selectFolderPath("\\Bank\\Old");
    const std::string aBefore = readAll(a);

    // Each question takes its answer from this queue. Cancel is used up by the next call, so the
    // one after it finds the queue empty, which counts as closing the box.
    dialogs.choices = {std::string("Cancel")};
    EXPECT_FALSE(list.renameMetaDataValue(AM_Presets::kMetaBank, "Old", "Other"));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0], "Same Bank|There is already a Bank named 'Other'.\nWhat to do?|Cancel,Merge");
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, lib.id(a)), "Old");
    EXPECT_EQ(readAll(a), aBefore);
    // Closing the box is no answer to merge on.
    EXPECT_FALSE(list.renameMetaDataValue(AM_Presets::kMetaBank, "Old", "Other"));
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, lib.id(b)), "Old");

    dialogs.choices = {std::string("Merge")};
    EXPECT_TRUE(list.renameMetaDataValue(AM_Presets::kMetaBank, "Old", "Other"));
    // C had the bank "Other" from the start and is checked along with the two that were merged
    // into it.
    for (const fs::path& file : {a, b, c}) {
        EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, lib.id(file)), "Other") << file;
        EXPECT_NE(readAll(file).find("Bank:\n'Other'\n"), std::string::npos) << file;
    }
    EXPECT_EQ(list.getSelectedFolderPath(), "\\Bank\\Other");
    // The selected bank above has followed the rename, while the directory "Old" still exists on
    // disk under its name and its path must stay.
    EXPECT_EQ(list.getDirectoryFolderPath().value_or(""), "\\Local\\Old");

    ASSERT_TRUE(lib.editor.viewMan->undo());
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, lib.id(a)), "Old");
    // Undo has to give each preset its own former value. Renaming "Other" back to "Old" would not
    // do, since after the merge it would take C along.
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, lib.id(c)), "Other") << "the merged-into bank keeps its own";
    EXPECT_EQ(readAll(a), aBefore);

    // A new name renames without asking.
    const size_t asked = dialogs.questions.size();
    EXPECT_TRUE(list.renameMetaDataValue(AM_Presets::kMetaAuthor, "Ann", "Bo"));
    EXPECT_EQ(dialogs.questions.size(), asked);
    // B lies in a subfolder and was not named in the call: renaming a value reaches every preset
    // that has it, unlike the calls that take paths.
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(b)), "Bo");
}

TEST_F(TagEdits, TextsAreSetForSelectionsAndFoldersWithoutFollowingLinks) {
    Library lib;
    const fs::path a = Product::writePreset(lib.product.local() / "Set" / "A.h2p");
    const fs::path b = Product::writePreset(lib.product.local() / "Set" / "Deep" / "B.h2p");
    const fs::path outside = Product::writePreset(lib.product.local() / "Outside" / "C.h2p");
    // Link leads out of Set to a folder that is not part of the edit. Loop leads back to Set from
    // inside it, so a walk that followed links would go through Set/Deep/Loop/Deep/Loop without an
    // end of its own.
    fs::create_directory_symlink(lib.product.local() / "Outside", lib.product.local() / "Set" / "Link");
    fs::create_directory_symlink(lib.product.local() / "Set", lib.product.local() / "Set" / "Deep" / "Loop");
    ModulePresetList& list = lib.open();
    vexa_test::ScriptedDialogs dialogs;

    EXPECT_EQ(list.setMetaDataForPaths({a, outside}, AM_Presets::kMetaDescription, "two\nlines"), 2);
    // The line feed is written to the file as a backslash and an n, so the value stays on one line
    // between its quotes.
    EXPECT_NE(readAll(a).find("Description:\n'two\\nlines'\n"), std::string::npos) << readAll(a);

    dialogs.choices = {std::string("Add")};
    // The presets already have the author "Ann", so the name exists and the question comes up
    // before anything is done. "Add" carries on with the existing name.
    EXPECT_TRUE(list.changeMetaDataOfPresets(AM_Presets::kMetaAuthor, {lib.product.local() / "Set"}, "Ann", false));
    EXPECT_EQ(dialogs.questions.at(0), "Author Already Exists|A Author named 'Ann' already exists.\nWhat to do?|Cancel,Add");
    EXPECT_TRUE(list.changeMetaDataOfPresets(AM_Presets::kMetaAuthor, {lib.product.local() / "Set"}, "Zed", true));
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(a)), "Zed");
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(b)), "Zed");
    // C is reachable as Set/Link/C.h2p, so "Ann" here shows that the walk has stopped at the link.
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(outside)), "Ann") << "a linked folder is not entered";
    EXPECT_NE(readAll(b).find("Author:\n'Zed'\n"), std::string::npos);
    // One undo step for the whole folder: library and files back to "Ann".
    ASSERT_TRUE(lib.editor.viewMan->undo());
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(b)), "Ann");
    // The library and the file are checked separately, since an undo that restored only one of
    // them would leave the two in disagreement.
    EXPECT_NE(readAll(b).find("Author:\n'Ann'\n"), std::string::npos);
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, lib.id(a)), "Ann");
}

TEST_F(TagEdits, BadInputIsRefusedWithALogLineAndChangesNothing) {
    Library lib;
    const fs::path a = Product::writePreset(lib.product.local() / "A.h2p");
    ModulePresetList& list = lib.open();
    const std::string before = readAll(a);
    const int64_t preset = lib.id(a);
    // One character over the limit, the shortest text that has to be refused for its length.
    const std::string huge(ModulePresetList::kMaximumMetaDataLength + 1, 'x');
    struct Case {
        const char* what;
        std::function<bool()> edit;  // true when it claims to have changed something
    };
    // The calls answer with a count, a bool or an optional, and each lambda turns that into
    // "claims a change". A line feed is refused in an author although a description may have one.
    // "\xc3\x28" is not UTF-8 because the lead byte C3 needs a following byte from 80 to BF, and
    // 28 is not one. The range from 0 to 20000 is refused because it takes in the marks, as is tag
    // 3.
    const Case cases[] = {
        {"control character", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaAuthor, "a\x01z") != 0; }},
        {"line feed in an author", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaAuthor, "a\nb") != 0; }},
        {"huge text", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaDescription, huge) != 0; }},
        {"not UTF-8", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaBank, "\xc3\x28") != 0; }},
        {"the name column", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaName, "B") != 0; }},
        {"a mark as a tag", [&] { return list.addTagToPaths({a}, 3) != 0; }},
        {"an unknown tag", [&] { return list.addTagToPreset(preset, 9999999, 2); }},
        {"a range of marks", [&] { return list.removeTagRangeForPaths({a}, 0, 20000, true) != 0; }},
        {"an empty bank name", [&] { return list.renameMetaDataValue(AM_Presets::kMetaBank, "", ""); }},
        {"a renamed author with a tab", [&] { return list.renameMetaDataValue(AM_Presets::kMetaAuthor, "Ann", "A\tB"); }},
        {"an unknown tag name", [&] { return list.findTagID("Bass:Nothing").has_value(); }},
        {"a tag name with a line feed", [&] { return list.findTagID("Bass\n:Acid").has_value(); }},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that the error line of an earlier case cannot pass for
        // the one expected now.
        vexa_test::LogCapture log;
        EXPECT_FALSE(c.edit()) << c.what;
        EXPECT_TRUE(log.has("ERROR")) << c.what << ": " << log.text();
        EXPECT_EQ(readAll(a), before) << c.what;
        EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, preset), "Ann") << c.what;
        EXPECT_TRUE(lib.tagNames(preset).empty()) << c.what;
    }
    // These refusals go to the log only. A box left in the queue by any of the cases would come up
    // here.
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "");
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// Another connection (a scan of another instance) holds the library past the short wait: each
// edit is refused with a log line and changes nothing, neither the library later from its queue
// nor the file, and leaves no undo step; once the library is free the same edit does all three.
TEST_F(TagEdits, AnEditWhileAnotherConnectionHoldsTheLibraryIsRefusedWholeAndChangesNothing) {
    Library lib;
    const fs::path a = writeBankPreset(lib.product.local() / "A.h2p", "Old");
    ModulePresetList& list = lib.open();
    const std::string before = readAll(a);
    const int64_t preset = lib.id(a);
    // The ids are looked up while the library is still free, so the cases below run into the lock
    // with nothing but the edit itself.
    const int64_t bright = lib.tag("Character:Bright");
    AM_UndoStack& undo = lib.editor.viewMan->getUndoStack();
    const int32_t groups = undo.getGroupCount();
    // The text is the name the edit goes by in the busy message, so two ways of adding a tag share
    // "Add Tag".
    struct Case {
        const char* what;
        std::function<bool()> edit;  // true when it claims to have changed something
    };
    const Case cases[] = {
        {"Set Preset Info", [&] { return list.setMetaDataForPaths({a}, AM_Presets::kMetaAuthor, "Bob") != 0; }},
        {"Add Tag", [&] { return list.addTagToPaths({a}, bright) != 0; }},
        {"Add Tag", [&] { return list.addTagToPreset(preset, bright, 2); }},
        {"Rename Bank", [&] { return list.renameMetaDataValue(AM_Presets::kMetaBank, "Old", "New"); }},
        {"Change Bank", [&] { return list.changeMetaDataOfPresets(AM_Presets::kMetaBank, {a}, "New", true); }},
    };
    {
        // A connection of its own is needed, because SQLite's locks work between connections. The
        // block around it closes the connection before the results are checked.
        AM_Sqlite::Connection other(AM_Sqlite::pathToUtf8(lib.product.library()));
        // BEGIN IMMEDIATE takes the write lock at once and not only at the first write. The update
        // sets a column to its own value, so the transaction writes without changing any content.
        AM_Sqlite::execute(other, "BEGIN IMMEDIATE TRANSACTION; UPDATE main.globals SET dbcc = dbcc;");
        for (const Case& c : cases) {
            vexa_test::LogCapture log;
            EXPECT_FALSE(c.edit()) << c.what;
            EXPECT_TRUE(log.has(std::string("busy, try again: the preset library is in use; \"") + c.what + "\" is not done."))
                << c.what << ": " << log.text();
        }
        // The removal is attempted under the lock too. Its answer is not checked, but the queue,
        // the file and the undo count below would show anything it left behind.
        list.removeTagRangeForPaths({a}, bright, bright, true);
        // Ending the transaction releases the write lock, so the checks that follow look at a
        // library that could take edits again.
        AM_Sqlite::execute(other, "END TRANSACTION;");
    }
    EXPECT_EQ(lib.library().queuedEdits(), 0u) << "nothing waits to be applied later";
    // Applying the queue explicitly would bring out an edit that was reported as refused but
    // stored all the same; the file and the library are compared after it for this reason.
    EXPECT_TRUE(lib.library().applyQueuedEdits());
    EXPECT_EQ(readAll(a), before);
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, preset), "Ann");
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaBank, preset), "Old");
    EXPECT_TRUE(lib.tagNames(preset).empty());
    // A step for an edit that was not done would make the next undo appear to do nothing, or
    // restore values over later changes.
    EXPECT_EQ(undo.getGroupCount(), groups);
    EXPECT_EQ(nextBox(*lib.editor.viewMan), "");

    // The library free again: the edit goes into the library and the file, with its undo step.
    EXPECT_EQ(list.addTagToPaths({a}, bright), 1);
    // The same edit that was refused above now goes through, so the refusals came from the lock
    // and not from the input.
    EXPECT_NE(readAll(a).find("Character:\n'Bright'\n"), std::string::npos);
    EXPECT_EQ(undo.getGroupCount(), groups + 1);
}

// Undo and redo of a tag edit while another connection holds the library: refused with a log
// line, the tag, the file and the undo history stay as they are; once the library is free the
// same undo does it all. Edits the library queued meanwhile go first, so the undo's own are done
// at once rather than queued behind them.
TEST_F(TagEdits, AnUndoWhileTheLibraryIsBusyIsRefusedAndTheHistoryStaysWhereItWas) {
    Library lib;
    const fs::path a = writeBankPreset(lib.product.local() / "A.h2p", "Old");
    const fs::path b = writeBankPreset(lib.product.local() / "B.h2p", "Old");
    ModulePresetList& list = lib.open();
    // Both versions of the file are kept, untagged here and tagged after the edit, so that each
    // later state can be compared byte for byte with one of them.
    const std::string untagged = readAll(a);
    const int64_t preset = lib.id(a), other = lib.id(b);
    const int64_t bright = lib.tag("Character:Bright");
    AM_UndoStack& undo = lib.editor.viewMan->getUndoStack();
    ASSERT_EQ(list.addTagToPaths({a}, bright), 1);
    const std::string tagged = readAll(a);
    ASSERT_NE(tagged, untagged);
    const int32_t groups = undo.getGroupCount();
    // The one "Add Tag" step, before or after its undo.
    const auto expectState = [&](bool undone, const std::string& file, const char* when) {
        // The history holds just this one step, so exactly one of undo and redo is possible at a
        // time: before the undo canUndo is true and canRedo false, after it the other way round.
        // The group count stays the same, since undoing moves the position and drops no step.
        EXPECT_EQ(lib.library().hasTag(preset, bright), !undone) << when;
        EXPECT_EQ(readAll(a), file) << when;
        EXPECT_EQ(undo.getGroupCount(), groups) << when;
        EXPECT_EQ(undo.canUndo(), !undone) << when;
        EXPECT_EQ(undo.canRedo(), undone) << when;
        // The name is asked for only while there is a step to undo.
        if (!undone) {
            EXPECT_EQ(undo.getUndoName(0), "Add Tag") << when;
        }
    };

    // Runs the body while a second connection has the write lock and releases it afterwards.
    // Inside this function "other" is that connection and not the id of preset b. The body must
    // return normally, or the END TRANSACTION is not reached.
    const auto whileHeld = [&](const std::function<void()>& body) {
        AM_Sqlite::Connection other(AM_Sqlite::pathToUtf8(lib.product.library()));
        AM_Sqlite::execute(other, "BEGIN IMMEDIATE TRANSACTION; UPDATE main.globals SET dbcc = dbcc;");
        body();
        AM_Sqlite::execute(other, "END TRANSACTION;");
    };
    whileHeld([&] {
        vexa_test::LogCapture log;
        EXPECT_FALSE(lib.editor.viewMan->undo());
        // Two lines are expected: this one from the library, which names the refused work "Undo
        // Add Tag", and the next from the history, which says that its position has not moved.
        EXPECT_TRUE(log.has("busy, try again: the preset library is in use; \"Undo Add Tag\" is not done.")) << log.text();
        EXPECT_TRUE(log.has("\"Add Tag\" was not undone; the undo history stays where it was.")) << log.text();
        expectState(false, tagged, "undo refused");
    });
    // If the refused undo had been queued, it would be applied once the library is free, and the
    // real undo below would then work on a preset that is already untagged.
    EXPECT_EQ(lib.library().queuedEdits(), 0u) << "the refused undo left nothing to be applied later";

    // The same call that was refused now succeeds and gives the file its untagged text back to the
    // byte.
    ASSERT_TRUE(lib.editor.viewMan->undo());
    expectState(true, untagged, "undone once the library is free");
    whileHeld([&] {
        vexa_test::LogCapture log;
        EXPECT_FALSE(lib.editor.viewMan->redo());
        EXPECT_TRUE(log.has("\"Add Tag\" was not redone; the undo history stays where it was.")) << log.text();
        // A refused redo leaves the step undone, so it can still be redone later.
        expectState(true, untagged, "redo refused");
    });

    // An edit of another preset made while the library was held waits in its queue; the redo
    // applies it first and then its own values, both at once.
    whileHeld([&] { list.getDatabase()->setPresetField(AM_Presets::kMetaAuthor, other, "Cy"); });
    // Set directly through the database, the field is queued and not refused, unlike the list's
    // edits. The exact count makes sure that the redo starts with one edit ahead of it.
    ASSERT_EQ(lib.library().queuedEdits(), 1u);
    ASSERT_TRUE(lib.editor.viewMan->redo());
    // An empty queue shows that neither the waiting edit nor the redo's own values were left for
    // later.
    EXPECT_EQ(lib.library().queuedEdits(), 0u);
    // The two edits concern different presets, and both have to arrive: the author of b from the
    // queue and the tag of a from the redo.
    EXPECT_EQ(list.getDatabase()->getBank(AM_Presets::kMetaAuthor, other), "Cy");
    EXPECT_TRUE(lib.library().hasTag(preset, bright));
    EXPECT_NE(readAll(a).find("Character:\n'Bright'\n"), std::string::npos) << readAll(a);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

}  // namespace
}  // namespace presets_test
