#pragma once
// The record that the editors of one product share in a process: the product's names and its
// editor preferences, loaded once, and the number of open editors. Records are kept in a
// process-wide table and live until the process ends; hosts may open editors of two instances on
// different threads, so the table and the editor count take the table's lock.
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Preferences.h"

struct ProcessDescription;

struct AM_ViewInstanceRecord {
    char name[32] = {};  // the product's name; owner of the product's value lists
    char maker[32] = {};
    char product[32] = {};
    char folderProduct[32] = {};
    std::unique_ptr<AM_PreferencesView> preferences;
    int32_t openEditors = 0;
    bool preferencesLoaded = false;  // set by the first editor that loads the product's files

    AM_ProductNames productNames() const;
    // Whether this is the record of the product the description names.
    bool describes(const ProcessDescription& description) const;

    // The record of the product the description names (made on first use), with one more open
    // editor.
    static AM_ViewInstanceRecord* acquire(const ProcessDescription& description);
    // One editor fewer; the record itself stays.
    static void release(AM_ViewInstanceRecord* record);
    static std::mutex& lock();
};
