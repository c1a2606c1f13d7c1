/*
 * Keeps a fixed table of records, one per plug-in ID, that counts instances and holds their shared
 * data. Lookups are linear searches made under the table's lock, and index 32 means no record
 * throughout. A record whose count drops to zero keeps its ID and preferences, so the next
 * instance of that ID finds the same record again; only the unload empties the table.
 */
#include "engine/manager/AM_InstanceRecs.h"

#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_CustomParamTable.h"
#include "foundation/AM_Log.h"

namespace {

// Zero-filled when the library loads; a record never moves, so pointers handed out stay valid.
std::array<AM_InstanceRecs, AM_InstanceRecs::kMaxRecords>& records() {
    static std::array<AM_InstanceRecs, AM_InstanceRecs::kMaxRecords> table{};
    return table;
}

// The caller must already hold lock(): the mutex is not recursive, so taking it here would
// deadlock. ID 0 is refused because it marks free records and would otherwise match the first of
// them.
int32_t indexOf(int32_t plugInID) {
    if (plugInID == 0)
        return AM_InstanceRecs::kMaxRecords;
    auto& table = records();
    for (int32_t i = 0; i < AM_InstanceRecs::kMaxRecords; ++i)
        if (table[static_cast<size_t>(i)].plugInID == plugInID)
            return i;
    return AM_InstanceRecs::kMaxRecords;
}

}  // namespace

std::mutex& AM_InstanceRecs::lock() {
    static std::mutex mutex;
    return mutex;
}

int32_t AM_InstanceRecs::addInstance(int32_t plugInID) {
    if (plugInID == 0)
        return kMaxRecords;
    std::lock_guard<std::mutex> guard(lock());
    auto& table = records();
    int32_t index = indexOf(plugInID);
    if (index == kMaxRecords) {
        // Stops at the first free record, since finding one changes index and ends the loop.
        for (int32_t i = 0; i < kMaxRecords && index == kMaxRecords; ++i)
            if (table[static_cast<size_t>(i)].plugInID == 0)
                index = i;
        if (index == kMaxRecords)
            return kMaxRecords;
        table[static_cast<size_t>(index)].plugInID = plugInID;
        table[static_cast<size_t>(index)].instanceCount = 0;
    }
    ++table[static_cast<size_t>(index)].instanceCount;
    return index;
}

int32_t AM_InstanceRecs::removeInstance(int32_t plugInID) {
    // Released outside the lock: a table's or list's destructor may log or take locks of its own.
    std::shared_ptr<AM_CustomParamTable> paramTable;
    std::shared_ptr<AM_MidiProgramList> programList;
    std::vector<std::filesystem::path> bankEntries;
    int32_t left = 0;
    {
        std::lock_guard<std::mutex> guard(lock());
        const int32_t index = indexOf(plugInID);
        if (index == kMaxRecords)
            return 0;
        AM_InstanceRecs& record = records()[static_cast<size_t>(index)];
        // A surplus removal leaves the count at 0 instead of driving it negative.
        if (record.instanceCount <= 0)
            return 0;
        left = --record.instanceCount;
        if (left == 0) {
            AM_STD::log("AM_InstanceRecs[ i ].preferences == NULL: %d", record.preferences == nullptr ? 1 : 0);
            paramTable = std::move(record.paramTable);
            programList = std::move(record.programList);
            bankEntries = std::move(record.bankEntries);
            record.paramTable.reset();
            record.programList.reset();
            // The standard leaves a moved-from vector in an unspecified state, so it is emptied
            // explicitly.
            record.bankEntries.clear();
        }
    }
    return left;
}

AM_InstanceRecs* AM_InstanceRecs::find(int32_t plugInID, int32_t* index) {
    std::lock_guard<std::mutex> guard(lock());
    const int32_t i = indexOf(plugInID);
    if (index != nullptr)
        *index = i;
    // The lock ends with this return. The address stays good, but reading the fields needs the
    // lock again.
    return i < kMaxRecords ? &records()[static_cast<size_t>(i)] : nullptr;
}

int32_t AM_InstanceRecs::instanceCountOf(int32_t plugInID) {
    std::lock_guard<std::mutex> guard(lock());
    const int32_t i = indexOf(plugInID);
    return i < kMaxRecords ? records()[static_cast<size_t>(i)].instanceCount : 0;
}

void AM_InstanceRecs::unloadAll() {
    std::array<AM_InstanceRecs, kMaxRecords> cleared{};
    {
        std::lock_guard<std::mutex> guard(lock());
        // Swapping arrays exchanges the contents and not the storage, so pointers from find() now
        // see an empty record. Destruction then runs on the local copy without the lock.
        std::swap(cleared, records());
    }
    for (AM_InstanceRecs& record : cleared) {
        // If records 0 and 1 share an object, record 0 clears the pointer in record 1 before
        // destroying it, and record 1 is skipped here.
        if (record.preferences == nullptr)
            continue;
        // Two plug-in IDs of one product share its preference object: destroy it once.
        for (AM_InstanceRecs& other : cleared)
            if (&other != &record && other.preferences == record.preferences)
                other.preferences = nullptr;
        // destroy logs "AM_PreferencesAudio::destroy instance destroyed"; the object leaves its
        // host with its own destructor.
        AM_PreferencesAudio::destroy(record.preferences);
        record.preferences = nullptr;
    }
}
