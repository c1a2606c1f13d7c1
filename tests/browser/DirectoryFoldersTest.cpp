// Directory folders of the browser: what they list, their depth rules, their answers to drags,
// the checks of dropped files, and their expansion across tree updates; on temporary trees.
#include "BrowserTestSupport.h"

#include "browser/PresetDirectoryFolders.h"
#include "foundation/AM_FilesystemSupport.h"
#include "guisupport/TestBoxes.h"
#include "support/TempFolder.h"

namespace browser_test {
namespace {

using DirectoryFolders = BrowserTest;

// Replaces whatever the file held before. The temporary stream closes at the end of its statement,
// so the text is on disk before a list scans the directory.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A list of the kind given whose root holds one file-system folder "Local" over the directory.
struct Tree {
    // Kind 4 gets the "Tuning" names and each other kind the preset names. The list is built on
    // the editor's view manager, so `editor` must stay declared before `list`: members are
    // destroyed in reverse order, and the list has to go first.
    Tree(const Product& product, int32_t kind, const fs::path& directory) : editor(product) {
        list = std::make_unique<ModulePresetList>(editor.viewMan.get(), product.name(), kind == 4 ? "Tuning" : "Presets",
                                                  kind == 4 ? "Tuning" : "PCore", kind);
        PresetRootFolder* root = list->createRootFolder();
        // The cast down is valid because the adopted object was made as a `PresetFSFolder` in the
        // same statement. `local` is a plain pointer for the tests' convenience and must not be
        // deleted through.
        local = static_cast<PresetFSFolder*>(PresetFolder::adopt(root, std::make_unique<PresetFSFolder>("Local", directory)));
    }
    PresetFolder* at(const std::string& path) { return list->getRootFolder()->findFolderByPath(path); }
    ProductEditor editor;
    std::unique_ptr<ModulePresetList> list;
    PresetFSFolder* local = nullptr;
};

// Keeps the order of the folder's rows, so comparing the result with a vector checks the sorting
// as well as the selection.
std::vector<std::string> rowNames(PresetFolder* folder) {
    std::vector<std::string> names;
    for (const PresetListItem& row : folder->getItems())
        names.push_back(row.getPath().filename().string());
    return names;
}

TEST_F(DirectoryFolders, EachListKindListsItsFilesInNaturalOrderAndScansEveryLevel) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    // The names tell natural order from plain text order, which would put "Scale 10" before "Scale
    // 2" because '1' sorts before '2'. "notes.txt" must turn up in no list.
    for (const char* name : {"Scale 10.tun", "Scale 2.tun", "Bass 10.h2p", "Bass 2.h2p", "Pad.fxp", "notes.txt"})
        touch(temp.path() / name);
    for (const char* folder : {"Keys 10", "Keys 2", "Keys 2/Deep/Deeper"})
        fs::create_directories(temp.path() / folder);
    // Kinds 0 and 2 differ only in "Pad.fxp": kind 0 lists it after the two .h2p files, while kind
    // 2 leaves it out.
    const struct {
        int32_t kind;
        std::vector<std::string> rows;
    } cases[] = {
        {4, {"Scale 2.tun", "Scale 10.tun"}},
        {2, {"Bass 2.h2p", "Bass 10.h2p"}},
        {0, {"Bass 2.h2p", "Bass 10.h2p", "Pad.fxp"}},
    };
    for (const auto& c : cases) {
        Tree tree(product, c.kind, temp.path());
        EXPECT_EQ(rowNames(tree.local), c.rows) << c.kind;
        EXPECT_EQ(tree.local->countPresets(), static_cast<int32_t>(c.rows.size()));
        EXPECT_EQ(childNames(tree.local), (std::vector<std::string>{"Keys 2", "Keys 10"}));
        // Three levels below "Local", and found straight after construction without waiting for a
        // scan or expanding a folder.
        EXPECT_NE(tree.at("\\Local\\Keys 2\\Deep\\Deeper"), nullptr);
    }
}

TEST_F(DirectoryFolders, DepthDecidesWhatAFolderMayDo) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    fs::create_directories(temp.path() / "A/B/C/D/E/F");
    fs::create_directories(temp.path() / "MIDI Programs");
    Tree tree(product, 0, temp.path());
    // Depth counts from "Local" as 0. A is at 1 and D at 4, where a subfolder may still be
    // created; E at 5 may not get one, even though F already exists inside it on disk. "MIDI
    // Programs" sits at depth 1 like A, yet its name alone rules out renaming.
    const struct {
        const char* path;
        bool rename, drag, remove, create;
    } cases[] = {
        {"\\Local", false, false, false, true},
        {"\\Local\\A", true, true, true, true},
        {"\\Local\\MIDI Programs", false, true, true, true},
        {"\\Local\\A\\B\\C\\D", true, true, true, true},
        {"\\Local\\A\\B\\C\\D\\E", true, true, true, false},
    };
    for (const auto& c : cases) {
        PresetFolder* folder = tree.at(c.path);
        ASSERT_NE(folder, nullptr) << c.path;
        EXPECT_EQ(folder->canRename(), c.rename) << c.path;
        EXPECT_EQ(folder->canDrag(), c.drag) << c.path;
        EXPECT_EQ(folder->canDelete(), c.remove) << c.path;
        EXPECT_EQ(folder->canCreateSubfolder(), c.create) << c.path;
        // Holds for "MIDI Programs" too, which is an empty directory.
        EXPECT_TRUE(folder->hasContent());
    }
    // A folder whose directory went away can do none of it.
    fs::remove_all(temp.path() / "A");
    // The tree has not been updated since the removal, so the folder object is still found by its
    // path. It answered true to both questions in the loop above, which shows that the answers
    // follow the disk and not a stored state.
    EXPECT_FALSE(tree.at("\\Local\\A")->canRename());
    EXPECT_FALSE(tree.at("\\Local\\A")->canCreateSubfolder());
}

TEST_F(DirectoryFolders, DragsAreAnsweredByWhereTheyComeFromAndGo) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    const fs::path root = temp.path();
    for (const char* folder : {"Bass/Sub", "Bass2", "Pads", "A", "AX/sub"})
        fs::create_directories(root / folder);
    touch(root / "Pads" / "Warm.h2p");
    touch(root / "Bass" / "Deep.h2p");
    Tree tree(product, 0, root);
    using namespace AM_DragDrop;
    const int32_t moveCopy = kEffectMove | kEffectCopy;
    // The text depends on source, target, allowed effects and keys together. With no key held,
    // Bass dropped on the parent it already lies in gives "Duplicate", on itself "Not Allowed", on
    // its own subfolder a copy although a move is allowed, and on Bass2 a move, since sharing the
    // first letters does not make Bass2 part of Bass. A refusal does not fix the count: Bass on
    // itself reports 0, but Warm.h2p on its own folder with only a move allowed reports 1.
    const struct {
        const char* target;
        AM_Clipboard::Item item;
        int32_t allowed, keys;
        const char* text;
        int32_t count;
    } cases[] = {
        {"\\Local", files(AM_Clipboard::directory, {root / "Bass"}), moveCopy, 0, "Duplicate", 1},
        {"\\Local\\Bass", files(AM_Clipboard::directory, {root / "Bass"}), moveCopy, 0, "Not Allowed", 0},
        {"\\Local\\Bass\\Sub", files(AM_Clipboard::directory, {root / "Bass"}), moveCopy, 0, "Copy To Sub", 1},
        {"\\Local\\Bass2", files(AM_Clipboard::directory, {root / "Bass"}), moveCopy, 0, "Move To Bass2", 1},
        // Whole names: A is not inside AX, so it may move there.
        {"\\Local\\AX\\sub", files(AM_Clipboard::directory, {root / "A"}), moveCopy, 0, "Move To sub", 1},
        {"\\Local\\Bass", files(AM_Clipboard::patch, {root / "Pads" / "Warm.h2p"}), moveCopy, 0, "Move To Bass", 1},
        {"\\Local\\Bass", files(AM_Clipboard::patch, {root / "Pads" / "Warm.h2p"}), moveCopy, kKeyControl, "Copy To Bass", 1},
        {"\\Local\\Pads", files(AM_Clipboard::patch, {root / "Pads" / "Warm.h2p"}), kEffectMove, 0, "Not Allowed", 1},
        {"\\Local\\Pads", files(AM_Clipboard::patch, {root / "Pads" / "Warm.h2p"}), moveCopy, kKeyControl, "Duplicate", 1},
        {"\\Local\\Pads", files(AM_Clipboard::zipArchive, {root / "x.zip"}), kEffectAny, 0, "Unpack In Pads", 1},
        // Presets win over a folder in the same drag.
        {"\\Local\\Bass2",
         AM_Clipboard::Item(),
         moveCopy,
         0,
         "Move To Bass2",
         1},
    };
    for (const auto& c : cases) {
        std::vector<AM_Clipboard::Item> items;
        // The row with a default item stands for the mixed drag. The directory goes in first, so
        // the preset cannot win merely by its position, and the expected count of 1 covers the
        // preset alone out of two dragged paths.
        if (c.item.getContentType() == AM_Clipboard::unrecognised) {
            items.push_back(files(AM_Clipboard::directory, {root / "Pads"}));
            items.push_back(files(AM_Clipboard::patch, {root / "Bass" / "Deep.h2p"}));
        } else {
            items.push_back(c.item);
        }
        AM_DragDrop::Session session = drag(items, c.allowed, c.keys);
        const DropFeedback feedback = tree.at(c.target)->getDropFeedback(session);
        EXPECT_EQ(shown(feedback), c.text) << c.target;
        EXPECT_EQ(feedback.count, c.count) << c.target << " " << c.text;
    }
    // A folder from another volume copies by default and Control moves it.
    if (fs::is_directory("/dev/shm")) {
        vexa_test::TempFolder elsewhere("vexa-browser");
        // Only the name of `elsewhere` is borrowed, to get a distinct directory on the other
        // volume. That directory is not covered by the temporary folder, hence the explicit
        // removal at the end of the block.
        const fs::path shm = fs::path("/dev/shm") / elsewhere.path().filename();
        touch(shm / "Far" / "Far.h2p");
        // The cast to int gives both pairs the same type, which the braced list needs to be
        // deduced.
        for (const auto& [keys, text] : {std::pair{0, "Copy To Bass"}, std::pair{int(kKeyControl), "Move To Bass"}}) {
            AM_DragDrop::Session session = drag({files(AM_Clipboard::directory, {shm / "Far"})}, moveCopy, keys);
            // Runs the check only when the volumes are known to differ. An empty optional compares
            // unequal to one holding false, so an undecided answer skips it just as a shared
            // volume does.
            if (AM_FilesystemSupport::pathsOnSameVolume(shm, root) == std::optional<bool>(false)) {
                EXPECT_EQ(shown(tree.at("\\Local\\Bass")->getDropFeedback(session)), text);
            }
        }
        fs::remove_all(shm);
    }
    // A list of another kind is refused.
    ModulePresetList odd(tree.editor.viewMan.get(), product.name(), "Presets", "PCore", 7);
    PresetRootFolder* oddRoot = odd.createRootFolder();
    // Building a list of kind 7 and adopting a folder into it both succeed; the exception comes
    // only when the folder is asked about a drag.
    PresetFolder* oddFolder = PresetFolder::adopt(oddRoot, std::make_unique<PresetFSFolder>("Local", root));
    AM_DragDrop::Session session = drag({files(AM_Clipboard::patch, {root / "Pads" / "Warm.h2p"})}, moveCopy);
    EXPECT_THROW(oddFolder->getDropFeedback(session), std::runtime_error);
}

TEST_F(DirectoryFolders, DroppedFilesAndFoldersAreCheckedAgainstTheProduct) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    vexa_test::ScriptedDialogs dialogs;
    const fs::path ours = temp.path() / "ours";
    touch(ours / "Good.h2p", "/*@Meta\n*/\n#AM=" + product.name() + "\n#cm=main\n");
    // This file is no preset, yet the folder holding it must still be accepted, so it may not
    // count as an unknown format.
    touch(ours / ".DS_Store", "\x01\x02 not a preset");
    const fs::path foreign = temp.path() / "foreign";
    touch(foreign / "Other.h2p", "/*@Meta\n*/\n#AM=Zyx\n#cm=main\n");
    const fs::path unknown = temp.path() / "unknown";
    touch(unknown / "readme.txt", "words");
    EXPECT_TRUE(PresetDirectoryFolder::checkDroppedFolders({ours}, product.name(), "main"));
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_FALSE(PresetDirectoryFolder::checkDroppedFolders({foreign}, product.name(), "main"));
    EXPECT_FALSE(PresetDirectoryFolder::checkDroppedFolders({unknown}, product.name(), "main"));
    // Comparing the whole vector checks that each refusal showed exactly one dialog, in the order
    // of the calls, and that the accepted folder added none.
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"Drag & Drop Error|Folder contains presets designed for a different product.",
                                                       "Drag & Drop Error|Folder contains files of unknown format."}));
    Tree tree(product, 0, temp.path());
    dialogs.calls.clear();
    // Here the product to compare with comes from the list and not from a name passed in.
    // "gone.h2p" was never created, so it must be reported as inaccessible and not as made for
    // another product.
    EXPECT_FALSE(PresetDirectoryFolder::checkDroppedFiles(*tree.list, files(AM_Clipboard::patch, {foreign / "Other.h2p"})));
    EXPECT_FALSE(PresetDirectoryFolder::checkDroppedFiles(*tree.list, files(AM_Clipboard::patch, {temp.path() / "gone.h2p"})));
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"Drag & Drop Error|Presets in drag are designed for a different product.",
                                                       "Drag & Drop Error|Files can't be accessed."}));
}

TEST_F(DirectoryFolders, ExpandedDirectoriesStayExpandedAcrossATreeUpdate) {
    Product product;
    // The directories have to exist before the editor and its list are made, so that the scan
    // waited for below finds them.
    fs::create_directories(product.local() / "Bass" / "Sub");
    fs::create_directories(product.local() / "Pads");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    PresetFolder* root = list->getRootFolder();
    // Collapsing all three first makes the result independent of the state in which folders start.
    for (const char* path : {"\\Local\\Bass", "\\Local\\Bass\\Sub", "\\Local\\Pads"})
        root->findFolderByPath(path)->setExpanded(false);
    root->findFolderByPath("\\Local\\Bass\\Sub")->setExpanded(true);  // inside a collapsed folder
    root->findFolderByPath("\\Local\\Pads")->setExpanded(true);
    // A second folder of the same directory, written with other separators.
    std::string other = (product.local() / "Pads").string();
    std::replace(other.begin(), other.end(), '/', '\\');
    // Neither added folder is expanded by hand. Twin can only become expanded by being matched to
    // the "Pads" directory despite its backslashes, while Cased differs in letter case and must
    // stay collapsed.
    PresetFolder* twin = PresetFolder::adopt(root, std::make_unique<PresetFSFolder>("Twin", fs::path(other)));
    PresetFolder* cased = PresetFolder::adopt(root, std::make_unique<PresetFSFolder>("Cased", product.local() / "PADS"));
    list->updateFolderTree();
    // The folders from the scan are looked up again by path after the update, whereas `twin` and
    // `cased` are used through their old pointers, so the update has to keep folders adopted
    // directly under the root.
    EXPECT_TRUE(root->findFolderByPath("\\Local\\Bass\\Sub")->isExpanded());
    EXPECT_FALSE(root->findFolderByPath("\\Local\\Bass")->isExpanded());
    EXPECT_TRUE(root->findFolderByPath("\\Local\\Pads")->isExpanded());
    EXPECT_TRUE(twin->isExpanded());
    EXPECT_FALSE(cased->isExpanded());
}

}  // namespace
}  // namespace browser_test
