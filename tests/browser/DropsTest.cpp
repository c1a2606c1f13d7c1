// Drops that change presets, through the preset lists' file work and edits: moving and copying
// into directory folders (one undo step each), unpacking, authors, banks, marks and tags; and
// the main list's tree as the browser's kinds make it.
#include "BrowserTestSupport.h"

#include "browser/PresetDirectoryFolders.h"
#include "browser/PresetFolderExport.h"
#include "browser/PresetLibraryFolders.h"
#include "guisupport/TestBoxes.h"
#include "soundsets/SoundsetTestSupport.h"

namespace browser_test {
namespace {

using Drops = BrowserTest;

// A drop as the framework makes it: the feedback chooses the effect, then the drop follows.
bool dropOn(PresetFolder* folder, AM_DragDrop::Session& session) {
    // The session carries state between the two calls: the feedback settles the effect on it, and
    // the drop then acts on that same session. An effect of 0 means the folder refuses, so
    // dropItem is not reached and the caller sees false.
    if (folder->getDropFeedback(session).effect == 0)
        return false;
    return folder->dropItem(session);
}

// The preset and the Bass directory are on disk before the Library is built, which is why the tree
// lookup finds Bass without a refresh. The steps depend on each other: the undo has to bring
// Warm.h2p back, or the copy that follows would have no source.
TEST_F(Drops, PresetsDroppedOnADirectoryMoveOrCopyAndOneUndoTakesAMoveBack) {
    Product product;
    const fs::path warm = writePreset(product.local() / "Pads" / "Warm.h2p", "Ann");
    fs::create_directories(product.local() / "Bass");
    Library library(product);
    PresetFolder* bass = library.list->getRootFolder()->findFolderByPath("\\Local\\Bass");
    // A dynamic_cast of a null pointer gives null, so this one check covers both a folder that was
    // not found and one of another kind.
    ASSERT_NE(dynamic_cast<PresetDBFolder*>(bass), nullptr);

    // Both effects are offered and no key is held, and the directory then settles on the move.
    AM_DragDrop::Session move = drag({files(AM_Clipboard::patch, {warm})}, AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy);
    ASSERT_TRUE(dropOn(bass, move));
    EXPECT_EQ(move.getEffect(), AM_DragDrop::kEffectMove);
    EXPECT_FALSE(fs::exists(warm));
    EXPECT_TRUE(fs::exists(product.local() / "Bass" / "Warm.h2p"));
    // The move was a mistake: one undo puts the preset back.
    ASSERT_TRUE(library.editor.viewMan->undo());
    EXPECT_TRUE(fs::exists(warm));
    EXPECT_FALSE(fs::exists(product.local() / "Bass" / "Warm.h2p"));

    // With Control it is a copy, and the drag learns where the copy went.
    AM_DragDrop::Session copy =
        drag({files(AM_Clipboard::patch, {warm})}, AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy, AM_DragDrop::kKeyControl);
    ASSERT_TRUE(dropOn(bass, copy));
    EXPECT_TRUE(fs::exists(warm));
    EXPECT_TRUE(fs::exists(product.local() / "Bass" / "Warm.h2p"));
    // The paths are kept as strings in a vector under the key "ResultingPaths" on the drag's first
    // item, so whoever started the drag can read them after the drop.
    EXPECT_EQ(copy.getItems().front().getUser<std::vector<std::string>>("ResultingPaths"),
              (std::vector<std::string>{(product.local() / "Bass" / "Warm.h2p").string()}));
    // One row is left after a move, its undo and a copy, so the undone move has not left a second
    // row for Warm.h2p behind.
    EXPECT_EQ(bass->getItems().size(), 1u);
}

// The folder pane's promise of its pressed folder.
class PanePromise : public AM_Browser::PromiseTarget {
public:
    // The folder is only borrowed. It has to outlive this object, because keepPromise goes back to
    // it for the files once a destination is known.
    explicit PanePromise(PresetFolder* folder) : folder_(folder) {}
    std::vector<fs::path> keepPromise(AM_Clipboard::Item& item, const fs::path& destination) override {
        return folder_->getPromisedPaths(item, destination);
    }
    AM_Clipboard::Promiser* promiser() { return link_; }

private:
    PresetFolder* folder_;
    // This has to stay declared above link_: members are initialised in the order of their
    // declaration, and make() is given lifetime_. Swapped round, it would receive a shared_ptr
    // that has not been constructed yet.
    std::shared_ptr<const void> lifetime_ = std::make_shared<int>(0);
    AM_Browser::PromiseLink* link_ = AM_Browser::PromiseLink::make(this, lifetime_);
};

TEST_F(Drops, FoldersDroppedOnADirectoryAreCopiedWholeOrWrittenFromTheirPromise) {
    Product product;
    const fs::path warm = writePreset(product.local() / "Pads" / "Warm.h2p", "Ann");
    writePreset(product.local() / "Bass" / "Deep.h2p", "Ann");
    Library library(product);
    PresetFolder* local = library.top("Local");
    // A folder onto the folder that holds it is duplicated beside itself.
    AM_DragDrop::Session duplicate = drag({files(AM_Clipboard::directory, {product.local() / "Pads"})},
                                          AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy);
    // Pads already lies in Local, so the feedback reads "Duplicate" rather than naming a move or a
    // copy, although both effects are offered. The name Pads is taken, and the new folder becomes
    // "Pads 2".
    EXPECT_EQ(shown(local->getDropFeedback(duplicate)), "Duplicate");
    ASSERT_TRUE(local->dropItem(duplicate));
    EXPECT_TRUE(fs::exists(product.local() / "Pads 2" / "Warm.h2p"));
    EXPECT_NE(library.list->getRootFolder()->findFolderByPath("\\Local\\Pads 2"), nullptr);

    // The folder of a mark, promised by the pane, lands as a folder of copies that keep the mark.
    library.list->setFavouriteForPaths({warm}, 3);
    PresetFolder* three = child(library.top("Favourites"), "Favourite 3");
    PanePromise pane(three);
    std::vector<AM_Clipboard::Item> items;
    // A mark's folder has no directory of its own to hand over, so the single item it adds is a
    // promise. The files are written during the drop, when the pane passes the destination on to
    // getPromisedPaths.
    three->getClipboardItems(items, pane.promiser(), AM_Browser::kExportPlain);
    ASSERT_EQ(items.size(), 1u);
    AM_DragDrop::Session promised = drag(std::move(items), AM_DragDrop::kEffectCopy);
    PresetFolder* bass = library.list->getRootFolder()->findFolderByPath("\\Local\\Bass");
    EXPECT_EQ(shown(bass->getDropFeedback(promised)), "Copy To Bass");
    bass->dropItem(promised);
    const fs::path copy = product.local() / "Bass" / "Favourite 3" / "Warm.h2p";
    ASSERT_TRUE(fs::exists(copy));
    auto* favourite = static_cast<PresetFolderWithCountInName*>(three);
    favourite->updateCount();
    // The two are Warm.h2p in Pads, which is still there because only a copy was offered, and the
    // new file in Bass/Favourite 3. The one in "Pads 2" does not count: it was made before the
    // mark was set, and the mark was given to the path of the first file alone.
    EXPECT_EQ(favourite->getCount(), 2);
}

TEST_F(Drops, AMarksFavouritesFileDraggedOntoAnotherMarkIsImportedThere) {
    Product product;
    const fs::path warm = writePreset(product.local() / "Warm.h2p", "Ann");
    Library library(product);
    library.list->setFavouriteForPaths({warm}, 3);
    PresetFolder* favourites = library.top("Favourites");
    PresetFolder* three = child(favourites, "Favourite 3");
    auto* two = static_cast<PresetFolderWithCountInName*>(child(favourites, "Favourite 2"));
    PanePromise pane(three);
    std::vector<AM_Clipboard::Item> items;
    // With kExportShift the same folder gives a favourites file in place of a directory of
    // presets. The content type changes with it, and that is what the other mark answers with
    // "Import" instead of a copy.
    three->getClipboardItems(items, pane.promiser(), AM_Browser::kExportShift);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().getContentType(), AM_Clipboard::favourites);
    EXPECT_EQ(items.front().getUserString("DropName"), "Favourite 3.ovra-fav");
    AM_DragDrop::Session session = drag(std::move(items), AM_DragDrop::kEffectAny);
    EXPECT_EQ(shown(two->getDropFeedback(session)), "Import Favourite 3 to Favourite 2");
    // The count is a stored number that updateCount renews. Taking it before the drop as well
    // means that the second update has to replace a value already held, not just fill in a first
    // one.
    two->updateCount();
    ASSERT_TRUE(two->dropItem(session));
    two->updateCount();
    EXPECT_EQ(two->getCount(), 1);
}

TEST_F(Drops, ADroppedArchiveIsUnpackedIntoTheFolderAndEnteredIntoTheLibrary) {
    Product product;
    fs::create_directories(product.local() / "Pads");
    Library library(product);
    vexa_test::ScriptedDialogs dialogs;
    const fs::path archive = product.data() / "drop.zip";
    // The text names this product after "#AM=" and "main" after "#cm=". Unpacking looks at the
    // presets' product, so a different name here would end in an import error instead of a new
    // folder.
    vexa_test::writeZip(archive, {{"Pads/Warm.h2p", "/*@Meta\n\nAuthor:\n'Zoe'\n\n*/\n#AM=" + product.name() + "\n#cm=main\nCcOp=1\n"}});
    PresetFolder* local = library.top("Local");
    AM_DragDrop::Session session = drag({files(AM_Clipboard::zipArchive, {archive})}, AM_DragDrop::kEffectAny);
    EXPECT_EQ(shown(local->getDropFeedback(session)), "Unpack In Local");
    EXPECT_TRUE(local->dropItem(session));
    // Pads exists before the drop, so the archive's Pads is not merged into it but unpacked beside
    // it as "Pads 2".
    EXPECT_TRUE(fs::exists(product.local() / "Pads 2" / "Warm.h2p"));
    PresetFolder* unpacked = library.list->getRootFolder()->findFolderByPath("\\Local\\Pads 2");
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(unpacked->getItems().size(), 1u);
    // An empty record of calls shows that the unpack went through without a question or an error
    // box.
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Drops, AuthorAndTagDropsChangeThePresets) {
    Product product;
    const fs::path a = writePreset(product.local() / "A.h2p", "Anna", "", "Bass:Sub");
    const fs::path b = writePreset(product.local() / "B.h2p", "Bob");
    Library library(product);
    vexa_test::ScriptedDialogs dialogs;
    PresetFolder* author = library.top("Author");
    PresetFolder* bob = child(author, "Bob");
    AM_DragDrop::Session session = drag({files(AM_Clipboard::patch, {a})}, 52);
    ASSERT_TRUE(dropOn(bob, session));
    // The value folders are made anew from the presets' authors. Anna's only preset now belongs to
    // Bob, so her folder disappears. Bob is looked up again afterwards instead of using the
    // pointer taken before the refresh, and counts two presets, A and B.
    author->refresh();
    EXPECT_EQ(child(author, "Anna"), nullptr);
    ASSERT_NE(child(author, "Bob"), nullptr);
    child(author, "Bob")->updateCount();
    EXPECT_EQ(static_cast<PresetFolderWithCountInName*>(child(author, "Bob"))->getCount(), 2);

    // Merging the value folder Bob into a new author by the parent's text input.
    ASSERT_TRUE(author->dropItem(session));
    // The drop on the parent comes first and the name follows in this second call, under the label
    // of the text entry. The value folder Carl is there once the parent has been refreshed. A name
    // with a slash in it is turned down with false.
    EXPECT_TRUE(author->remove("New Author...", {"Carl"}));
    author->refresh();
    ASSERT_NE(child(author, "Carl"), nullptr);
    EXPECT_FALSE(author->remove("New Author...", {"Ca/rl"}));

    // A tag dropped as a change replaces the presets' tags of the same group.
    PresetFolder* tags = child(child(library.top("Tags"), "Categories"), "Bass");
    auto* acid = dynamic_cast<PresetTagFolder*>(tags->findFolder([](PresetFolder& f) { return f.getName() == "Acid"; }));
    ASSERT_NE(acid, nullptr);
    AM_DragDrop::Session change = drag({files(AM_Clipboard::patch, {a})}, 52);
    ASSERT_TRUE(dropOn(acid, change));
    // The effect comes from the folder's feedback, out of the 52 that the drag offers. A.h2p was
    // written with the tag "Bass:Sub", so after the change Acid counts 1 and Sub counts 0.
    EXPECT_EQ(change.getEffect(), 16);
    acid->updateCount();
    EXPECT_EQ(acid->getCount(), 1);
    auto* sub = dynamic_cast<PresetTagFolder*>(tags->findFolder([](PresetFolder& f) { return f.getName() == "Sub"; }));
    sub->updateCount();
    EXPECT_EQ(sub->getCount(), 0);
    // "[no Tags]" takes them off again.
    PresetFolder* untagged = child(library.top("Tags"), "[no Tags]");
    // B.h2p has had no tag at any point, so the drop also covers a preset from which there is
    // nothing to take off.
    AM_DragDrop::Session clear = drag({files(AM_Clipboard::patch, {a, b})}, 52);
    ASSERT_TRUE(dropOn(untagged, clear));
    acid->updateCount();
    EXPECT_EQ(acid->getCount(), 0);
}

TEST_F(Drops, AValueFolderDraggedOntoAnotherMergesTheValuesAndSelectsTheTarget) {
    Product product;
    const fs::path a = writePreset(product.local() / "A.h2p", "Anna");
    writePreset(product.local() / "B.h2p", "Bob");
    Library library(product);
    PresetFolder* author = library.top("Author");
    // The pane stands for the source of the drag and holds Anna's folder. The item itself has no
    // paths and no promiser, so the names in the feedback text come by way of the pane.
    FakeFolderPane pane(library.list, child(author, "Anna"));
    // The cast picks the constructor that takes a Promiser pointer; the item is a promise that
    // nobody would keep, which is enough for a merge of values.
    AM_Clipboard::Item promised(AM_Clipboard::directory, static_cast<AM_Clipboard::Promiser*>(nullptr));
    std::vector<AM_Clipboard::Item> items;
    items.push_back(std::move(promised));
    AM_DragDrop::Session merge = drag(std::move(items), 52, 0, &pane);
    PresetFolder* bob = child(author, "Bob");
    EXPECT_EQ(shown(bob->getDropFeedback(merge)), "Merge Author 'Anna' with 'Bob'");
    // The path is copied before the drop, because the merge changes the tree and the comparison
    // should not have to read from bob afterwards.
    const PresetTreePath bobPath = bob->getPath();
    ASSERT_TRUE(bob->dropItem(merge));
    EXPECT_EQ(library.list->getSelectedFolderPath(), bobPath);
    const std::optional<int64_t> id = library.list->getDatabase()->impl()->findPresetID(a);
    ASSERT_TRUE(id);
    // The author is read from the database and not from the tree, so the test fails if only the
    // folders had changed.
    EXPECT_EQ(library.list->getDatabase()->getMetaData(*id)->author, "Bob");
}

TEST_F(Drops, TheMainListsTreeIsMadeOfTheBrowsersFolderKinds) {
    Product product;
    writePreset(product.local() / "Bass" / "Sub.h2p", "Ann");
    fs::create_directories(product.user());
    Library library(product);
    PresetRootFolder* root = library.list->getRootFolder();
    // Vectors are compared, so the order of the top folders counts as well as their names.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"Local", "User", "Search History", "Saved Searches", "Bank", "Favourites",
                                                          "Junk", "Tags", "Author"}));
    EXPECT_NE(dynamic_cast<PresetDBFolder*>(library.top("Local")), nullptr);
    EXPECT_NE(dynamic_cast<PresetDBFolder*>(library.list->getRootFolder()->findFolderByPath("\\Local\\Bass")), nullptr);
    EXPECT_NE(dynamic_cast<PresetDBFolder*>(library.top("User")), nullptr);
    // The two search folders share one class and differ in their kind, 1 and 0; Bank and Author
    // are likewise one class with the kinds 7 and 1.
    EXPECT_EQ(dynamic_cast<PresetSearchFolder*>(library.top("Search History"))->getKind(), 1);
    EXPECT_EQ(dynamic_cast<PresetSearchFolder*>(library.top("Saved Searches"))->getKind(), 0);
    EXPECT_EQ(dynamic_cast<PresetMetaDataParentFolder*>(library.top("Bank"))->getKind(), 7);
    EXPECT_NE(dynamic_cast<PresetFavouriteParentFolder*>(library.top("Favourites")), nullptr);
    // Junk is no kind of its own: it is a favourite folder with mark 0 that stands at the top
    // level, outside Favourites.
    EXPECT_EQ(dynamic_cast<PresetFavouriteFolder*>(library.top("Junk"))->getMark(), 0);
    EXPECT_NE(dynamic_cast<PresetUntaggedFolder*>(child(library.top("Tags"), "[no Tags]")), nullptr);
    EXPECT_EQ(dynamic_cast<PresetMetaDataParentFolder*>(library.top("Author"))->getKind(), 1);
    // "[no Author]" is listed after the names even though the only preset written here has an
    // author.
    EXPECT_EQ(childNames(library.top("Author")), (std::vector<std::string>{"Ann", "[no Author]"}));
    // A directory lists just the presets that lie directly in it: Sub.h2p is in Bass, so Local has
    // none and Bass has one.
    ASSERT_EQ(library.top("Local")->getItems().size(), 0u);
    EXPECT_EQ(library.list->getRootFolder()->findFolderByPath("\\Local\\Bass")->getItems().size(), 1u);
}

}  // namespace
}  // namespace browser_test
