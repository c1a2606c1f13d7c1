// The edits the GUI side makes to the library's content: marks, tags, names, paths, text columns,
// folders and single preset files. Each is applied at once when the library is free; when another
// connection holds the write lock longer than the GUI's short wait, it is queued and the timer
// applies it later, and while a scan runs it is also kept for the scan, whose batch applies it
// again over the rows it writes. Edits kept for later find their preset by its folder, name and
// format, because a rebuild numbers the presets anew.
#include <algorithm>
#include <thread>

#include "foundation/AM_Log.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_PresetParseDelegate.h"
#include "presetdb/AM_StatementSteps.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

// Runs a statement that returns no rows. It is reset before the result is checked, so that a
// caller can bind and run it again for the next item, as moveFolder and clearFavourites do in
// their loops.
void stepDone(AM_Sqlite::Statement& statement) {
    const int rc = statement.step();
    statement.resetAndClearBindings();
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
}

bool isBusy(const AM_Sqlite::sqlite_exception& e) {
    return dynamic_cast<const AM_Sqlite::exceptions::busy*>(&e) || dynamic_cast<const AM_Sqlite::exceptions::locked*>(&e);
}

// The connection lent to this thread and the library it belongs to. Both are kept because the
// thread may also call another library, which must not be handed this one's connection.
thread_local const Database::Impl* tlsLibrary = nullptr;
thread_local const AM_Sqlite::Connection* tlsConnection = nullptr;

}  // namespace

// ---- the connection of the calling thread -----------------------------------------------------

Database::Impl::UseConnection::UseConnection(const Impl& library, const AM_Sqlite::Connection& db)
    : previousLibrary_(tlsLibrary), previousConnection_(tlsConnection) {
    // The earlier pair is saved above, so uses can nest. The object must be destroyed on the
    // thread that made it and in reverse order, because the destructor writes that thread's own
    // variables.
    tlsLibrary = &library;
    tlsConnection = &db;
}

Database::Impl::UseConnection::~UseConnection() {
    tlsLibrary = previousLibrary_;
    tlsConnection = previousConnection_;
}

const AM_Sqlite::Connection& Database::Impl::activeConnection() const {
    // A lent connection comes first: during replayEditJournal the edits have to write through the
    // scan's connection, which holds the write lock. Through another connection they would run
    // into that lock.
    if (tlsLibrary == this && tlsConnection)
        return *tlsConnection;
    if (installerThread_.load() == std::this_thread::get_id() && installerConnection_)
        return installerConnection_;
    return connection_;
}

Database::Impl::WriteUnit::WriteUnit(const AM_Sqlite::Connection& db) : db_(db), nested_(AM_Sqlite::isInTransaction(db)) {
    // SQLite refuses BEGIN inside an open transaction, so a nested unit sets a savepoint instead.
    // BEGIN IMMEDIATE asks for the write lock at once, so a busy library raises here, before the
    // unit has changed a row.
    AM_Sqlite::execute(db_, nested_ ? "SAVEPOINT libraryEdit;" : "BEGIN IMMEDIATE TRANSACTION;");
}

Database::Impl::WriteUnit::~WriteUnit() {
    if (done_)
        return;
    // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it. A
    // failure is logged and goes no further, because an exception leaving a destructor would end
    // the program.
    try {
        AM_Sqlite::execute(db_, nested_ ? "ROLLBACK TO libraryEdit; RELEASE libraryEdit;" : "ROLLBACK TRANSACTION;");
    } catch (const std::exception& e) {
        AM_STD::log("sqlite error:%s\n", std::string(e.what()));
    }
}

void Database::Impl::WriteUnit::commit() {
    // If this raises, done_ stays false and the destructor rolls back. In a nested unit the
    // release only hands the changes to the outer transaction, which can still undo them.
    AM_Sqlite::execute(db_, nested_ ? "RELEASE libraryEdit;" : "END TRANSACTION;");
    done_ = true;
}

// ---- running, queueing and replaying edits ----------------------------------------------------

Database::Impl::EditResult Database::Impl::runEdit(const char* what, const Edit& edit) {
    // Edits made on the scan's own thread skip the journal and the queue, and a busy database is
    // raised to them. On other threads busy becomes Queued, and only other failures reach the
    // caller.
    const bool onScanThread = std::this_thread::get_id() == scanThreadId_.load();
    if (!onScanThread) {
        std::lock_guard<std::mutex> guard(editMutex_);
        // Noted before the edit runs, so that a scan replaying the journal in the meantime cannot
        // miss it. An edit can thus be in the journal and in the queue and run twice, which is why
        // addTag and addPresetFile look for work already done when later is true.
        if (journalActive_)
            journal_.push_back({what, edit});
        // Edits keep their order: while one waits, the next waits behind it.
        if (!queue_.empty()) {
            queue_.push_back({what, edit});
            AM_STD::logFormat("busy, try again: the preset library is in use; \"{}\" is queued.", what);
            return EditResult::Queued;
        }
    }
    try {
        // editMutex_ is free here, so a wait for the database does not hold up others who need the
        // queue. The false says that the caller is still waiting: the edit may use the id as given
        // and write to the caller's variables.
        edit(*this, false);
        return EditResult::Done;
    } catch (const AM_Sqlite::sqlite_exception& e) {
        if (!isBusy(e) || onScanThread)
            throw;
    }
    {
        std::lock_guard<std::mutex> guard(editMutex_);
        queue_.push_back({what, edit});
    }
    AM_STD::logFormat("busy, try again: the preset library is in use; \"{}\" is queued.", what);
    return EditResult::Queued;
}

bool Database::Impl::applyQueuedEdits() {
    for (;;) {
        QueuedEdit next;
        {
            std::lock_guard<std::mutex> guard(editMutex_);
            if (queue_.empty())
                return true;
            // Copied, not taken out: while the edit runs it keeps the queue from being empty, so
            // runEdit puts newer edits behind it instead of running them first.
            next = queue_.front();
        }
        try {
            next.edit(*this, true);
        } catch (const AM_Sqlite::sqlite_exception& e) {
            // A busy library keeps the edit at the front for the next call. After any other
            // failure the edit is logged and dropped below, so it cannot block those behind it.
            if (isBusy(e))
                return false;
            AM_STD::logFormat("ERROR: the queued edit \"{}\" failed - {}", next.what, std::string(e.what()));
        } catch (const std::exception& e) {
            AM_STD::logFormat("ERROR: the queued edit \"{}\" failed - {}", next.what, std::string(e.what()));
        }
        // Removes the first entry, which is the one just run because runEdit only appends. This
        // method must therefore not run on two threads at once.
        std::lock_guard<std::mutex> guard(editMutex_);
        queue_.erase(queue_.begin());
    }
}

size_t Database::Impl::queuedEdits() const {
    std::lock_guard<std::mutex> guard(editMutex_);
    // Counts the edit that applyQueuedEdits is running at the moment, since that one is removed
    // only afterwards.
    return queue_.size();
}

void Database::Impl::beginEditJournal() {
    std::lock_guard<std::mutex> guard(editMutex_);
    // Entries left from an earlier scan must not be replayed into this one. Edits made before this
    // call are not kept for the scan, so it has to come before the scan reads anything an edit
    // could change.
    journal_.clear();
    journalActive_ = true;
}

void Database::Impl::endEditJournal() {
    std::lock_guard<std::mutex> guard(editMutex_);
    // Dropping the entries loses no edit, because runEdit also applies or queues each one it
    // notes, or raises its failure. After a replay the journal is already empty.
    journal_.clear();
    journalActive_ = false;
}

void Database::Impl::replayEditJournal(const AM_Sqlite::Connection& db) {
    std::vector<QueuedEdit> edits;
    {
        // From here on the scan holds the write lock until it commits: a later edit either
        // waits in the queue or comes after the commit, so it need not be kept any more.
        std::lock_guard<std::mutex> guard(editMutex_);
        edits.swap(journal_);
        journalActive_ = false;
    }
    // The edits ask activeConnection for their connection and get db from here on, so db must be
    // the one on which the scan holds its transaction. Their write units then become savepoints
    // inside it.
    const UseConnection use(*this, db);
    // Kept in the order they were made, because one edit may rest on another: a preset renamed
    // from Pad to Warm and then to Soft is looked up first as Pad and then as Warm. A failure is
    // logged and the rest still run.
    for (const QueuedEdit& edit : edits) {
        try {
            edit.edit(*this, true);
        } catch (const std::exception& e) {
            AM_STD::logFormat("ERROR: the edit \"{}\" made during the scan could not be applied again - {}", edit.what,
                              std::string(e.what()));
        }
    }
}

// ---- presets by identity ----------------------------------------------------------------------

Database::Impl::PresetRef Database::Impl::presetRef(int64_t presetID) {
    PresetRef ref{presetID, std::nullopt};
    try {
        // Must be read before the edit, which may change the very columns that identify the
        // preset. An id without a row leaves the identity empty; addPresetFile uses that to see
        // whether an id is free.
        AM_Sqlite::Statement query(activeConnection(), "SELECT path, name, format FROM main.presets WHERE presetID=?;");
        query.bindInt64(1, presetID);
        if (query.step() == kRow)
            ref.identity = PresetIdentity{query.columnText(0), query.columnText(1), query.columnInt64(2)};
    } catch (const AM_Sqlite::sqlite_exception&) {
        // Without it the edit still applies now, by id; only a later application needs it.
    }
    return ref;
}

std::optional<int64_t> Database::Impl::resolve(const PresetRef& ref, bool later) {
    // An edit that runs at once gets its id back unchecked. A later one goes by identity: after a
    // rebuild, preset 12 may have become 40. An empty answer means that no preset has that
    // identity any more, and most edits then do nothing.
    if (!later || !ref.identity)
        return ref.id;
    AM_Sqlite::Statement query(activeConnection(), "SELECT presetID FROM main.presets WHERE path=? AND name=? AND format=?;");
    bindExactText(query, 1, ref.identity->path);
    bindExactText(query, 2, ref.identity->name);
    query.bindInt64(3, ref.identity->format);
    const int rc = query.step();
    if (rc == kRow)
        return query.columnInt64(0);
    if (rc != kDone)
        AM_Sqlite::throwSqliteError(rc);
    return std::nullopt;
}

void Database::Impl::raiseChangeCounter() {
    // A failed update raises before the count in memory moves. Inside a write unit this is called
    // before the commit, so that the change and the new count are stored together.
    AM_Sqlite::execute(activeConnection(), "UPDATE main.globals SET dbcc = dbcc + 1;");
    ++changeCounter_;
}

// ---- single presets ---------------------------------------------------------------------------

bool Database::Impl::removePreset(int64_t presetID, bool keepMarks) {
    const PresetRef ref = presetRef(presetID);
    bool removed = false;
    try {
        // The answer is written only when the edit runs now, while `removed` lives.
        const EditResult result = runEdit("remove preset", [ref, keepMarks, &removed](Impl& library, bool later) {
            const std::optional<int64_t> id = library.resolve(ref, later);
            if (!id)
                return;
            WriteUnit unit(library.activeConnection());
            const bool done = library.deletePresetRows(*id, keepMarks);
            // Committed before the answer is written: a failed commit raises past the assignment
            // and leaves removed false.
            unit.commit();
            if (!later)
                removed = done;
        });
        // False also for a queued removal, which may still happen later.
        return result == EditResult::Done && removed;
    } catch (const std::runtime_error& e) {
        AM_STD::log("could not delete preset with id=%d, error: %s\n", static_cast<int32_t>(presetID), e.what());
        return false;
    }
}

void Database::Impl::runPresetFileEdit(const char* what, const Edit& edit) {
    try {
        runEdit(what, edit);
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    // Listeners are told whether the edit ran, was queued or failed, so they can hear of a file
    // before the library holds it. All of them get presetsChanged before the first gets
    // folderContentsChanged.
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->presetsChanged(owner_);
    for (DatabaseUpdatesDelegate* delegate : delegates_)
        delegate->folderContentsChanged(owner_);
}

std::optional<int64_t> Database::Impl::addPresetFile(const fs::path& file, std::optional<int64_t> presetID) {
    // AppleDouble files are the "._" companions that macOS writes beside real files. They are
    // turned away here, before an edit is made or a listener told.
    if (!isNotAppleDoubleFile(file))
        return std::nullopt;
    std::optional<int64_t> added;
    // The answer is written only when the edit runs now, while `added` lives.
    runPresetFileEdit("add preset file", [file, presetID, &added](Impl& library, bool later) {
        // A file the library holds already is not added twice (a scan may have found it).
        if (later && library.findPresetID(file))
            return;
        std::optional<int64_t> id = presetID;
        if (later && id && library.presetRef(*id).identity)
            id.reset();  // the rebuild gave the id to another preset
        // A busy library raises out of the scan, so that the file waits in the queue.
        const std::optional<int64_t> scanned = library.scanFileUnderRoot(file, id);
        library.raiseChangeCounter();
        if (!later)
            added = scanned;
    });
    // Empty when the scan gave no id, when the edit failed and when it was queued, so an empty
    // answer does not mean that the file will never be added.
    return added;
}

std::optional<int64_t> Database::Impl::replacePresetFile(int64_t presetID, const fs::path& file) {
    const PresetRef ref = presetRef(presetID);
    std::optional<int64_t> replaced;
    // The answer is written only when the edit runs now, while `replaced` lives.
    runPresetFileEdit("replace preset file", [ref, file, &replaced](Impl& library, bool later) {
        const std::optional<int64_t> id = library.resolve(ref, later);
        if (!id) {
            // A rebuild dropped the old entry since: the file comes in as a new one, once.
            if (!library.findPresetID(file))
                library.scanFileUnderRoot(file);
            library.raiseChangeCounter();
            return;
        }
        // Reached with the id as given when the edit runs at once, and with the id found by
        // identity when it runs later.
        const std::optional<int64_t> updated = library.updatePreset(*id, file);
        library.raiseChangeCounter();
        if (!later)
            replaced = updated;
    });
    return replaced;
}

void Database::Impl::setPresetName(int64_t presetID, const std::string& name) {
    const PresetRef ref = presetRef(presetID);
    try {
        runEdit("rename preset", [ref, name](Impl& library, bool later) {
            const std::optional<int64_t> id = library.resolve(ref, later);
            if (!id)
                return;
            // The name and the counter are stored together or not at all.
            WriteUnit unit(library.activeConnection());
            AM_Sqlite::Statement update(library.activeConnection(), "UPDATE main.presets SET name=? WHERE presetID=?;");
            bindExactText(update, 1, name);
            update.bindInt64(2, *id);
            stepDone(update);
            library.raiseChangeCounter();
            unit.commit();
        });
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::setPresetPath(int64_t presetID, const fs::path& dbFolderPath) {
    const PresetRef ref = presetRef(presetID);
    const std::string path = utf8(dbFolderPath);
    try {
        runEdit("move preset", [ref, path](Impl& library, bool later) {
            const std::optional<int64_t> id = library.resolve(ref, later);
            if (!id)
                return;
            // Only the path in the library changes here; the file on disk is not touched. The text
            // was made before the edit and is copied into it, so a queued run does not need the
            // caller's path.
            AM_Sqlite::Statement update(library.activeConnection(), "UPDATE main.presets SET path=? WHERE presetID=?;");
            bindExactText(update, 1, path);
            update.bindInt64(2, *id);
            stepDone(update);
            library.raiseChangeCounter();
        });
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::setPresetField(int64_t presetID, int kind, const std::string& text) {
    // The column comes from the fixed list of kinds, never from outside text.
    const std::string column = presetColumnName(kind);
    const PresetRef ref = presetRef(presetID);
    try {
        runEdit("change preset field", [ref, column, text](Impl& library, bool later) {
            const std::optional<int64_t> id = library.resolve(ref, later);
            if (!id)
                return;
            // SQL cannot take a column name as a parameter, so it is joined into the statement,
            // while the new text is bound.
            AM_Sqlite::Statement update(library.activeConnection(), "UPDATE main.presets SET " + column + "=? WHERE presetID=?;");
            bindExactText(update, 1, text);
            update.bindInt64(2, *id);
            stepDone(update);
            library.raiseChangeCounter();
        });
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not change field %s to '%s' for presetID %d, error: %s\n", column, text, presetID, e.what());
    }
}

// ---- tags and marks ---------------------------------------------------------------------------

bool Database::Impl::addTag(int64_t presetID, int64_t tagID) {
    if (tagID == -1)
        return false;
    const AM_Tags::TagGroup* group = description_.findGroupByTagID(tagID);
    if (group && group->parent) {
        // Counts the preset's tags in the groups directly under Categories: 4 in one and 6 in
        // another make 10, and the new tag is refused. This comes before the hasTag test, so at
        // ten even a tag the preset already has gives false. The edit below does not count again
        // when it runs later.
        if (const AM_Tags::TagGroup* categories = description_.findGroupByName("Categories")) {
            const std::unique_ptr<PresetMetaData> meta = getMetaData(presetID);
            size_t inCategories = 0;
            for (const auto& [groupID, tags] : meta->tagsByGroup) {
                for (const AM_Tags::TagGroup& candidate : description_.groups())
                    if (candidate.id == groupID && candidate.parent && *candidate.parent == categories->id)
                        inCategories += tags.size();
            }
            if (inCategories >= 10)
                return false;
        }
    }
    // The tag is there already, so nothing is written and the change counter stays as it is.
    if (hasTag(presetID, tagID))
        return true;
    const PresetRef ref = presetRef(presetID);
    try {
        // Done means that the tag was written now. A queued tag gives false although it may still
        // be added later.
        return runEdit("add tag", [ref, tagID](Impl& library, bool later) {
                   const std::optional<int64_t> id = library.resolve(ref, later);
                   // A later run may be the second one for this edit, or may meet a row that came
                   // in since, and must not insert the same pair twice. For a run at once the test
                   // above has just been made.
                   if (!id || (later && library.hasTag(*id, tagID)))
                       return;
                   AM_Sqlite::Statement insert(library.activeConnection(), "INSERT INTO main.tagMap(presetID,tagID) VALUES(?,?);");
                   insert.bindInt64(1, *id);
                   insert.bindInt64(2, tagID);
                   stepDone(insert);
                   library.raiseChangeCounter();
               }) == EditResult::Done;
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

bool Database::Impl::removeTag(int64_t presetID, int64_t tagID) { return removeTagRange(presetID, tagID, tagID); }

bool Database::Impl::removeTagRange(int64_t presetID, int64_t first, int64_t last) {
    const PresetRef ref = presetRef(presetID);
    try {
        return runEdit("remove tag", [ref, first, last](Impl& library, bool later) {
                   const std::optional<int64_t> id = library.resolve(ref, later);
                   if (!id)
                       return;
                   // Both ends belong to the range. Equal ends use the statement with two
                   // parameters, so the third is bound only for a real range. Deleting a tag that
                   // is already gone does no harm, so a second run needs no test, but it still
                   // raises the counter.
                   AM_Sqlite::Statement remove(library.activeConnection(),
                                               first == last ? "DELETE FROM main.tagMap WHERE presetID=? AND tagID=?;"
                                                             : "DELETE FROM main.tagMap WHERE presetID=? AND tagID>=? AND tagID<=?;");
                   remove.bindInt64(1, *id);
                   remove.bindInt64(2, first);
                   if (first != last)
                       remove.bindInt64(3, last);
                   stepDone(remove);
                   library.raiseChangeCounter();
               }) == EditResult::Done;
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
        return false;
    }
}

void Database::Impl::setFavourite(int64_t presetID, int64_t index) {
    const AM_Tags::TagGroup* group = favouritesGroup();
    // A vocabulary without marks, or a mark it does not have, changes nothing.
    if (!group || group->tags.empty())
        return;
    if (index != -1 && (index < 0 || index >= static_cast<int64_t>(group->tags.size()))) {
        AM_STD::log("ERROR: favourite mark %d does not exist.", index);
        return;
    }
    // The edit may run after this call has returned, so it is given plain ids and not the group
    // pointer.
    const int64_t first = group->firstTagId, last = group->lastTagId;
    // An index of -1 stands for no mark and leaves markTag empty. Any other index has passed the
    // range check above and becomes the id of the tag at that place in the list.
    const std::optional<int64_t> markTag = index == -1 ? std::nullopt : std::optional<int64_t>(group->tags[static_cast<size_t>(index)].id);
    const PresetRef ref = presetRef(presetID);
    try {
        runEdit("set favourite mark", [ref, first, last, markTag](Impl& library, bool later) {
            const std::optional<int64_t> id = library.resolve(ref, later);
            if (!id)
                return;
            const AM_Sqlite::Connection& db = library.activeConnection();
            // The current mark is read inside the unit, so no other connection can change it
            // between the query and the write that depends on it.
            WriteUnit unit(db);
            std::optional<int64_t> current;
            {
                AM_Sqlite::Statement query(db, "select tagID FROM main.tagMap WHERE presetID = ? AND tagID >= ? AND tagID <= ?;");
                query.bindInt64(1, *id);
                query.bindInt64(2, first);
                query.bindInt64(3, last);
                const int rc = query.step();
                if (rc == kRow)
                    current = query.columnInt64(0);
                else if (rc != kDone)
                    AM_Sqlite::throwSqliteError(rc);
            }
            // Also equal when both are empty: clearing a preset that has no mark writes nothing
            // and leaves the counter alone. Past this test, an empty current means that markTag
            // holds a value, which is what makes reading it in the insert valid.
            if (current == markTag) {
                unit.commit();
                return;
            }
            if (!current) {
                AM_Sqlite::Statement insert(db, "INSERT INTO main.tagMap(presetID,tagID) VALUES(?,?);");
                insert.bindInt64(1, *id);
                insert.bindInt64(2, *markTag);
                stepDone(insert);
            } else if (!markTag) {
                AM_Sqlite::Statement remove(db, "DELETE FROM main.tagMap WHERE presetID=? AND tagID=?;");
                remove.bindInt64(1, *id);
                remove.bindInt64(2, *current);
                stepDone(remove);
            } else {
                // The row of the old mark is turned into the new one, so the preset goes from one
                // mark to the other without holding both. The old tag is part of the condition, so
                // the preset's other tags stay untouched.
                AM_Sqlite::Statement update(db, "UPDATE main.tagMap SET tagID=? WHERE presetID=? AND tagID=?;");
                update.bindInt64(1, *markTag);
                update.bindInt64(2, *id);
                update.bindInt64(3, *current);
                stepDone(update);
            }
            library.raiseChangeCounter();
            unit.commit();
        });
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::clearFavourites(const std::optional<std::vector<int64_t>>& marks) {
    std::vector<int64_t> chosen;
    if (marks) {
        chosen = *marks;
    } else {
        const AM_Tags::TagGroup* group = favouritesGroup();
        const int64_t count = group ? static_cast<int64_t>(group->tags.size()) : 0;
        for (int64_t m = 1; m < count; ++m)
            chosen.push_back(m);
    }
    try {
        // The marks go from all presets at once, so there is no single preset to resolve and later
        // does not matter. One unit covers the whole list: if one deletion fails, none of them
        // stays. An empty list deletes nothing but still raises the counter.
        runEdit("clear favourite marks", [chosen](Impl& library, bool) {
            const AM_Sqlite::Connection& db = library.activeConnection();
            WriteUnit unit(db);
            AM_Sqlite::Statement remove(db, "DELETE FROM main.tagMap WHERE tagID=?;");
            for (const int64_t m : chosen) {
                remove.bindInt64(1, m);
                stepDone(remove);
            }
            library.raiseChangeCounter();
            unit.commit();
        });
    } catch (const std::runtime_error& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
}

void Database::Impl::updateBankName(int kind, const std::string& oldText, const std::string& newText) {
    // Only author and bank can be renamed this way; any other kind leaves sql null and the call
    // does nothing. The statements are string literals, so the pointer is still valid when a
    // queued edit uses it.
    const char* sql = kind == kMetaAuthor ? "UPDATE main.presets SET author=? WHERE author=?;"
                      : kind == kMetaBank ? "UPDATE main.presets SET bank=? WHERE bank=?;"
                                          : nullptr;
    if (!sql)
        return;
    try {
        runEdit("rename bank or author", [sql, oldText, newText](Impl& library, bool) {
            // Changes every preset whose text equals oldText, so no preset id is involved. A
            // second run finds only rows that came in with the old text since, which is what a
            // replay after a scan needs.
            AM_Sqlite::Statement update(library.activeConnection(), sql);
            bindExactText(update, 1, newText);
            bindExactText(update, 2, oldText);
            stepDone(update);
            library.raiseChangeCounter();
        });
    } catch (const std::runtime_error& e) {
        AM_STD::log("ERROR: Database::Impl::updateBankName() query '%s' sqlite error:%s\n", sql, e.what());
    }
}

// ---- folders ----------------------------------------------------------------------------------

void Database::Impl::moveFolder(const fs::path& oldDbPath, const fs::path& newDbPath, bool refresh) {
    const std::string oldText = utf8(oldDbPath);
    const std::string newText = utf8(newDbPath);
    try {
        runEdit("move folder", [oldDbPath, newDbPath, oldText, newText](Impl& library, bool later) {
            // Looked up inside the edit, so that a later run sees the folders the library has by
            // then. oldDbPath itself is added for the presets directly in it; if it were listed
            // twice, the second update would find no row left under the old path.
            std::vector<fs::path> folders = library.findPresetFolders(oldDbPath);
            folders.push_back(oldDbPath);
            // One unit, so that a failure never leaves a folder half moved.
            WriteUnit unit(library.activeConnection());
            AM_Sqlite::Statement update(library.activeConnection(), "UPDATE main.presets SET path=? WHERE path=?;");
            for (const fs::path& folder : folders) {
                const std::string text = utf8(folder);
                // Swaps the leading part of the path: moving "\Local\Pads" to "\Local\Warm" keeps
                // what follows the first 11 characters, so "\Local\Pads\Soft" becomes
                // "\Local\Warm\Soft". The min keeps substr from raising on a path shorter than the
                // old one.
                const std::string moved = text == oldText ? newText : newText + text.substr(std::min(oldText.size(), text.size()));
                bindExactText(update, 1, moved);
                bindExactText(update, 2, text);
                stepDone(update);
            }
            // Applied later (from the queue, or again by a scan that may have read the folder under
            // its old name, or missed files that were under it), the folder's files are taken in
            // again where the library lacks them.
            if (later)
                library.addMissingPresetFiles(library.makeFileSystemPath(newDbPath));
            library.raiseChangeCounter();
            unit.commit();
        });
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("sqlite error:%s\n", e.what());
    }
    // A scan that walked the folders before the move stores the old tree; its end brings the
    // new one.
    if (scanning_)
        folderTreeAfterScan_ = true;
    // Depends only on the flag: the refresh is also made when the move was queued or has failed.
    if (refresh)
        refreshFolderCache();
}

void Database::Impl::addMissingPresetFiles(const fs::path& folder) {
    // The error_code forms keep these file-system calls from raising. An empty path or a missing
    // folder ends the call here, and an error during the walk ends the loop with the files taken
    // in so far.
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return;
    // Linked folders are not followed: what they hold is walked where it lies.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        // is_regular_file follows links and would accept a link to a preset, so links need their
        // own test.
        if (it->is_symlink(kindError) || !it->is_regular_file(kindError) || !isPresetExtension(it->path()) ||
            !isNotAppleDoubleFile(it->path()))
            continue;
        // Files the library already holds are passed over, so walking the same folder again adds
        // nothing twice.
        if (!findPresetID(it->path()))
            scanFileUnderRoot(it->path(), std::nullopt);
    }
}

void Database::Impl::removeFolder(const fs::path& dbPath) {
    // Both conditions are made before the edit and copied into it, because a queued edit runs
    // after this call has returned. The folder is found by its path, so nothing has to be
    // resolved.
    const SqlCondition onPath = makeSubtreeCondition("path", dbPath);
    const SqlCondition onDbPath = makeSubtreeCondition("dbPath", dbPath);
    try {
        runEdit("remove folder", [onPath, onDbPath](Impl& library, bool) {
            // The order matters: tag rows are found through main.presets, so they go first. With
            // the presets deleted before them, the inner SELECT would find nothing and the tag
            // rows would stay behind. The pointers lead to the edit's own copies of the
            // conditions.
            const std::pair<std::string, const SqlCondition*> statements[] = {
                {"DELETE FROM main.tagMap WHERE presetID IN (SELECT presetID FROM main.presets WHERE " + onPath.sql + ");", &onPath},
                {"DELETE FROM main.presets WHERE " + onPath.sql + ";", &onPath},
                {"DELETE FROM main.dirCache WHERE " + onDbPath.sql + ";", &onDbPath},
            };
            // The three deletions share one unit, so a failure in one of them leaves tags, presets
            // and folder rows as they were.
            WriteUnit unit(library.activeConnection());
            for (const auto& [sql, condition] : statements) {
                AM_Sqlite::Statement remove(library.activeConnection(), sql);
                // SQLite numbers parameters from 1, so parameters[0] is bound as number 1.
                for (size_t i = 0; i < condition->parameters.size(); ++i)
                    bindExactText(remove, static_cast<int>(i + 1), condition->parameters[i]);
                stepDone(remove);
            }
            library.raiseChangeCounter();
            unit.commit();
        });
    } catch (const AM_Sqlite::sqlite_exception& e) {
        AM_STD::log("could not delete presets in dir '%s', error: %s\n", utf8(dbPath), e.what());
    }
    // After the commit: the reload waits for a running scan's short write phase.
    reloadFolderCaches();
}

}  // namespace AM_Presets
