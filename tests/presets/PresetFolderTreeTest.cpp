// Rows of the browser and the folder tree they come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "presets/PresetFolder.h"
#include "presets/PresetListItem.h"

namespace {

namespace fs = std::filesystem;

TEST(PresetRows, LabelsMarkForeignFormatsAndOnlyExactExtensionsArePresets) {
    struct Case {
        const char* file;
        const char* label;  // "" for none
        bool preset;
    };
    // Extensions are matched with their case: Pad.nksf is a preset, while Pad.NKSF is none and
    // keeps its whole file name as label. An empty label does not prove a preset, since Scale.tun
    // has one too and is not a preset.
    const Case cases[] = {
        {"Bass 1.h2p", "", true},          {"Bass 1.fxp", "Bass 1 (VST)", true},     {"Bass 1.mid", "Bass 1.mid", false},
        {"Pad.vstpreset", "Pad (VST3)", true}, {"Pad.aupreset", "Pad (AU)", true},   {"Pad.nksf", "Pad (NKS)", true},
        {"Pad.nksfx", "Pad (NKSFX)", true}, {"Pad.tfx", "Pad (TFX)", true},          {"Pad.NKSF", "Pad.NKSF", false},
        {"Scale.tun", "", false},          {"NoExtension", "NoExtension", false},
    };
    for (const Case& c : cases) {
        const PresetListItem row(3, fs::path("/presets") / c.file, "\\Local", nullptr);
        EXPECT_EQ(row.getLabel(), c.label) << c.file;
        EXPECT_EQ(AM_Presets::isPresetFile(c.file), c.preset) << c.file;
        EXPECT_EQ(row.getPath(), fs::path("/presets") / c.file) << c.file;
    }
    // With an empty label the display text falls back to the name without its extension, so Bass
    // 1.h2p shows as Bass 1.
    const PresetListItem plain(0, "/presets/Bass 1.h2p", "\\Local", nullptr);
    EXPECT_EQ(plain.getDisplayText(), "Bass 1");
}

TEST(PresetRows, EachListKindListsItsOwnFiles) {
    struct Case {
        int32_t kind;
        const char* file;
        bool listed;
    };
    // Whether a file is listed depends on the pair of kind and extension: a.fxp passes for kind 0
    // but not for kind 2, and a.h2p passes for kind 2 but not for 3 or 4.
    for (const Case& c : {Case{0, "a.fxp", true}, Case{1, "a.nksf", true}, Case{2, "a.h2p", true}, Case{2, "a.fxp", false},
                          Case{4, "a.tun", true}, Case{4, "a.h2p", false}, Case{3, "a.h2p", false}})
        EXPECT_EQ(AM_Presets::passesFileTest(c.kind, c.file), c.listed) << c.kind << " " << c.file;
    EXPECT_EQ(AM_Presets::acceptedClipboardKinds(0), (std::vector<int32_t>{3, 4}));
    EXPECT_TRUE(AM_Presets::acceptedClipboardKinds(1).empty());
}

TEST(PresetRows, NaturalOrderComparesNumbersByValueAndMovesLeaveNoData) {
    AM_Presets::PresetRows records;
    for (const char* name : {"Lead 10", "Lead 2", "Bass", "Lead 1"}) {
        auto record = std::make_unique<PresetListItem::Data>();
        record->name = name;
        record->extension = ".h2p";
        records.push_back(std::move(record));
    }
    // The records are moved in, and each row then owns its own. Runs of digits compare as numbers,
    // so Lead 2 comes before Lead 10; plain text order would put Lead 10 first, because the
    // character 1 sorts before 2.
    std::vector<PresetListItem> rows = PresetListItem::makeItems(nullptr, PresetListItem::naturalLess, std::move(records));
    std::vector<std::string> names;
    for (const PresetListItem& row : rows)
        names.push_back(row.getDisplayText());
    EXPECT_EQ(names, (std::vector<std::string>{"Bass", "Lead 1", "Lead 2", "Lead 10"}));

    // A row holds its record through a pointer that the move takes away. The row left behind has
    // null data, and getLabel must cope with that and return an empty text.
    PresetListItem moved = std::move(rows[0]);
    EXPECT_EQ(rows[0].data(), nullptr);
    EXPECT_TRUE(rows[0].getLabel().empty());
    EXPECT_EQ(moved.data()->name, "Bass");
}

// \ -> Local -> Bass, Keys; Keys -> Soft; then User -> Bass (a second folder of that name).
struct Tree {
    // Each adopt call passes ownership of the new folder to its parent, so the raw pointers kept
    // below are good only as long as root lives.
    Tree() {
        // The root gets null in place of a list, so the tree stands on its own and its folders
        // report no preset list.
        root = std::make_unique<PresetRootFolder>("\\", nullptr);
        local = PresetFolder::adopt(root.get(), std::make_unique<PresetVirtualFolder>("Local"));
        bass = PresetFolder::adopt(local, std::make_unique<PresetVirtualFolder>("Bass"));
        keys = PresetFolder::adopt(local, std::make_unique<PresetVirtualFolder>("Keys"));
        soft = PresetFolder::adopt(keys, std::make_unique<PresetVirtualFolder>("Soft"));
        user = PresetFolder::adopt(root.get(), std::make_unique<PresetVirtualFolder>("User"));
        userBass = PresetFolder::adopt(user, std::make_unique<PresetVirtualFolder>("Bass"));
    }
    std::unique_ptr<PresetRootFolder> root;
    PresetFolder *local, *bass, *keys, *soft, *user, *userBass;
};

TEST(PresetFolderTree, PathsAndDepthsComeFromTheRootOnceAttached) {
    Tree t;
    EXPECT_EQ(t.local->getPath(), "\\Local");
    EXPECT_EQ(t.bass->getPath(), "\\Local\\Bass");
    EXPECT_EQ(t.local->getDepth(), 1);
    EXPECT_EQ(t.bass->getDepth(), 2);
    EXPECT_EQ(t.soft->getPresetList(), nullptr);

    // Built while detached, the subtree gets its paths when it is hung under a root.
    auto detached = std::make_unique<PresetVirtualFolder>("Local");
    PresetFolder* inner = PresetFolder::adopt(detached.get(), std::make_unique<PresetVirtualFolder>("Bass"));
    EXPECT_EQ(inner->getPath(), "");
    // buildTreePath puts the path together from the parents at the time of the call, so it works
    // without a root and then has no leading backslash. getPath stays empty until the subtree is
    // attached.
    EXPECT_EQ(inner->buildTreePath(), "Local\\Bass");
    PresetFolder* hung = PresetFolder::adopt(t.user, std::move(detached));
    EXPECT_EQ(hung->getPath(), "\\User\\Local");
    // Attaching reaches the whole subtree, not just the folder handed over. The inner folder is
    // still the same object, and its depth is now 3: User is 1, Local 2 and Bass 3.
    EXPECT_EQ(inner->getPath(), "\\User\\Local\\Bass");
    EXPECT_EQ(inner->getDepth(), 3);
}

TEST(PresetFolderTree, VisibilityAndDepthFirstWalksFollowExpansionUnlessForced) {
    Tree t;
    // Everything below the root collapsed: Local is visible, its children are not.
    EXPECT_TRUE(t.local->isVisible());
    EXPECT_FALSE(t.bass->isVisible());
    // With false the walk steps over the children of a collapsed folder, from Local straight to
    // User; with true it enters them and finds Bass.
    EXPECT_EQ(t.local->getNextFolder(false), t.user);
    EXPECT_EQ(t.local->getNextFolder(true), t.bass);
    EXPECT_EQ(t.user->getNextFolder(false), nullptr);  // the last visible folder
    EXPECT_EQ(t.user->getPreviousFolder(false), t.local);
    EXPECT_EQ(t.user->getPreviousFolder(true), t.soft);  // forced: down to Keys' last child
    // A walk may start from a hidden folder. Bass is the first child of Local, so going back from
    // it leads to the parent even while that is collapsed.
    EXPECT_EQ(t.bass->getPreviousFolder(false), t.local);
    // The root is not handed out as a previous folder: from the first top-level folder the walk
    // back ends in null.
    EXPECT_EQ(t.local->getPreviousFolder(false), nullptr);
    EXPECT_EQ(t.soft->getNextFolder(false), t.user);  // up through Keys and Local

    t.local->setExpanded(true);
    EXPECT_TRUE(t.bass->isVisible());
    EXPECT_FALSE(t.soft->isVisible());
    EXPECT_EQ(t.local->getNextFolder(false), t.bass);
    EXPECT_EQ(t.root->countFolders(false), 4);  // Local, Bass, Keys, User
    // The forced count adds the two hidden folders, Soft and the Bass below User, to the four
    // visible ones. The root itself is not counted.
    EXPECT_EQ(t.root->countFolders(true), 6);
    t.local->setExpanded(false);
    // A collapsed folder still counts its direct children when it is asked itself: Bass and Keys
    // make 2, and Soft is left out because Keys is collapsed.
    EXPECT_EQ(t.local->countFolders(false), 2);
    // Levels are depths below the root: from Soft at depth 3 the way up passes Keys at 2 and stops
    // at Local at 1.
    EXPECT_EQ(t.soft->getAncestorAtLevel(1), t.local);
}

TEST(PresetFolderTree, SearchesPreferDirectChildrenAndWalksVisitEachFolderOnce) {
    Tree t;
    EXPECT_EQ(t.user->findFolderByName("Bass"), t.userBass);
    EXPECT_EQ(t.root->findFolderByName("Bass"), t.bass);  // Local's subtree comes first
    EXPECT_EQ(t.root->findFolderByName("User"), t.user);  // a direct child before any deeper one
    EXPECT_EQ(t.root->findFolderByPath("\\Local\\Keys\\Soft"), t.soft);
    EXPECT_EQ(t.root->findFolderByName("Bass", true), nullptr);  // no directory folders here
    EXPECT_EQ(t.root->findFolderByName("\\"), nullptr);          // never the folder asked

    std::vector<std::string> visited;
    // The starting folder is visited too, and a parent comes before its children. Siblings come
    // last first here: Keys with its Soft before Bass, although Bass was adopted earlier. A caller
    // that needs the order of the pane cannot rely on this walk.
    PresetFolder::forEachFolder(t.local, [&](PresetFolder& f) { visited.push_back(f.getName()); });
    EXPECT_EQ(visited, (std::vector<std::string>{"Local", "Keys", "Soft", "Bass"}));
}

class CountingFolder : public PresetFolderWithCountInName {
public:
    using PresetFolderWithCountInName::PresetFolderWithCountInName;
    // Hands back whatever the test has put into presets, so the number can change without the
    // folder being told.
    int32_t countPresets() override { return presets; }
    int32_t presets = 0;
};

TEST(PresetFolderTree, CountFoldersShowAPendingMarkUntilCounted) {
    CountingFolder folder("Author");
    EXPECT_EQ(folder.getDisplayName(), "Author (*)");
    folder.updateCount();
    EXPECT_EQ(folder.getDisplayName(), "Author (0)");
    EXPECT_FALSE(folder.hasContent());
    folder.presets = 12;
    // Dropping the count brings the mark back although 0 was already known. The new 12 shows only
    // once updateCount has asked countPresets again.
    folder.invalidateCount();
    EXPECT_EQ(folder.getDisplayName(), "Author (*)");
    folder.updateCount();
    EXPECT_EQ(folder.getDisplayName(), "Author (12)");
    EXPECT_TRUE(folder.hasContent());
}

}  // namespace
