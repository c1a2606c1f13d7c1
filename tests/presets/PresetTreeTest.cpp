// The browser trees the preset manager builds over real libraries of fixture tag lists.
#include "PresetsTestSupport.h"

namespace presets_test {
namespace {

using BrowserTree = ManagerTest;

TEST_F(BrowserTree, TheMainListShowsRootsSearchesMarksTagsAndAuthorsInOrder) {
    Product product;
    Product::writePreset(product.local() / "Bass" / "Sub.h2p");
    fs::create_directories(product.user());
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    PresetRootFolder* root = list->getRootFolder();
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"Local", "User", "Search History", "Saved Searches", "Bank", "Favourites",
                                                          "Junk", "Tags", "Author"}));
    EXPECT_EQ(childNames(child(root, "Favourites")),
              (std::vector<std::string>{"Favourite 1", "Favourite 2", "Favourite 3", "Favourite 4", "Favourite 5", "Favourite 6",
                                        "Favourite 7"}));
    EXPECT_EQ(child(root, "Junk")->getTagID(), std::optional<int64_t>(0));
    EXPECT_EQ(childNames(child(root, "Tags")), (std::vector<std::string>{"Categories", "Features", "Character", "[no Tags]"}));
    // The library's roots are directory folders of the product's two preset folders.
    auto* local = dynamic_cast<PresetFileFolder*>(child(root, "Local"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->getDirectory(), product.local());
    EXPECT_EQ(list->getDatabase()->impl()->roots().size(), 2u);
    // Drags start only where the browser may move things from.
    for (const char* name : {"Local", "User", "Bank", "Favourites", "Tags", "Author"})
        EXPECT_FALSE(child(root, name)->isDraggable()) << name;
    EXPECT_TRUE(child(child(root, "Tags"), "Character")->isDraggable());
    EXPECT_FALSE(child(child(root, "Tags"), "Features")->isDraggable());
    // Sub-categories are folders of their tags, the first carrying the sub-category's name.
    PresetFolder* bass = child(child(child(root, "Tags"), "Categories"), "Bass");
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(childNames(bass).front(), "Bass");
    EXPECT_EQ(list->getSelectedFolderPath(), "\\Local");

    editor.viewMan->setPreference("PresetBrowser", "Duplicate Names Folder", "YES", 0, 1, false);
    AM_PresetManager::instance().closeLibraries();
    ModulePresetList* again = editor.makeList();
    EXPECT_EQ(childNames(again->getRootFolder()).back(), "Duplicate Names");
}

TEST_F(BrowserTree, TagListsShapeTheFavouritesAndTagsFolders) {
    struct Case {
        const char* tagList;
        std::vector<std::string> favourites;
        bool tagsFolder;
        std::vector<std::string> categories;  // children of Tags\Categories
    };
    const Case cases[] = {
        // Only the favourites group: no "Tags".
        {"Favourites: 3\n", {"Favourite 1", "Favourite 2"}, false, {}},
        // Two groups without Features and Character: "Tags" holds Categories and [no Tags].
        {"Favourites: 2\n\nCategories:\n'\nBass: Synth\n'\n", {"Favourite 1"}, true, {"Bass"}},
        // Hidden groups: the categories' tags in one flat list, each under its first alternate name.
        {"Favourites: 2\n\nCategoriesHidden:\n'\nBass: Sub, Synth/Synthetic,\nPad: Warm\n'\n",
         {"Favourite 1"},
         true,
         {"Sub", "Synthetic", "Warm"}},
    };
    for (const Case& c : cases) {
        Product product;
        fs::create_directories(product.local());
        product.writeTagList(c.tagList);
        ProductEditor editor(product);
        PresetRootFolder* root = editor.makeList()->getRootFolder();
        EXPECT_EQ(childNames(child(root, "Favourites")), c.favourites) << c.tagList;
        ASSERT_EQ(child(root, "Tags") != nullptr, c.tagsFolder) << c.tagList;
        if (!c.tagsFolder)
            continue;
        EXPECT_EQ(childNames(child(root, "Tags")), (std::vector<std::string>{"Categories", "[no Tags]"})) << c.tagList;
        EXPECT_EQ(childNames(child(child(root, "Tags"), "Categories")), c.categories) << c.tagList;
    }
}

TEST_F(BrowserTree, WithoutPresetFoldersTheTreeEndsAtTheRoot) {
    Product product;
    ProductEditor editor(product);
    // No data folder can be found: neither root nor the library folder resolves.
    fs::remove_all(product.data());
    ModulePresetList* list = editor.makeList();
    EXPECT_TRUE(list->getRootFolder()->children().empty());
    EXPECT_EQ(list->getDatabase(), nullptr);
}

TEST_F(BrowserTree, AModuleListShowsItsFactoryFolderWhenTheTopLevelIsEmpty) {
    Product product;
    const fs::path lfo = product.modules() / "LFO";
    Product::writePreset(lfo / "User" / "Mine.h2p");
    Product::writePreset(lfo / "Factory Basics" / "Slow.h2p");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList("LFO 1", "LFO1", 2);
    EXPECT_EQ(list->getSelectedFolderPath(), "\\Local\\Factory Basics");
    ASSERT_EQ(list->getRows().size(), 1u);
    EXPECT_EQ(list->getRows()[0].data()->name, "Slow");
}

}  // namespace
}  // namespace presets_test
