#pragma once
// What the instances of one product share inside a host process: one record per plug-in ID in a
// process-wide table of 32, with the live instance count, the published-parameter table, the
// MIDI program list with the bank folder entries, and the product's audio-preference object.
// A record is taken by the first instance of its plug-in ID and keeps that ID while the library
// is loaded; the last instance of the ID releases the shared data (the preferences stay).
//
// Threads: hosts create and destroy instances on different threads, so every operation below
// takes the table's lock. The shared fields of a record (paramTable, bankEntries, programList,
// preferences) are read and replaced while holding lock(); a caller that uses a table or list
// outside the lock keeps its own copy of the shared pointer. The audio thread takes no part.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

class AM_CustomParamTable;
class AM_PreferencesAudio;
struct AM_MidiProgramList;

struct AM_InstanceRecs {
    static constexpr int32_t kMaxRecords = 32;

    int32_t plugInID = 0;       // 0: a free record
    int32_t instanceCount = 0;  // live engines of this plug-in ID
    // The product's published-parameter table, made by the first instance's preference loading.
    std::shared_ptr<AM_CustomParamTable> paramTable;
    // The sorted entries of the product's "MIDI Programs" folder.
    std::vector<std::filesystem::path> bankEntries;
    // The MIDI program list built from those entries.
    std::shared_ptr<AM_MidiProgramList> programList;
    // Owned by the process-wide table of preference objects, not by the record.
    AM_PreferencesAudio* preferences = nullptr;

    // Guards the table and the shared fields of every record.
    static std::mutex& lock();

    // Counts one instance of plugInID: the record of that ID, else the first free record. The
    // record's index, or kMaxRecords (nothing counted) when all 32 records belong to other IDs.
    // An ID of 0 is never counted.
    static int32_t addInstance(int32_t plugInID);
    // Undoes one addInstance. When the count reaches 0, logs
    // "AM_InstanceRecs[ i ].preferences == NULL: %d" and releases the parameter table, the
    // program list and the bank entries. Returns the count left (0 without a record).
    static int32_t removeInstance(int32_t plugInID);

    // The record of plugInID and its index (kMaxRecords when there is none). The record stays
    // at its place for the life of the process; its fields are read under lock().
    static AM_InstanceRecs* find(int32_t plugInID, int32_t* index = nullptr);
    // The record's instance count; 0 without a record.
    static int32_t instanceCountOf(int32_t plugInID);

    // Library unload: clears every record and destroys its preference object (removing it from
    // the process-wide table of preference objects). The plug-in's unload entry calls it, after
    // the last instance is gone.
    static void unloadAll();
};
