// Renaming, recycling, duplicating, copying and moving presets and folders of a list with a real
// library: the boxes and questions, the library rows that follow, the selection, undo, and
// transfers that lose nothing when they fail or when the process dies half way.
#include "PresetFileWorkSupport.h"

#include "presets/AM_PresetFileTransfer.h"
#include "presets/AM_PresetRewrite.h"
#include <sys/resource.h>

#include "platform/AM_Settings.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"

namespace presets_test {
namespace {

using FileWork = ManagerTest;
using AM_Presets::Database;

// The cases run one after another on the same file, so each starts from the name the last one
// left. The refused names come first and leave Pad.h2p where it is; the last three cases rename it
// for real.
TEST_F(FileWork, RenamingAPresetChecksTheNameAndFollowsInTheLibrary) {
    Library lib;
    lib.show("\\Local");
    ASSERT_EQ(lib.rowNames(), (std::vector<std::string>{"Lead", "Pad"}));
    const std::optional<int64_t> padID = lib.id(lib.local() / "Pad.h2p");
    ASSERT_TRUE(padID);
    // A limit of 64 admits 63 characters: the value counts one more than the longest name, and the
    // box names 63 as the maximum.
    lib.list->setMaximumNameLength(64);

    // The result does not say whether the file was renamed. False means the name itself was
    // refused; a name that passes the check gives true even when another preset holds it, as the
    // 'Lead' case shows with its box and its unchanged file.
    struct Case {
        std::string name;
        bool result;
        std::string box;  // "" for none
        // A null pointer stands for the 63-character name, which is built at run time and so can't
        // be a literal in the table.
        const char* file;  // the preset's file afterwards
    };
    // The two sides of the limit: 63 characters pass and 64 are refused.
    const std::string longest(63, 'x'), tooLong(64, 'y');
    const Case cases[] = {
        {"a:b", false, "Renaming preset failed|The name 'a:b' can't be used.", "Pad.h2p"},
        {"say \"hi\"", false, "Renaming preset failed|The name 'say \"hi\"' can't be used.", "Pad.h2p"},
        {"*", false, "Renaming preset failed|The name '*' can't be used.", "Pad.h2p"},
        {"what?", false, "Renaming preset failed|The name 'what?' can't be used.", "Pad.h2p"},
        {"..", false, "Renaming preset failed|The name '..' can't be used.", "Pad.h2p"},
        {" .. ", false, "Renaming preset failed|The name ' .. ' can't be used.", "Pad.h2p"},
        {"up/down", false, "Renaming preset failed|The name 'up/down' can't be used.", "Pad.h2p"},
        {"tab\there", false, "Renaming preset failed|The name 'tab\there' can't be used.", "Pad.h2p"},
        {tooLong, false, "Renaming preset failed|The name '" + tooLong + "' is too long. A maximum of 63 characters are allowed.", "Pad.h2p"},
        {"Lead", true, "Rename Preset Error|Can not rename preset from 'Pad.h2p' to 'Lead'. Preset already exists.", "Pad.h2p"},
        {longest, true, "", nullptr},
        {"  Pad  ", true, "", "Pad.h2p"},
        {"pad", true, "", "pad.h2p"},  // only the letter case changes
    };
    vexa_test::LogCapture log;
    std::string current = "Pad";
    for (const Case& c : cases) {
        // The row is looked up again under the current name for each case, so a list that did not
        // follow the previous rename stops the test here.
        const PresetListItem* row = lib.row(current);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(lib.list->renamePreset(*row, c.name), c.result) << c.name;
        // Reading the boxes also empties them, so each case compares its own box alone and an
        // accepted rename must give an empty list.
        const std::vector<std::string> boxes = lib.boxes();
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box}) << c.name;
        const std::string expected = c.file != nullptr ? c.file : longest + ".h2p";
        EXPECT_TRUE(fs::exists(lib.local() / expected)) << c.name;
        // A preset's text holds its own name in quotes, so finding 'Lead' here proves that Pad's
        // bytes were not written over the other file.
        EXPECT_EQ(readAll(lib.local() / "Lead.h2p").find("'Lead'") != std::string::npos, true) << "another preset is never replaced";
        // Favourites and other marks hang on the id. A rename that dropped the entry and made a
        // new one would lose them, so the id must stay equal through refusals and renames alike.
        EXPECT_EQ(lib.id(lib.local() / expected), padID) << c.name << ": the library keeps the preset under its id";
        // The part before the '|' is the title of the box, for example 'Renaming preset failed';
        // the log has to carry that title too.
        if (!c.box.empty()) {
            EXPECT_NE(log.text().find(c.box.substr(0, c.box.find('|'))), std::string::npos) << "a refusal is logged";
        }
        // The stem of the expected file is the next row name: 'pad.h2p' gives 'pad', and a refused
        // case leaves 'Pad'.
        current = fs::path(expected).stem().string();
    }
    EXPECT_EQ(namesIn(lib.local()), (std::vector<std::string>{"Bass", "Bass Two", "Lead.h2p", "pad.h2p"}));
    // Each rename is one undo step: three undos bring the first name back.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lib.editor->viewMan->undo());
    // The renames that took effect were Pad to the 63 x's, back to Pad, then Pad to pad. Undone in
    // reverse they give Pad, the x's, and Pad again.
    EXPECT_TRUE(fs::exists(lib.local() / "Pad.h2p"));
    // Where letter case counts, Pad.h2p and pad.h2p can exist side by side, so the old spelling
    // must be gone as well as the new one present.
    EXPECT_FALSE(fs::exists(lib.local() / "pad.h2p"));
    EXPECT_EQ(lib.id(lib.local() / "Pad.h2p"), padID);
    EXPECT_EQ(lib.rowNames(), (std::vector<std::string>{"Lead", "Pad"}));
}

// The previous test lets a preset change nothing but its letter case. Here the other spelling is a
// second file, so the same request must be refused; treating the two names as one file would
// overwrite it.
TEST_F(FileWork, ACaseChangeOnACaseSensitiveDiskNeverReplacesAnotherFile) {
    Library lib({"Pad.h2p", "pad.h2p"});
    lib.show("\\Local");
    ASSERT_NE(lib.row("Pad"), nullptr);
    EXPECT_TRUE(lib.list->renamePreset(*lib.row("Pad"), "pad"));
    EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Rename Preset Error|Can not rename preset from 'Pad.h2p' to 'pad'. Preset already exists."});
    // Both files are read, since a swap or an overwrite would leave two files with the right names
    // but the wrong contents.
    EXPECT_NE(readAll(lib.local() / "Pad.h2p").find("'Pad'"), std::string::npos);
    EXPECT_NE(readAll(lib.local() / "pad.h2p").find("'pad'"), std::string::npos);
}

// 'Bass' is the start of 'Bass Two' as well as the parent of 'Bass\Deep'. Updating paths by bare
// text prefix would turn 'Bass Two' into 'Low End Two', so both the tree and the library rows have
// to match whole folder names.
TEST_F(FileWork, RenamingAFolderKeepsASelectedSubfolderAndLeavesASiblingOfThatPrefix) {
    Library lib;
    lib.show("\\Local\\Bass\\Deep");
    ASSERT_EQ(lib.list->getSelectedFolderPath(), "\\Local\\Bass\\Deep");
    const std::optional<int64_t> low = lib.id(lib.local() / "Bass/Deep/Low.h2p");
    const std::optional<int64_t> other = lib.id(lib.local() / "Bass Two/Other.h2p");
    ASSERT_TRUE(low && other);

    // A name that can't be used gives false, while a name another folder holds gives true with a
    // box, the same split as for presets.
    EXPECT_FALSE(lib.list->renameFolder(lib.folder("\\Local\\Bass"), "a|b"));
    EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Renaming folder failed|The name 'a|b' can't be used."});
    EXPECT_TRUE(lib.list->renameFolder(lib.folder("\\Local\\Bass"), "Bass Two"));
    EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Rename Preset Folder Error|Can not rename folder from 'Bass' to 'Bass Two'. Folder already exists."});

    // The selected folder lies below the renamed one, so the selection has to be rewritten too:
    // '\Local\Bass\Deep' becomes '\Local\Low End\Deep' and must still lead to a folder in the
    // tree.
    ASSERT_TRUE(lib.list->renameFolder(lib.folder("\\Local\\Bass"), "Low End"));
    EXPECT_EQ(lib.list->getSelectedFolderPath(), "\\Local\\Low End\\Deep");
    EXPECT_NE(lib.list->getSelectedFolder(), nullptr);
    EXPECT_EQ(lib.id(lib.local() / "Low End/Deep/Low.h2p"), low);
    EXPECT_EQ(lib.id(lib.local() / "Bass Two/Other.h2p"), other) << "the sibling sharing the prefix is untouched";
    EXPECT_NE(lib.folder("\\Local\\Bass Two"), nullptr);
    // No new show follows the rename, so the test sets the shown folder to its new path itself
    // before it reads the rows.
    lib.shown = lib.local() / "Low End/Deep";
    EXPECT_EQ(lib.rowNames(), std::vector<std::string>{"Low"});

    // Undo has to take back the disk, the library paths and the selection together. If one of them
    // stayed at 'Low End', the list would point at a folder that is gone.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_TRUE(fs::is_directory(lib.local() / "Bass/Deep"));
    EXPECT_EQ(lib.id(lib.local() / "Bass/Deep/Low.h2p"), low);
    EXPECT_EQ(lib.list->getSelectedFolderPath(), "\\Local\\Bass\\Deep");
    ASSERT_TRUE(lib.editor->viewMan->redo());
    EXPECT_TRUE(fs::is_directory(lib.local() / "Low End/Deep"));
}

// Two presets are moved into Bass, and Lead.h2p alone meets a file of its name. Each answer gets a
// fresh library, and the same checks run on the disk, the library and the undo.
TEST_F(FileWork, OneExistingTargetAsksOnceAndEachAnswerDoesWhatItSays) {
    const fs::path lead = "Lead.h2p";
    struct Case {
        const char* answer;
        bool result;
        std::vector<std::string> inBass;  // the files of Bass afterwards
        std::vector<std::string> inLocal;
    };
    // Cancel leaves Pad.h2p in place as well, though nothing stood in its way: the answer holds
    // for the whole transfer, not for the clashing item alone. Keep Both gives the arriving file
    // the number, so the preset already in Bass keeps its name.
    const Case cases[] = {
        {"Cancel", false, {"Deep", "Lead.h2p", "Sub.h2p"}, {"Bass", "Bass Two", "Lead.h2p", "Pad.h2p"}},
        {"Keep Both", true, {"Deep", "Lead 2.h2p", "Lead.h2p", "Pad.h2p", "Sub.h2p"}, {"Bass", "Bass Two"}},
        {"Replace", true, {"Deep", "Lead.h2p", "Pad.h2p", "Sub.h2p"}, {"Bass", "Bass Two"}},
    };
    for (const Case& c : cases) {
        Library lib({"Pad.h2p", "Lead.h2p", "Bass/Sub.h2p", "Bass/Lead.h2p", "Bass/Deep/Low.h2p", "Bass Two/Other.h2p"});
        // The extra line makes the two Lead.h2p files differ, so a later read tells which one is
        // at a given place.
        std::ofstream(lib.local() / "Bass/Lead.h2p", std::ios::app) << "#the one in Bass\n";
        const std::string bassLead = readAll(lib.local() / "Bass/Lead.h2p"), localLead = readAll(lib.local() / lead);
        const std::optional<int64_t> leadID = lib.id(lib.local() / lead);
        // Answers are queued before the call that asks for them.
        lib.dialogs.choices.push_back(std::string(c.answer));
        const fs::path bass = lib.local() / "Bass";
        EXPECT_EQ(lib.list->movePaths({lib.local() / "Pad.h2p", lib.local() / lead}, lib.folder("\\Local\\Bass")), c.result) << c.answer;
        ASSERT_EQ(lib.dialogs.questions.size(), 1u) << c.answer;
        // The recorded question joins title, text and buttons with '|'. With one clash it names
        // the preset; with several it gives their number.
        EXPECT_EQ(lib.dialogs.questions[0], "Preset Lead.h2p already exists.|Preset Lead.h2p already exists at " + bass.string() +
                                               ".\nWhat to do?|Replace,Keep Both,Cancel");
        EXPECT_EQ(namesIn(bass), c.inBass) << c.answer;
        EXPECT_EQ(namesIn(lib.local()), c.inLocal) << c.answer;
        if (std::string(c.answer) == "Keep Both") {
            EXPECT_EQ(readAll(bass / "Lead 2.h2p"), localLead);
            EXPECT_EQ(lib.id(bass / "Lead 2.h2p"), leadID) << "the moved preset keeps its library entry under its new name";
            EXPECT_EQ(readAll(bass / lead), bassLead);
        }
        // For Replace the entry of the moved preset must end up at the target path, where the
        // replaced preset had its own entry until then. The old file goes to the bin, which is
        // what lets undo bring it back.
        if (std::string(c.answer) == "Replace") {
            EXPECT_EQ(readAll(bass / lead), localLead);
            EXPECT_EQ(lib.id(bass / lead), leadID);
            EXPECT_EQ(namesIn(AM_Platform::trashFolder() / "files").size(), 1u) << "the replaced preset is in the bin";
        }
        // Library rows follow only the moves that happened.
        lib.show("\\Local\\Bass");
        // One is taken off because 'Deep' is a folder and has no row: Cancel leaves 3 names and 2
        // rows, Keep Both 5 names and 4 rows.
        EXPECT_EQ(lib.rowNames().size(), c.inBass.size() - 1) << c.answer;
        // A cancelled move changed nothing, so there is nothing to undo.
        if (!c.result)
            continue;
        // One undo takes back the whole transfer: both presets return to Local, and after Replace
        // the old Lead.h2p returns to Bass with its own bytes.
        ASSERT_TRUE(lib.editor->viewMan->undo()) << c.answer;
        EXPECT_EQ(namesIn(bass), (std::vector<std::string>{"Deep", "Lead.h2p", "Sub.h2p"})) << c.answer;
        EXPECT_EQ(readAll(bass / lead), bassLead) << c.answer;
        EXPECT_EQ(readAll(lib.local() / lead), localLead) << c.answer;
        EXPECT_EQ(lib.id(lib.local() / lead), leadID) << c.answer;
        lib.show("\\Local\\Bass");
        EXPECT_EQ(lib.rowNames(), (std::vector<std::string>{"Lead", "Sub"})) << c.answer;
        // The Replace case counts exactly one file in the bin, which holds only if earlier cases
        // left nothing there.
        fs::remove_all(AM_Platform::trashFolder());
    }
}

// The folder Bass and the preset Pad.h2p both exist in Keys, so the question must count them
// together as '2 items' rather than speak of presets.
TEST_F(FileWork, AFolderAndAPresetInTheWayAreItemsAndFoldersNeverGoIntoThemselves) {
    Library lib({"Pad.h2p", "Bass/Sub.h2p", "Keys/Pad.h2p", "Keys/Bass/Old.h2p"});
    lib.dialogs.choices.push_back(std::string("Cancel"));
    const fs::path keys = lib.local() / "Keys";
    EXPECT_FALSE(lib.list->copyPaths({lib.local() / "Bass", lib.local() / "Pad.h2p"}, lib.folder("\\Local\\Keys")));
    ASSERT_EQ(lib.dialogs.questions.size(), 1u);
    EXPECT_EQ(lib.dialogs.questions[0],
              "2 items already exists.|2 items already exists at " + keys.string() + ".\nWhat to do?|Replace,Keep Both,Cancel");

    // Into itself or below itself: refused with a log line, nothing written.
    vexa_test::LogCapture log;
    std::vector<fs::path> made;
    // Copying a folder into itself would keep finding its own new files, and moving it below
    // itself would cut it off from the tree. The out list must stay empty, since callers read it
    // as what was written.
    EXPECT_FALSE(lib.list->copyPaths({keys}, lib.folder("\\Local\\Keys"), &made));
    EXPECT_FALSE(lib.list->movePaths({keys}, lib.folder("\\Local\\Keys\\Bass")));
    EXPECT_NE(log.text().find("into itself"), std::string::npos);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(namesIn(keys), (std::vector<std::string>{"Bass", "Pad.h2p"}));
    // Still the one question from before: the refusal comes without asking, even though Keys holds
    // names that would clash.
    EXPECT_EQ(lib.dialogs.questions.size(), 1u);

    // Into its own folder: no question, a numbered copy beside it; the out list names it.
    ASSERT_TRUE(lib.list->copyPaths({lib.local() / "Pad.h2p", keys}, lib.folder("\\Local"), &made));
    // The number goes before a preset's extension but at the end of a folder's name. The entries
    // stand in the order of the sources, so a caller can pair them up.
    EXPECT_EQ(made, (std::vector<fs::path>{lib.local() / "Pad 2.h2p", lib.local() / "Keys 2"}));
    EXPECT_EQ(lib.dialogs.questions.size(), 1u);
    EXPECT_EQ(readAll(lib.local() / "Pad 2.h2p"), readAll(lib.local() / "Pad.h2p"));
    EXPECT_TRUE(fs::exists(lib.local() / "Keys 2/Bass/Old.h2p"));
    // Copied files need entries of their own, down to the presets in subfolders.
    EXPECT_TRUE(lib.id(lib.local() / "Keys 2/Bass/Old.h2p")) << "the copied folder's presets are in the library";
    EXPECT_NE(lib.folder("\\Local\\Keys 2\\Bass"), nullptr);

    // Keep Both over an existing folder and preset: the out list names what was really written.
    made.clear();
    lib.dialogs.choices.push_back(std::string("Keep Both"));
    ASSERT_TRUE(lib.list->copyPaths({lib.local() / "Bass", lib.local() / "Pad.h2p"}, lib.folder("\\Local\\Keys"), &made));
    // Asking for 'Bass' and 'Pad.h2p' gave 'Bass 2' and 'Pad 2.h2p', so a caller can't work out
    // the written paths from the sources and the target folder.
    EXPECT_EQ(made, (std::vector<fs::path>{keys / "Bass 2", keys / "Pad 2.h2p"}));
    EXPECT_EQ(namesIn(keys), (std::vector<std::string>{"Bass", "Bass 2", "Pad 2.h2p", "Pad.h2p"}));

    // Undo of that copy puts the copies in the bin; the sources and the old targets stay.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_EQ(namesIn(keys), (std::vector<std::string>{"Bass", "Pad.h2p"}));
    // The library entry must leave with the file, or the list would show a preset that lies in the
    // bin.
    EXPECT_FALSE(lib.id(keys / "Pad 2.h2p"));
    ASSERT_TRUE(lib.editor->viewMan->redo());
    // Redo has to give the copies the same numbered names again and enter them in the library,
    // without asking a second time.
    EXPECT_EQ(namesIn(keys), (std::vector<std::string>{"Bass", "Bass 2", "Pad 2.h2p", "Pad.h2p"}));
    EXPECT_TRUE(lib.id(keys / "Pad 2.h2p"));
}

std::string fileName(const fs::path& path) { return path.filename().string(); }

// Makes moves take the route between volumes for as long as the object lives. The destructor
// clears the switch even when a failed ASSERT leaves the test early. It sets false rather than the
// earlier value, so two of these must not be nested.
struct CrossVolume {
    CrossVolume() { AM_Presets::setCrossVolumeForTesting(true); }
    ~CrossVolume() { AM_Presets::setCrossVolumeForTesting(false); }
};

// A plain rename and a copy followed by a removal must look the same from outside, so every check
// runs for both routes.
TEST_F(FileWork, AMovedFolderTakesItsPresetsAndItsPlaceInTheTreeAlongAlsoAcrossVolumes) {
    for (const bool acrossVolumes : {false, true}) {
        Library lib;
        // Filled for the second pass alone. It is declared after the library and so destroyed
        // before it, which ends the switch with each pass.
        std::optional<CrossVolume> cross;
        if (acrossVolumes)
            cross.emplace();
        const std::optional<int64_t> low = lib.id(lib.local() / "Bass/Deep/Low.h2p");
        lib.show("\\Local\\Bass\\Deep");
        ASSERT_TRUE(lib.list->movePaths({lib.local() / "Bass"}, lib.folder("\\Local\\Bass Two"))) << acrossVolumes;
        const fs::path moved = lib.local() / "Bass Two/Bass";
        EXPECT_FALSE(fs::exists(lib.local() / "Bass")) << acrossVolumes;
        EXPECT_EQ(readAll(moved / "Deep/Low.h2p").find("'Low'") != std::string::npos, true) << acrossVolumes;
        // On the second route the files are written anew at the target, yet the presets must keep
        // their ids, so the library has to move its rows and not enter new ones.
        EXPECT_EQ(lib.id(moved / "Deep/Low.h2p"), low) << acrossVolumes;
        EXPECT_TRUE(lib.list->getDatabase()->hasFolder(moved / "Deep")) << "the library's folder cache follows";
        // The folder cache must drop the old path as well as gain the new one, subfolders
        // included.
        EXPECT_FALSE(lib.list->getDatabase()->hasFolder(lib.local() / "Bass"));
        EXPECT_NE(lib.folder("\\Local\\Bass Two\\Bass\\Deep"), nullptr) << acrossVolumes;
        EXPECT_EQ(lib.folder("\\Local\\Bass"), nullptr) << acrossVolumes;
        // Before the move the selection was on Deep. A move selects the moved folder itself,
        // whereas a rename keeps the selected subfolder.
        EXPECT_EQ(lib.list->getSelectedFolderPath(), "\\Local\\Bass Two\\Bass") << "the moved folder is listed";
        // The whole content of the folder is compared, so a temporary copy under any other name
        // would show up here.
        EXPECT_EQ(namesIn(lib.local() / "Bass Two"), (std::vector<std::string>{"Bass", "Other.h2p"})) << "no hidden copy is left";

        // The switch is still on in the second pass, so the undo takes the route between volumes
        // as well.
        ASSERT_TRUE(lib.editor->viewMan->undo());
        EXPECT_TRUE(fs::exists(lib.local() / "Bass/Deep/Low.h2p")) << acrossVolumes;
        EXPECT_EQ(lib.id(lib.local() / "Bass/Deep/Low.h2p"), low) << acrossVolumes;
        EXPECT_NE(lib.folder("\\Local\\Bass\\Deep"), nullptr) << acrossVolumes;
        EXPECT_EQ(namesIn(lib.local() / "Bass Two"), std::vector<std::string>{"Other.h2p"}) << acrossVolumes;
    }
}

// The order matters: the refusing bin comes first, while Pad still has its file, id and mark, and
// the same preset is then recycled for real.
TEST_F(FileWork, RecyclingGoesToTheBinAndAFileTheBinRefusesKeepsItsRows) {
    Library lib;
    lib.show("\\Local");
    const std::optional<int64_t> padID = lib.id(lib.local() / "Pad.h2p");
    lib.list->getDatabase()->setFavourite(*padID, 2);
    {
        // The bin refuses files inside this block and works again after it. A refused file must
        // keep its row and its library entry, because the preset is still on the disk.
        BrokenTrash broken;
        vexa_test::LogCapture log;
        EXPECT_FALSE(lib.list->recycleItems({lib.row("Pad")}));
        EXPECT_NE(log.text().find("moving '" + (lib.local() / "Pad.h2p").string() + "' to the trash failed"), std::string::npos);
        EXPECT_TRUE(fs::exists(lib.local() / "Pad.h2p"));
        EXPECT_EQ(lib.id(lib.local() / "Pad.h2p"), padID);
        EXPECT_EQ(lib.rowNames(), (std::vector<std::string>{"Lead", "Pad"}));
    }
    ASSERT_TRUE(lib.list->recycleItems({lib.row("Pad"), lib.row("Lead")}));
    EXPECT_EQ(namesIn(lib.local()), (std::vector<std::string>{"Bass", "Bass Two"}));
    EXPECT_TRUE(lib.rowNames().empty());
    // The entry is gone while the file lies in the bin. That the same id comes back below shows
    // that undo restores the old entry, not a new one with default marks.
    EXPECT_FALSE(lib.id(lib.local() / "Pad.h2p"));
    EXPECT_EQ(namesIn(AM_Platform::trashFolder() / "files"), (std::vector<std::string>{"Lead.h2p", "Pad.h2p"}));

    // Undo brings both back from the bin, with the mark and the id.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_EQ(namesIn(lib.local()), (std::vector<std::string>{"Bass", "Bass Two", "Lead.h2p", "Pad.h2p"}));
    EXPECT_EQ(lib.id(lib.local() / "Pad.h2p"), padID);
    // The mark was set to 2 before recycling. Entering the file afresh would lose it, so undo has
    // to put back the stored data as well.
    EXPECT_EQ(lib.list->getDatabase()->impl()->getFavourite(*padID), 2);
    // The desktop bin keeps a file under 'files' and a record of its origin under 'info'.
    // Restoring must clear both, or the bin would go on listing an item that has left it.
    EXPECT_TRUE(namesIn(AM_Platform::trashFolder() / "files").empty());
    EXPECT_TRUE(namesIn(AM_Platform::trashFolder() / "info").empty());
    EXPECT_EQ(lib.rowNames(), (std::vector<std::string>{"Lead", "Pad"}));
}

// The selection starts two levels down, in Bass\Deep, so recycling Bass removes the selected
// folder along with its parent.
TEST_F(FileWork, RecyclingAFolderAsksWithItsPresetCountAndSelectsANeighbour) {
    Library lib;
    lib.show("\\Local\\Bass\\Deep");
    lib.dialogs.choices.push_back(std::string("Cancel"));
    EXPECT_FALSE(lib.list->recycleFolder(lib.folder("\\Local\\Bass"), false));
    ASSERT_EQ(lib.dialogs.questions.size(), 1u);
    // The count takes in subfolders: Sub.h2p in Bass and Low.h2p in Bass\Deep make 2.
    EXPECT_EQ(lib.dialogs.questions[0],
              "Move to Recycle Bin|The folder 'Bass' holds 2 presets.\nMove it to the Recycle Bin?|Move to Recycle Bin,Cancel");
    EXPECT_TRUE(fs::exists(lib.local() / "Bass/Deep/Low.h2p"));

    lib.dialogs.choices.push_back(std::string("Move to Recycle Bin"));
    // The neighbour's path is taken as a value before the call, because Bass has no node to ask
    // once it is recycled.
    const PresetTreePath before = lib.folder("\\Local\\Bass")->getPreviousFolder(true)->getPath();
    ASSERT_TRUE(lib.list->recycleFolder(lib.folder("\\Local\\Bass"), false));
    EXPECT_FALSE(fs::exists(lib.local() / "Bass"));
    EXPECT_EQ(lib.folder("\\Local\\Bass"), nullptr);
    EXPECT_EQ(lib.list->getSelectedFolderPath(), before) << "the folder before it in the tree";
    EXPECT_NE(lib.list->getSelectedFolder(), nullptr);
    // Every preset below the folder loses its library entry with it, while the sibling 'Bass Two'
    // must stay in the tree.
    EXPECT_FALSE(lib.id(lib.local() / "Bass/Sub.h2p"));
    EXPECT_NE(lib.folder("\\Local\\Bass Two"), nullptr);

    // One undo brings back the whole folder with its subfolder, the library entries and the tree
    // nodes.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_TRUE(fs::exists(lib.local() / "Bass/Deep/Low.h2p"));
    EXPECT_TRUE(lib.id(lib.local() / "Bass/Sub.h2p"));
    EXPECT_NE(lib.folder("\\Local\\Bass\\Deep"), nullptr);
}

TEST_F(FileWork, DuplicatesAreNumberedAndGoIntoUserWhenAskedTo) {
    Library lib;
    // The preference is set both ways in this test: off puts the duplicate beside its source, on
    // sends it to the User folder.
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local");
    lib.list->getDatabase()->setFavourite(*lib.id(lib.local() / "Pad.h2p"), 1);
    ASSERT_TRUE(lib.list->duplicatePresets({lib.row("Pad")}));
    EXPECT_TRUE(fs::exists(lib.local() / "Pad 2.h2p"));
    EXPECT_EQ(lib.list->getCurrentPresetName(), "Pad 2") << "the first duplicate is loaded";
    // A duplicate takes over the favourite mark of its source, here 1, though it has an entry of
    // its own.
    EXPECT_EQ(lib.list->getDatabase()->impl()->getFavourite(*lib.id(lib.local() / "Pad 2.h2p")), 1);

    // Pad 2.h2p from the first half is still in Local. That is why the next number is 3, although
    // User holds no Pad at all.
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(true);
    lib.show("\\Local");
    ASSERT_TRUE(lib.list->duplicatePresets({lib.row("Pad")}));
    // The name is the one the preset's own folder gives ("Pad 3"), made in User.
    EXPECT_TRUE(fs::exists(lib.product.user() / "Pad 3.h2p"));
    EXPECT_FALSE(fs::exists(lib.local() / "Pad 3.h2p"));
    EXPECT_TRUE(lib.id(lib.product.user() / "Pad 3.h2p"));
    // Undo removes the duplicate from User, where it was really made, and leaves the source in
    // Local alone.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_FALSE(fs::exists(lib.product.user() / "Pad 3.h2p"));
    EXPECT_TRUE(fs::exists(lib.local() / "Pad.h2p"));
}

// These calls are for changes the list did not make itself. The test alters the disk directly with
// fs calls and then reports them, so the library has to catch up without touching the files again.
TEST_F(FileWork, TheBrowsersOwnCopiesAndMovesAreEnteredAndForgotten) {
    Library lib;
    Database* library = lib.list->getDatabase().get();
    const std::optional<int64_t> padID = lib.id(lib.local() / "Pad.h2p");
    library->setFavourite(*padID, 4);

    // Files the browser copied itself: entered, with the source's mark where asked.
    const fs::path keys = lib.local() / "Keys";
    fs::create_directories(keys);
    fs::copy_file(lib.local() / "Pad.h2p", keys / "Pad.h2p");
    fs::copy_file(lib.local() / "Lead.h2p", keys / "Lead.h2p");
    // A '._' file is the side file macOS leaves beside a copied one. It ends in .h2p but holds no
    // preset.
    writeFile(keys / "._Pad.h2p", "resource fork");
    // The two lists run in parallel: the first target belongs to the first source, and the flag
    // says whether to take over its mark. Pad's copy gets the 4, Lead's is entered without asking
    // for it, and the '._' file is skipped although its flag is set.
    lib.list->registerCopiedPresets({keys / "Pad.h2p", keys / "Lead.h2p", keys / "._Pad.h2p"},
                                    {{lib.local() / "Pad.h2p", true}, {lib.local() / "Lead.h2p", false}, {lib.local() / "Pad.h2p", true}});
    ASSERT_TRUE(lib.id(keys / "Pad.h2p"));
    EXPECT_EQ(library->impl()->getFavourite(*lib.id(keys / "Pad.h2p")), 4);
    EXPECT_TRUE(lib.id(keys / "Lead.h2p"));
    EXPECT_FALSE(lib.id(keys / "._Pad.h2p"));

    // Dropped files entered in place; a folder is no file, the walk goes on.
    writeFile(keys / "New.h2p", "/*@Meta\n\n*/\n#cm=main\nCcOp=1.00\n");
    EXPECT_TRUE(lib.list->addPresetFileToDatabase(keys / "New.h2p"));
    EXPECT_TRUE(lib.id(keys / "New.h2p"));
    // False for a folder tells the caller that nothing was entered, so it can go on into the
    // folder.
    EXPECT_FALSE(lib.list->addPresetFileToDatabase(keys));

    // What a drag moved away is forgotten: files, then folders.
    fs::rename(keys / "Lead.h2p", lib.product.user() / "Lead.h2p");
    // Paths may be listed that did not vanish. Lead.h2p is missing and loses its entry; Pad.h2p is
    // still there and keeps its own. The result is true as soon as something was forgotten.
    EXPECT_TRUE(lib.list->removeVanishedFolders({keys / "Lead.h2p", keys / "Pad.h2p"}, 0));
    EXPECT_FALSE(lib.id(keys / "Lead.h2p"));
    EXPECT_TRUE(lib.id(keys / "Pad.h2p"));
    // The same call with a file that still exists forgets nothing and says so, which lets a caller
    // tell whether there is anything to refresh.
    EXPECT_FALSE(lib.list->removeVanishedFolders({keys / "Pad.h2p"}, 0)) << "nothing vanished";
    lib.list->rebuildFolderTree();
    ASSERT_NE(lib.folder("\\Local\\Bass Two"), nullptr);
    fs::rename(lib.local() / "Bass Two", lib.product.user() / "Bass Two");
    // Forgetting a folder drops its tree node and the entries of the presets below it, with
    // nothing left on the disk to look through.
    EXPECT_TRUE(lib.list->removeVanishedFolders({lib.local() / "Bass Two"}, 1));
    EXPECT_EQ(lib.folder("\\Local\\Bass Two"), nullptr);
    EXPECT_FALSE(lib.id(lib.local() / "Bass Two/Other.h2p"));
    EXPECT_TRUE(lib.dialogs.questions.empty()) << "a folder that is already gone is not asked about";

    // Making room for a Replace: into the bin, with its undo.
    ASSERT_TRUE(lib.list->recyclePath(keys / "Pad.h2p"));
    EXPECT_FALSE(fs::exists(keys / "Pad.h2p"));
    // A missing path counts as success, because the caller wants the name to be free.
    EXPECT_TRUE(lib.list->recyclePath(keys / "Gone.h2p")) << "nothing there is room already";
    {
        BrokenTrash broken;
        // False means the name is still taken. A caller must then not write there, since the old
        // preset is neither in the bin nor forgotten.
        EXPECT_FALSE(lib.list->recyclePath(keys / "New.h2p"));
        EXPECT_TRUE(fs::exists(keys / "New.h2p"));
        EXPECT_TRUE(lib.id(keys / "New.h2p"));
    }
    // One undo is enough to bring Pad.h2p back, so neither the missing path nor the refused one
    // may leave an undo step on top of it.
    ASSERT_TRUE(lib.editor->viewMan->undo());
    EXPECT_TRUE(fs::exists(keys / "Pad.h2p"));
}

// ---- transfers that fail or die -------------------------------------------------------------------

TEST(PresetTransfer, AMoveAcrossVolumesKilledAtAnyStepLosesNothing) {
    // The move runs in a child process that dies at a chosen step, and the parent then looks at
    // what is on the disk. A file and a folder are tried at each of three steps.
    vexa_test::TempFolder temp{"vexa-transfer"};
    CrossVolume cross;
    for (int step = 1; step <= 3; ++step)
        for (const bool folder : {false, true}) {
            // Each combination has a folder of its own, for example '1file' or '3folder', so the
            // remains of one kill can't affect the next.
            const fs::path run = temp.path() / (std::to_string(step) + (folder ? "folder" : "file"));
            const fs::path from = folder ? run / "a/Pads" : run / "a/Pad.h2p", to = folder ? run / "b/Pads" : run / "b/Pad.h2p";
            if (folder) {
                writeFile(from / "One.h2p", "one");
                writeFile(from / "Inner/Two.h2p", "two");
            } else {
                writeFile(from, "pad bytes");
            }
            // The target's parent has to exist beforehand, because moveItem fails when it is
            // missing.
            fs::create_directories(to.parent_path());
            // The hook is set inside the child, so the parent's own transfers are not interrupted.
            // A false result means the child was not killed in the move, and the checks below
            // would then prove nothing.
            ASSERT_TRUE(runKilledAtStep(step, [&](AM_Presets::TransferStepHook hook) {
                AM_Presets::setTransferStepHookForTesting(hook);
                std::string error;
                AM_Presets::moveItem(from, to, error);
            })) << step;
            // The whole item is at its old place or at its new one (or at both), never only in part.
            const fs::path whole = fs::exists(to) ? to : from;
            if (folder) {
                EXPECT_EQ(readAll(whole / "One.h2p"), "one") << step;
                EXPECT_EQ(readAll(whole / "Inner/Two.h2p"), "two") << step;
            } else {
                EXPECT_EQ(readAll(whole), "pad bytes") << step;
            }
            // These two lines fix the order of the move. Killed at step 1, the item is at the old
            // place alone; at step 2 it is at both; at step 3 at the new place alone. The source
            // may therefore go away only after the target is complete.
            EXPECT_EQ(fs::exists(to), step >= 2) << step;
            EXPECT_EQ(fs::exists(from), step < 3) << step;
            // A copy the dead process never put in place is cleared away when a list opens the
            // folder again; what was put in place stays.
            AM_Presets::restoreInterruptedRewrites(run);
            // After step 1 the target folder must be empty, with the unfinished copy cleared;
            // after steps 2 and 3 it holds the item and nothing else.
            EXPECT_EQ(namesIn(to.parent_path()), step >= 2 ? std::vector<std::string>{fileName(to)} : std::vector<std::string>{}) << step;
        }
}

// The same kill, this time through a list moving two items, so the second item must be untouched
// when the process dies during the first.
TEST_F(FileWork, AListsMoveToAnotherVolumeKilledAtAnyStepLosesNothing) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "A" / "Slow.h2p", "slow");
    Product::writePreset(lfo / "A" / "Pads" / "Wide.h2p", "wide");
    fs::create_directories(lfo / "B");
    const std::string slow = readAll(lfo / "A" / "Slow.h2p"), wide = readAll(lfo / "A" / "Pads" / "Wide.h2p");
    ProductEditor editor(product);
    // The list is built once, in the parent. The interrupted moves run in child processes, so the
    // parent's tree and the folder pointer 'b' stay usable for every step and for the last,
    // uninterrupted move.
    ModulePresetList* list = editor.makeList("LFO", "LFO", ModulePresetList::kModulePresets);
    PresetFolder* b = list->getRootFolder()->findFileFolderByPath(lfo / "B");
    ASSERT_NE(b, nullptr);
    // Stays in force to the end of the test, so the final move takes the route between volumes
    // too.
    CrossVolume cross;
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(runKilledAtStep(step, [&](AM_Presets::TransferStepHook hook) {
            AM_Presets::setTransferStepHookForTesting(hook);
            list->movePaths({lfo / "A" / "Slow.h2p", lfo / "A" / "Pads"}, b);
        })) << step;
        // Killed during the first item: that one is whole at one place at least, the other untouched.
        EXPECT_EQ(readAll(fs::exists(lfo / "B" / "Slow.h2p") ? lfo / "B" / "Slow.h2p" : lfo / "A" / "Slow.h2p"), slow) << step;
        // Items are moved in the order given: Slow.h2p is first, so Pads has not been started at
        // any of the three steps.
        EXPECT_EQ(readAll(lfo / "A" / "Pads" / "Wide.h2p"), wide) << step;
        AM_Presets::restoreInterruptedRewrites(lfo);
        EXPECT_EQ(namesIn(lfo / "B"), step >= 2 ? std::vector<std::string>{"Slow.h2p"} : std::vector<std::string>{}) << step;
        // Puts the starting state back. After step 1 there is nothing in B and the removal does
        // nothing; after step 2 both copies exist and the one in B goes; after step 3 the file is
        // in B alone and has to be moved back.
        if (step < 3)
            fs::remove(lfo / "B" / "Slow.h2p");
        else
            fs::rename(lfo / "B" / "Slow.h2p", lfo / "A" / "Slow.h2p");
    }
    // Uninterrupted, both arrive whole and the list's tree follows.
    ASSERT_TRUE(list->movePaths({lfo / "A" / "Slow.h2p", lfo / "A" / "Pads"}, b));
    // The first item and the folder after it must both arrive with their bytes, leave A empty, and
    // appear in the list's tree without a separate rebuild.
    EXPECT_EQ(readAll(lfo / "B" / "Slow.h2p"), slow);
    EXPECT_EQ(readAll(lfo / "B" / "Pads" / "Wide.h2p"), wide);
    EXPECT_EQ(namesIn(lfo / "A"), std::vector<std::string>{});
    EXPECT_NE(list->getRootFolder()->findFileFolderByPath(lfo / "B" / "Pads"), nullptr);
}

// On POSIX a plain filesystem rename silently replaces an existing file, so both functions have to
// check the target themselves. Files with the contents 'a' and 'b' show which one is where.
TEST(PresetTransfer, MovesAndCopiesNeverReplaceAndLeaveNoPartialTarget) {
    vexa_test::TempFolder temp{"vexa-transfer"};
    const fs::path a = writeFile(temp.path() / "a.h2p", "a"), b = writeFile(temp.path() / "b.h2p", "b");
    std::string error;
    EXPECT_FALSE(AM_Presets::moveItem(a, b, error));
    EXPECT_FALSE(AM_Presets::copyItem(a, b, error));
    EXPECT_EQ(readAll(b), "b");
    EXPECT_EQ(readAll(a), "a");
    {
        // The copying route must refuse an existing target too, and a missing parent folder must
        // make it fail with the source intact. The move to c.h2p then shows that the earlier
        // failures left nothing in the way.
        CrossVolume cross;
        EXPECT_FALSE(AM_Presets::moveItem(a, b, error));
        EXPECT_TRUE(AM_Presets::moveItem(a, temp.path() / "sub-missing" / "a.h2p", error) == false);
        EXPECT_EQ(readAll(a), "a");
        ASSERT_TRUE(AM_Presets::moveItem(a, temp.path() / "c.h2p", error)) << error;
        EXPECT_EQ(readAll(temp.path() / "c.h2p"), "a");
    }
    // The full listing proves two things at once: a.h2p is gone after its move, and no temporary
    // file from the failed attempts remains.
    EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"b.h2p", "c.h2p"})) << "no hidden copy stays";
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// A folder the user may not write: saving, renaming, moving and copying into it give their box
// or log line, and every preset stays as it was.
TEST_F(FileWork, AReadOnlyFolderRefusesSavesRenamesMovesAndCopiesWithTheirBoxesAndLosesNothing) {
    Library lib;
    const fs::path bass = lib.local() / "Bass", pad = lib.local() / "Pad.h2p", sub = bass / "Sub.h2p";
    // The contents are kept before anything is tried, for a byte by byte comparison at the end.
    const std::string padBytes = readAll(pad), subBytes = readAll(sub), lowBytes = readAll(bass / "Deep/Low.h2p");
    lib.editor->viewInterface.setPresetSaveKind(1);
    // The sound to be saved differs from what Sub.h2p holds, so a save that got through would
    // change the bytes compared at the end.
    lib.editor->viewInterface.engineState = "/*@Meta\n\n*/\nnew sound\n";
    // With the preference on, a preset can go to the User folder instead; off, the saves aim at
    // the read-only Bass.
    lib.list->preferences()[AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder].setValue(false);
    lib.show("\\Local\\Bass");
    const PresetListItem* subRow = lib.row("Sub");
    ASSERT_NE(subRow, nullptr);
    // Read-only for a user who cannot give himself the rights back.
    vexa_test::makeReadOnly(lib.local());
    vexa_test::openPathToEveryone(bass / "Deep");
    vexa_test::openPathToEveryone(AM_Platform::settingsFile(AM_Platform::SettingsScope::CurrentUser, "Software\\OVRA\\P"));
    // Two answers for the two saves over Sub in the loop below, in the same order. Saving 'New'
    // needs none, because no preset has that name.
    lib.dialogs.choices = {std::string("Backup + Save"), std::string("Overwrite")};
    EXPECT_TRUE(vexa_test::runAsOtherUser([&] {
        PresetFolder* folder = lib.folder("\\Local\\Bass");
        {
            vexa_test::LogCapture log;
            // A new preset fails at the trial write, before any real data is written, and the user
            // gets the general box about permissions.
            EXPECT_FALSE(lib.list->savePreset("New", false, false, folder));
            EXPECT_TRUE(log.has("Error occured while test writing file: '" + (bass / "New.h2p").string() + "'")) << log.text();
            EXPECT_EQ(lib.boxes(), std::vector<std::string>{
                                       "Saving file failed|Sorry, this didn't work. \nPlease check your permissions or contact Ovra support."});
        }
        for (const char* answer : {"Backup + Save", "Overwrite"}) {
            vexa_test::LogCapture log;
            EXPECT_FALSE(lib.list->savePreset("Sub", false, false, folder)) << answer;
            // The first letter of the answer picks the expected line: 'B' for 'Backup + Save',
            // which must stop at the failed backup and not go on to write, and otherwise the line
            // for the failed write itself.
            EXPECT_TRUE(log.has(std::string("ERROR: ") + (*answer == 'B' ? "could not back up '" : "saving state info '") + sub.string()))
                << answer << ": " << log.text();
        }
        {
            vexa_test::LogCapture log;
            // True again means that the name was accepted; the box reports the failure with the
            // system's own text. Since it must be the only box here, the two failed saves before
            // it may show none.
            EXPECT_TRUE(lib.list->renamePreset(*subRow, "Sub Two"));
            EXPECT_EQ(lib.boxes(), std::vector<std::string>{
                                       "Rename Preset Error|Can not rename preset from 'Sub.h2p' to 'Sub Two'. OS Error: 'Permission denied'."});
            // Renaming a folder needs write permission on its parent, so Deep can't be renamed
            // while Bass is read-only. This failure goes to the log, and the empty box list
            // further down shows that it has no box.
            EXPECT_TRUE(lib.list->renameFolder(lib.folder("\\Local\\Bass\\Deep"), "Deeper"));
            EXPECT_TRUE(log.has("Rename preset folder from '" + (bass / "Deep").string() + "' to '" + (bass / "Deeper").string() +
                                "' error: ")) << log.text();
        }
        {
            vexa_test::LogCapture log;
            // Moving and copying report through the log and a false result. Pad.h2p also lies in a
            // read-only folder, so the checks at the end cover source and target alike.
            EXPECT_FALSE(lib.list->movePaths({pad}, folder));
            EXPECT_TRUE(log.has("ERROR: Can not move path '" + pad.string() + "' to '" + (bass / "Pad.h2p").string() + "' - ")) << log.text();
            EXPECT_FALSE(lib.list->copyPaths({pad}, folder));
            EXPECT_TRUE(log.has("ERROR: Can not copy path '" + pad.string() + "' to '" + (bass / "Pad.h2p").string() + "' - ")) << log.text();
        }
        EXPECT_EQ(lib.boxes(), std::vector<std::string>{});
    }));
    // The rights come back before the files are read and listed, as the checks run for the normal
    // user again.
    vexa_test::makeWritable(lib.local());
    EXPECT_EQ(readAll(pad), padBytes);
    EXPECT_EQ(readAll(sub), subBytes);
    EXPECT_EQ(readAll(bass / "Deep/Low.h2p"), lowBytes);
    // The complete listing shows that no backup, trial file or half-written copy was left in Bass.
    EXPECT_EQ(namesIn(bass), (std::vector<std::string>{"Deep", "Sub.h2p"}));
    EXPECT_TRUE(lib.id(sub));
    EXPECT_TRUE(lib.id(pad));
}

// A move to another volume (the user folder on a memory disk, the presets on this one) by a
// process with its library open, killed after each step: each preset is whole at one place at
// least, and the library opened again lists every preset where its file is.
TEST_F(FileWork, AMoveToARealSecondVolumeKilledAtEachStepWithTheLibraryOpenLosesNothing) {
    // On Linux /dev/shm is a file system in memory, so a rename between it and the disk fails and
    // the move really has to copy. No test switch is needed for that.
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no memory disk to be the second volume";
    for (int step = 1; step <= 3; ++step) {
        vexa_test::TempFolder memory{"/dev/shm/vexa-second-volume"};
        Product product;
        Product::writePreset(product.local() / "Slow.h2p", "slow");
        Product::writePreset(product.local() / "Pads" / "Wide.h2p", "wide");
        const fs::path user = memory.path() / "User";
        fs::create_directories(user);
        fs::create_directories(product.user().parent_path());
        // The User folder becomes a link into the memory disk. Its parent has to exist before the
        // link is made, and the product then uses its usual path without knowing of the second
        // volume.
        fs::create_directory_symlink(user, product.user());
        const std::string slow = readAll(product.local() / "Slow.h2p"), wide = readAll(product.local() / "Pads" / "Wide.h2p");
        // The editor and its library are opened inside the child, so the process dies with the
        // database open, as in a real crash.
        ASSERT_TRUE(runKilledAtStep(step, [&](AM_Presets::TransferStepHook hook) {
            ProductEditor editor(product);
            ModulePresetList* list = editor.makeList();
            // The exits with 3 and 4 mark a failed set-up. They are not the expected kill, so the
            // assertion around the call fails instead of checking a move that did not run.
            if (!editor.waitUntilReady(*list))
                _exit(3);
            list->rebuildFolderTree();
            PresetFolder* target = list->getRootFolder()->findFileFolderByPath(product.user());
            if (target == nullptr || !list->getDatabase()->impl()->findPresetID(product.local() / "Slow.h2p"))
                _exit(4);
            // Set after the library is ready, so nothing done during set-up can count as a step of
            // the move.
            AM_Presets::setTransferStepHookForTesting(hook);
            list->movePaths({product.local() / "Slow.h2p", product.local() / "Pads"}, target);
        })) << step << ": the child was not killed during the move";
        // Killed during the first item: that one is whole at one place at least, the other untouched.
        const bool arrived = fs::exists(user / "Slow.h2p");
        // Same order as with the simulated volumes: the target exists from step 2 on, and the
        // source is gone at step 3.
        EXPECT_EQ(arrived, step >= 2) << step;
        EXPECT_EQ(fs::exists(product.local() / "Slow.h2p"), step < 3) << step;
        EXPECT_EQ(readAll(arrived ? user / "Slow.h2p" : product.local() / "Slow.h2p"), slow) << step;
        EXPECT_EQ(readAll(product.local() / "Pads" / "Wide.h2p"), wide) << step;

        // Opened again: the hidden copy is cleared and the library follows the files.
        ProductEditor editor(product);
        ModulePresetList* list = editor.makeList();
        // The library has to be ready before it is asked, or rows still being brought up to date
        // would look wrong.
        ASSERT_TRUE(editor.waitUntilReady(*list)) << step;
        Database::Impl& library = *list->getDatabase()->impl();
        EXPECT_EQ(namesIn(user), arrived ? std::vector<std::string>{"Slow.h2p"} : std::vector<std::string>{}) << step;
        // An entry must exist exactly where a file does. For Slow.h2p that means Local after step
        // 1, both places after step 2 and User alone after step 3; Wide.h2p stays in Local each
        // time.
        for (const fs::path& file : {product.local() / "Slow.h2p", product.user() / "Slow.h2p", product.local() / "Pads" / "Wide.h2p"})
            EXPECT_EQ(library.findPresetID(file).has_value(), fs::exists(file)) << step << ": " << file;
        // Closes the databases before this step's temporary folders go and the next step opens a
        // library of its own.
        AM_PresetManager::instance().closeLibraries();
    }
}

}  // namespace
}  // namespace presets_test

namespace presets_test {
namespace {

// Names a file may not carry: a folder is neither made nor renamed with one, each refusal has the
// box, and the tree on disk stays as it was.
TEST_F(FileWork, FolderNamesAFileMayNotCarryAreRefusedWithTheirBoxes) {
    Library lib;
    // Both levels are listed beforehand: a rename of Bass would show in Local, and a new folder in
    // Bass.
    const std::vector<std::string> before = namesIn(lib.local());
    const std::vector<std::string> inBass = namesIn(lib.local() / "Bass");
    // Besides the forbidden characters, the list has the two folder shorthands, both slashes,
    // control characters, blanks and the empty name. The backslash would split a tree path such as
    // '\Local\Bass', so it is refused even where the disk would take it.
    for (const std::string name : {"say \"hi\"", "x*y", "why?", "..", ".", "a/b", "a\\b", "bell\a", "tab\there", "   ", ""}) {
        EXPECT_FALSE(lib.list->renameFolder(lib.folder("\\Local\\Bass"), name)) << name;
        EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Renaming folder failed|The name '" + name + "' can't be used."}) << name;
        // Creating reports a refusal with a null folder instead of false. The boxes are read after
        // each call, so the rename box can't be mistaken for this one.
        EXPECT_EQ(lib.list->createFolder(lib.folder("\\Local\\Bass"), name), nullptr) << name;
        EXPECT_EQ(lib.boxes(), std::vector<std::string>{"Creating folder failed|The name '" + name + "' can't be used."}) << name;
    }
    EXPECT_EQ(namesIn(lib.local()), before);
    EXPECT_EQ(namesIn(lib.local() / "Bass"), inBass);
    EXPECT_NE(lib.folder("\\Local\\Bass\\Deep"), nullptr);
}

// A disk that fills up while a copy is written (a file-size limit cuts it): a copy, and a move to
// another volume, fail with the source whole and nothing under the target's name or hidden.
TEST(PresetTransfer, AFullDiskFailsACopyOrAMoveAcrossVolumesAndLeavesTheSourceWhole) {
    vexa_test::TempFolder temp{"vexa-transfer"};
    // 64 KiB against the limit of 4096 bytes below: the copy can begin, but it breaks off long
    // before the end.
    const std::string big(64 * 1024, 'p');
    const fs::path file = writeFile(temp.path() / "a/Pad.h2p", big);
    // Three bytes fit under the limit, so a folder copy can have one file finished when the big
    // one fails. That finished file has to be cleared away too.
    writeFile(temp.path() / "a/Pads/One.h2p", "one");
    writeFile(temp.path() / "a/Pads/Big.h2p", big);
    fs::create_directories(temp.path() / "b");
    // Forces the move to copy. A rename writes no data, so the limit would not stop it.
    CrossVolume cross;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file-size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it turns into an ordinary write error that the transfer can report.
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    // The failed attempts must leave the sources whole, so the moves can use the same files after
    // the copies.
    for (const bool move : {false, true})
        for (const char* name : {"Pad.h2p", "Pads"}) {
            std::string error;
            // Lowers the soft limit and keeps the hard one, so the process may raise it again
            // afterwards without special rights.
            const rlimit limit{4096, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool done = move ? AM_Presets::moveItem(temp.path() / "a" / name, temp.path() / "b" / name, error)
                                   : AM_Presets::copyItem(temp.path() / "a" / name, temp.path() / "b" / name, error);
            // Restored straight after the transfer, before the checks, so that test output written
            // to a file is not cut off by the limit.
            setrlimit(RLIMIT_FSIZE, &saved);
            EXPECT_FALSE(done) << move << name;
            EXPECT_FALSE(error.empty()) << move << name;
            // Empty means that neither a partial target nor a hidden copy is left, for the single
            // file and for the folder.
            EXPECT_EQ(namesIn(temp.path() / "b"), std::vector<std::string>{}) << move << name;
        }
    signal(SIGXFSZ, previous);
    // The sources are read after all four attempts, so a move that removed even one file before
    // its copy was complete would be noticed.
    EXPECT_EQ(readAll(file), big);
    EXPECT_EQ(readAll(temp.path() / "a/Pads/One.h2p"), "one");
    EXPECT_EQ(readAll(temp.path() / "a/Pads/Big.h2p"), big);
}

}  // namespace
}  // namespace presets_test
