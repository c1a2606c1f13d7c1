/*
 * Turns the library edits of one command into a transaction, a set of rewritten files and an undo
 * entry. A MetaDataEdit takes the library when it is made, touch() stores a preset's old values
 * before they change, and finish() commits, reads the touched presets again and passes those that
 * differ to rewriteFiles and to a MetaDataUndo. The undo entry walks the same road with stored
 * values: takeLibrary, writeValues, commit, rewriteFiles, announce. Nested scopes find the
 * outermost one through the thread-local openEdit and forward their calls to it. In both
 * directions the files are written after the commit, so they carry committed values.
 */
#include "presets/ModulePresetListEdits.h"

#include <limits>

#include "controls/AM_View_ModalMessageBox.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "platform/AM_NativeDialogs.h"
#include "presets/AM_PresetRewrite.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;
using AM_Presets::Database;
using AM_Presets::PresetMetaData;

namespace AM_PresetEdits {

namespace {

// The outermost open scope of this thread, or null. A nested scope leaves it alone, so outer_ of
// each nested scope, however deep, points straight at the outermost one.
thread_local MetaDataEdit* openEdit = nullptr;

// Takes the library for one command's writes. The edits waiting in its queue are applied first:
// the command's own would otherwise be queued behind them and applied later, without the files
// and the undo step that belong to them. Null, with a log line, while another connection holds
// the library.
std::unique_ptr<Database::Impl::WriteUnit> takeLibrary(Database& database, const std::string& what) {
    Database::Impl& library = *database.impl();
    try {
        // Both ways to fail end in the busy line below: applyQueuedEdits returning false, and an
        // exception from it or from opening the unit.
        if (library.applyQueuedEdits())
            return std::make_unique<Database::Impl::WriteUnit>(library.activeConnection());
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    AM_STD::logFormat("busy, try again: the preset library is in use; \"{}\" is not done.", what);
    return nullptr;
}

// Puts the values into the library: the four texts where they differ, the vocabulary tags
// replaced whole (the favourite mark stays).
void writeValues(Database& database, int64_t presetID, const PresetMetaData& values) {
    // A preset that has left the library since the values were stored is passed over; the other
    // presets of the same undo still get theirs.
    const std::optional<PresetMetaData> current = readMetaData(database, presetID);
    if (!current)
        return;
    // The members are references into current and values, which both outlive the array, so no text
    // is copied for the comparison.
    const struct {
        int kind;
        const std::string& now;
        const std::string& wanted;
    } texts[] = {{AM_Presets::kMetaAuthor, current->author, values.author},
                 {AM_Presets::kMetaDescription, current->description, values.description},
                 {AM_Presets::kMetaUsage, current->usage, values.usage},
                 {AM_Presets::kMetaBank, current->bank, values.bank}};
    for (const auto& t : texts)
        if (t.now != t.wanted)
            database.setPresetField(t.kind, presetID, t.wanted);
    // The range starts at kFirstVocabularyTag, so tags with lower numbers survive the removal.
    // Equal tag sets skip the step and cause no writes. A tag that cannot be added is logged, and
    // the rest are still tried.
    if (current->tagsByGroup != values.tagsByGroup) {
        Database::Impl& library = *database.impl();
        library.removeTagRange(presetID, AM_Presets::kFirstVocabularyTag, std::numeric_limits<int64_t>::max());
        for (const auto& [group, tags] : values.tagsByGroup)
            for (const int64_t tag : tags)
                if (!library.addTag(presetID, tag))
                    AM_STD::log("ERROR: tag %lld could not be given back to preset %lld.", static_cast<long long>(tag),
                                static_cast<long long>(presetID));
    }
}

// After an undo or redo: the lists see the library again and the engine the current preset's
// values.
void announce(AM_ViewMan* viewMan, const std::string& listName, Database& database, int32_t kind) {
    // The list is looked up by name at this moment, since an undo entry can outlive the list that
    // made it.
    ModulePresetList* list = viewMan != nullptr && viewMan->getViewInterface() != nullptr
                                 ? viewMan->getViewInterface()->findPresetListener(listName.c_str())
                                 : nullptr;
    // A list found under that name may show another library by now. Its current preset would then
    // have nothing to do with the values just put back, so nothing is sent for it.
    if (list != nullptr && list->getDatabase().get() == &database) {
        list->sendCategoriesToAudioMan();
        list->sendFeaturesToAudioMan();
        list->sendCharacterToAudioMan();
        list->sendBankToAudioMan();
    }
    // The loop runs over a copy, so a delegate that registers or unregisters during the call does
    // not disturb the iteration.
    const std::vector<AM_Presets::DatabaseUpdatesDelegate*> delegates = database.impl()->delegates();
    for (AM_Presets::DatabaseUpdatesDelegate* delegate : delegates)
        delegate->tagsChanged(&database);
    if (kind != 0)
        database.notifyDelegates(kind);
}

// One command's values before and after, put back by undo and again by redo.
class MetaDataUndo : public AM_UndoEntry {
public:
    struct Preset {
        int64_t id;
        PresetMetaData before, after;
    };
    MetaDataUndo(std::string name, AM_ViewMan* viewMan, std::string listName, std::weak_ptr<Database> database,
                 std::vector<Preset> presets, bool files, int32_t kind)
        : AM_UndoEntry(std::move(name)),
          viewMan_(viewMan),
          listName_(std::move(listName)),
          database_(std::move(database)),
          presets_(std::move(presets)),
          files_(files),
          kind_(kind) {}

protected:
    bool hasChangedSelf() override { return !presets_.empty(); }
    // A library that cannot take the values now leaves them, and the undo history, as they are.
    bool tryUndo() override { return apply(true); }
    bool tryRedo() override { return apply(false); }

private:
    // Shared by undo and redo, which differ only in the set of values written. False means nothing
    // was committed: the library was gone, not ready or busy, or a write threw, in which case
    // leaving the block rolls back the presets already done.
    bool apply(bool before) {
        // Held weakly, so the undo history does not keep a library alive that its lists have let
        // go.
        const std::shared_ptr<Database> database = database_.lock();
        if (database == nullptr || database->impl()->state() != AM_Presets::kStateReady) {
            AM_STD::log("ERROR: the preset library is not ready; \"%s\" cannot be undone or redone now.", getName().c_str());
            return false;
        }
        try {
            const std::unique_ptr<Database::Impl::WriteUnit> unit = takeLibrary(*database, (before ? "Undo " : "Redo ") + getName());
            if (unit == nullptr)
                return false;
            for (const Preset& p : presets_)
                writeValues(*database, p.id, before ? p.before : p.after);
            unit->commit();
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
            return false;
        }
        // The unit has ended with the try block, so the files are read from committed rows. The
        // count of failed files is not used: the values are back in the library, and the undo
        // counts as done.
        if (files_) {
            std::vector<int64_t> ids;
            for (const Preset& p : presets_)
                ids.push_back(p.id);
            rewriteFiles(*database, ids);
        }
        announce(viewMan_, listName_, *database, kind_);
        return true;
    }

    AM_ViewMan* viewMan_;
    std::string listName_;
    std::weak_ptr<Database> database_;
    std::vector<Preset> presets_;
    bool files_;
    int32_t kind_;
};

}  // namespace

// A missing preset and a failed read look the same to the caller; only the failed read leaves a
// log line.
std::optional<PresetMetaData> readMetaData(Database& database, int64_t presetID) {
    try {
        std::unique_ptr<PresetMetaData> meta = database.getMetaData(presetID);
        if (meta != nullptr)
            return std::move(*meta);
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    return std::nullopt;
}

size_t rewriteFiles(Database& database, const std::vector<int64_t>& presetIDs) {
    std::vector<AM_Presets::MetaDataRewrite> rewrites;
    size_t failed = 0;
    for (const int64_t id : presetIDs) {
        try {
            const std::unique_ptr<AM_Presets::PresetListItemData> preset = database.getPreset(id);
            // An id that is gone or belongs to another file type is not a failure. For five ids,
            // one deleted, one without metadata and one whose file cannot be written, the result
            // is 2.
            if (preset == nullptr || preset->extension != ".h2p")
                continue;
            if (const std::unique_ptr<PresetMetaData> meta = database.getMetaData(id))
                rewrites.push_back({preset->getPath(), std::move(*meta)});
            else
                ++failed;
        } catch (const std::exception& e) {
            AM_STD::log("sqlite error:%s\n", e.what());
            ++failed;
        }
    }
    for (const bool done : AM_Presets::rewriteMetaDataBlocks(rewrites, database.impl()->tagDescription()))
        failed += done ? 0 : 1;
    return failed;
}

// finish() uses this to drop presets that were touched but ended where they began, so they get
// neither a file write nor a place in the undo entry.
bool sameMetaData(const PresetMetaData& a, const PresetMetaData& b) {
    return a.author == b.author && a.usage == b.usage && a.description == b.description && a.bank == b.bank &&
           a.tagsByGroup == b.tagsByGroup;
}

// ---- the edit scope ----------------------------------------------------------------------------

MetaDataEdit::MetaDataEdit(ModulePresetList& list, std::string undoName, bool rewriteFiles, int32_t metaDataKind)
    : list_(list),
      database_(list.getDatabase()),
      undoName_(std::move(undoName)),
      rewriteFiles_(rewriteFiles),
      kind_(metaDataKind),
      outer_(openEdit) {
    // A joining scope can switch file writing on for the whole command but not off. Its own undo
    // name and kind play no part, and it opens no unit.
    if (outer_ != nullptr) {
        outer_->rewriteFiles_ = outer_->rewriteFiles_ || rewriteFiles;
        return;
    }
    // Set before the database is looked at, so that inner scopes join this one even when the list
    // has no library.
    openEdit = this;
    if (database_ == nullptr)
        return;
    // Another connection holds the library (a scan of another instance, say): the command is not
    // done rather than done in the library alone, some time later.
    unit_ = takeLibrary(*database_, undoName_);
    refused_ = unit_ == nullptr;
}

MetaDataEdit::~MetaDataEdit() {
    // Only the scope that set the pointer clears it. A nested scope doing so would cut later
    // scopes off from the command still open.
    if (outer_ == nullptr)
        openEdit = nullptr;
    unit_.reset();  // rolls back what was not finished
}

void MetaDataEdit::touch(int64_t presetID) {
    if (outer_ != nullptr) {
        outer_->touch(presetID);
        return;
    }
    if (database_ == nullptr)
        return;
    // The first call wins. A second touch after an edit would otherwise record the edited values
    // as the old ones, and undo would stop halfway.
    for (const Touched& t : touched_)
        if (t.id == presetID)
            return;
    if (std::optional<PresetMetaData> before = readMetaData(*database_, presetID))
        touched_.push_back({presetID, std::move(*before)});
}

// Unlike the constructor of a nested scope, this replaces the flag, so it can also switch the
// writing off.
void MetaDataEdit::setRewriteFiles(bool rewrite) {
    if (outer_ != nullptr)
        outer_->setRewriteFiles(rewrite);
    else
        rewriteFiles_ = rewrite;
}

std::vector<int64_t> MetaDataEdit::finish() {
    std::vector<int64_t> changed;
    if (outer_ != nullptr || finished_ || database_ == nullptr || refused_)
        return changed;
    // Set before the commit is tried, so a second call does nothing even when the commit failed.
    finished_ = true;
    try {
        if (unit_ != nullptr)
            unit_->commit();
    } catch (const std::exception& e) {
        // A failed commit returns an empty list: no file is rewritten and no undo entry is made
        // for values that were rolled back.
        AM_STD::log("sqlite error:%s\n", e.what());
        unit_.reset();
        return changed;
    }
    unit_.reset();
    std::vector<MetaDataUndo::Preset> presets;
    // The comparison has to come before the moves below, since t.before is emptied into the undo
    // entry.
    for (Touched& t : touched_) {
        std::optional<PresetMetaData> after = readMetaData(*database_, t.id);
        if (!after || sameMetaData(t.before, *after))
            continue;
        changed.push_back(t.id);
        presets.push_back({t.id, std::move(t.before), std::move(*after)});
    }
    // Independent of the owner: a list without a view manager still gets its files written, just
    // no undo step.
    if (rewriteFiles_)
        rewriteFiles(*database_, changed);
    AM_ViewMan* owner = list_.getOwner();
    // The first commitUndo closes whatever was pending, the second closes this entry, so neither
    // neighbour merges with it.
    if (owner != nullptr && !presets.empty()) {
        owner->commitUndo();
        owner->addUndo(std::make_unique<MetaDataUndo>(undoName_, owner, list_.getName(), database_, std::move(presets), rewriteFiles_, kind_));
        owner->commitUndo();
    }
    return changed;
}

MetaDataEdit::Step::Step(Database& database) {
    try {
        unit_ = std::make_unique<Database::Impl::WriteUnit>(database.impl()->activeConnection());
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

MetaDataEdit::Step::~Step() { unit_.reset(); }

// Keeping ends the savepoint but makes nothing final by itself: if the enclosing scope is never
// finished, the kept edits are rolled back with it.
void MetaDataEdit::Step::keep() {
    if (unit_ == nullptr)
        return;
    try {
        unit_->commit();
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

// ---- questions and boxes -----------------------------------------------------------------------

std::string ask(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                const std::string& cancelLabel) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.questionsAvailable()) {
        AM_STD::logFormat("WARNING: no dialog program (zenity) found; answering '{}'", cancelLabel);
        return cancelLabel;
    }
    const std::optional<int> chosen = dialogs.messageBoxWithLabels(title, text, labels, AM_Platform::kIconNone);
    // With three labels, the answers 0 to 2 pick a label, while -1, 3 or a closed dialog give
    // cancelLabel. cancelLabel need not be among the labels.
    if (!chosen || *chosen < 0 || size_t(*chosen) >= labels.size())
        return cancelLabel;
    return labels[size_t(*chosen)];
}

void showBox(AM_ViewMan* owner, const std::string& headline, const std::string& message) {
    if (owner != nullptr)
        owner->queueModalBox(new AM_View_SimpleMessageBox(owner, headline.c_str(), message.c_str()));
    else
        AM_STD::log("%s: %s", headline.c_str(), message.c_str());
}

}  // namespace AM_PresetEdits
