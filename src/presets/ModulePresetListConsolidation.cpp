// The library-wide commands of the list "Presets": the library's metadata written back into
// every text preset below chosen folders, and favourites files applied to the marks.
#include <chrono>
#include <unordered_set>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "platform/AM_NativeDialogs.h"
#include "gui/AM_ViewInstanceRecord.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetBatch.h"
#include "presets/ModulePresetList.h"
#include "presets/ModulePresetListEdits.h"

namespace fs = std::filesystem;
using AM_Presets::Database;

namespace {

// The run length handed to the batch. One run becomes one rewriteFiles call, so this sets how many
// files share a flush.
constexpr size_t kConsolidationRun = 32;

// The steady clock does not jump when the system time is set, so a long run cannot log a negative
// duration.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ModulePresetList::cancelBatch() {
    if (batch_ != nullptr)
        batch_->cancel();
}

// ---- consolidation -------------------------------------------------------------------------------------

void ModulePresetList::collectPresetIDs(std::vector<int64_t>& ids, PresetFolder* folder) {
    if (folder == nullptr)
        return;
    // Rows without data and other file types are left out here, because rewriteFiles writes ".h2p"
    // files alone.
    for (const PresetListItem& row : folder->getItems())
        if (row.data() != nullptr && row.data()->extension == ".h2p")
            ids.push_back(row.data()->id);
    // A folder's own rows come before those of its children. Ids may repeat when one chosen folder
    // lies inside another; the caller drops the repeats.
    for (const auto& child : folder->children())
        collectPresetIDs(ids, child.get());
}

// True means the batch was set up, not that each file was written. False comes back for no
// folders, a list that is not the main one, a library that is not ready, or an earlier batch still
// at work.
bool ModulePresetList::consolidatePresets(const std::vector<PresetFolder*>& folders) {
    if (folders.empty() || !isMainList() || getDatabaseState() != AM_Presets::kStateReady)
        return false;
    if (batch_ != nullptr && !batch_->isFinished()) {
        AM_STD::log("ERROR: another command over presets is running; consolidating is not started.");
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    AM_STD::log("Starting to consolidate presets...");
    // A preset reached through several folders is written once, in the order first met.
    std::vector<int64_t> found;
    for (PresetFolder* folder : folders)
        collectPresetIDs(found, folder);
    // insert().second is true just for the first sight of an id: found {7, 9, 7} gives ids {7, 9}.
    std::unordered_set<int64_t> seen(8);
    seen.max_load_factor(1.0f);
    // Shared, since the batch's callback may read the ids after this function has returned.
    auto ids = std::make_shared<std::vector<int64_t>>();
    for (const int64_t id : found)
        if (seen.insert(id).second)
            ids->push_back(id);
    AM_STD::logFormat("Found {} presets to consolidate in {:.6f} seconds.", ids->size(), secondsSince(start));
    // Files rewritten together cost about one flush: they go in runs.
    batch_ = std::make_shared<AM_PresetBatch>(
        owner_, "Consolidating presets", ids->size(), kConsolidationRun,
        [this, ids](size_t first, size_t count) {
            // The run is the half-open range from first to first + count: first 32 and count 32
            // copy the ids at 32 to 63.
            return AM_PresetEdits::rewriteFiles(*database_, std::vector<int64_t>(ids->begin() + std::ptrdiff_t(first),
                                                                                ids->begin() + std::ptrdiff_t(first + count)));
        },
        [start](size_t, size_t, bool cancelled) {
            if (cancelled)
                AM_STD::log("Consolidating was cancelled.");
            AM_STD::logFormat("Finished consolidating in {:.6f} seconds.", secondsSince(start));
        });
    // Without an owner, or with nothing to write, the batch is run to its end before this returns.
    // Left unfinished, it would make the check above turn down the next command.
    if (owner_ == nullptr || ids->empty())
        batch_->runToEnd();
    return true;
}

// ---- favourites files ----------------------------------------------------------------------------------

AM_ProductNames ModulePresetList::getFavouritesProductNames() const {
    // Three sources in falling order: the instance record, the process description, then this
    // list's own product name. The first one available supplies all three names, so names of
    // different sources are not mixed.
    if (owner_ != nullptr)
        if (AM_ViewInstanceRecord* record = owner_->getInstanceRecord())
            return record->productNames();
    ProcessDescription description{};
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view != nullptr && view->copyProcessDescription(&description))
        return {description.makerName, description.productName, description.folderName};
    // With an empty maker, an import passes the manufacturer check only when the file's
    // manufacturer is empty as well.
    return {"", productName_, productName_};
}

bool ModulePresetList::importFavouritesFile(const fs::path& file, bool clearOldMarks, std::optional<int32_t> markSelection,
                                            int32_t singleMark, bool onlySingleMark) {
    if (getDatabaseState() != AM_Presets::kStateReady)
        return false;
    const AM_ProductNames names = getFavouritesProductNames();
    auto showError = [](const std::string& text) {
        AM_STD::log("Error during importing Favourites file: %s", text.c_str());
        AM_Native::runDialog("Error during importing Favourites file", text, AM_Platform::kButtonsOK, AM_Platform::kIconNone);
    };
    // The file is read and its product checked before any mark is cleared.
    const AM_Presets::FavouritesFileInfo info = AM_Presets::readFavouritesFileInfo(file);
    std::optional<std::string> problem = info.error;
    // The first mismatch is the one reported, as each later check runs only while problem is
    // empty.
    if (!problem && info.manufacturer != names.maker)
        problem = "manufacturer is " + info.manufacturer + ", but expected " + names.maker + ".";
    if (!problem && info.mainProduct != names.product)
        problem = "main product is " + info.mainProduct + ", but expected " + names.product + ".";
    if (!problem && info.subProduct != names.folderProduct)
        problem = "sub product is " + info.subProduct + ", but expected " + names.folderProduct + ".";
    if (problem) {
        showError(*problem);
        return false;
    }
    const std::optional<int> target = onlySingleMark ? std::optional<int>(singleMark) : std::nullopt;
    AM_Presets::FavouritesImportResult result;
    bool applied = false;
    try {
        // Clearing and applying stand or fall together.
        Database::Impl::WriteUnit unit(database_->impl()->activeConnection());
        if (clearOldMarks) {
            if (onlySingleMark)
                database_->clearFavourites(std::vector<int64_t>{singleMark});
            else
                database_->clearFavourites();  // every favourite mark
        }
        result = database_->importFavourites(file, names.maker, names.product, names.folderProduct, markSelection, target);
        // On an error the unit leaves its scope uncommitted, which rolls back the clearing too, so
        // the old marks stay.
        if (!result.error) {
            unit.commit();
            applied = true;
        }
    } catch (const std::exception& e) {
        result.error = std::string("sqlite error:") + e.what();
    }
    // The unit's scope has ended by now, so the dialog does not hold the library's transaction
    // open while it waits for the user.
    if (result.error)
        showError(*result.error);
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, Database* owner) { d.tagsChanged(owner); });
    notifyPresetsChanged();
    notifyFoldersChanged();
    return applied;
}
