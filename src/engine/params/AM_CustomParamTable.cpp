/*
 * Decides which published parameter the host sees in each slot. The constructor makes one
 * unassigned entry per published parameter. createCrossReference then lets the product's list
 * claim slots, and fillGaps gives the slots left over to the parameters left over, in ascending
 * order. Both steps go through assign, which keeps the entries and the two slot maps in agreement,
 * so in the end each slot has exactly one parameter and each parameter one slot. The list has to
 * come first, because fillGaps leaves no slot free.
 */
#include "engine/params/AM_CustomParamTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ReadLog.h"
#include "foundation/AM_TextReader.h"

namespace {

void copyText(char (&target)[24], std::string_view text, size_t maximum) {
    // Clearing first and copying at most 23 bytes leaves a NUL at the end, whatever the text's
    // length.
    std::memset(target, 0, sizeof(target));
    std::memcpy(target, text.data(), std::min({text.size(), maximum, sizeof(target) - 1}));
}

// The path's module and parameter names: the colon within the first 8 characters, the
// parameter name ending at a blank or a colon within its first 8.
bool splitPath(const char* path, std::string& module, std::string& parameter) {
    const char* colon = nullptr;
    for (int i = 0; i < 8 && path[i] != 0; ++i)
        if (path[i] == ':') {
            colon = path + i;
            break;
        }
    if (colon == nullptr)
        return false;
    // "Osc1:Tune 2" gives the module "Osc1" and the parameter "Tune". A parameter name of more
    // than 8 characters is cut to 8, and an empty name on either side of the colon makes the path
    // invalid.
    module.assign(path, static_cast<size_t>(colon - path));
    const char* p = colon + 1;
    size_t n = 0;
    while (n < 8 && p[n] != 0 && p[n] != ' ' && p[n] != ':')
        ++n;
    parameter.assign(p, n);
    return !module.empty() && !parameter.empty();
}

std::string pathOf(const ParamInfo& info, AM_ParaManServices& audioMan) {
    const AM_ModuleEntry* module = audioMan.getModuleEntry(info.ownerIndex);
    // The short name is read with a bound because it may fill its area without a NUL. Without a
    // module entry the path begins with the colon.
    std::string text = module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName))) : "";
    text += ':';
    text.append(info.shortNameText());
    return text;
}

}  // namespace

AM_CustomParamTable::AM_CustomParamTable(const AM_ParaMan& paraMan) : count_(paraMan.getNumPublished()) {
    entries_.resize(static_cast<size_t>(count_));
    const std::span<const int32_t> published = paraMan.getPublishedIndexTable();
    for (int32_t i = 0; i < count_; ++i) {
        Entry& e = entries_[static_cast<size_t>(i)];
        e.published = e.publishedAgain = i;
        e.internal = published[static_cast<size_t>(i)];
        if (const ParamInfo* info = paraMan.paramInfo(e.internal))
            copyText(e.displayName, info->longNameText(), 23);
    }
    // -1 marks a free slot. applyList and fillGaps both test for it, so the maps must have their
    // full size before either runs.
    slotMap_.assign(static_cast<size_t>(count_), -1);
    identifierMap_.assign(static_cast<size_t>(count_), -1);
}

AM_CustomParamTable::~AM_CustomParamTable() { setHost(nullptr); }

std::string AM_CustomParamTable::fileName(std::string_view maker, std::string_view product) {
    return "com." + std::string(maker) + "." + std::string(product) + ".publicparams.txt";
}

const AM_CustomParamTable::Entry* AM_CustomParamTable::getEntry(int32_t index) const {
    return index >= 0 && index < count_ ? &entries_[static_cast<size_t>(index)] : nullptr;
}
int32_t AM_CustomParamTable::entryOfSlot(int32_t slot) const {
    return slot >= 0 && slot < count_ ? slotMap_[static_cast<size_t>(slot)] : -1;
}
int32_t AM_CustomParamTable::internalOfSlot(int32_t slot) const {
    return slot >= 0 && slot < count_ ? identifierMap_[static_cast<size_t>(slot)] : -1;
}

void AM_CustomParamTable::createCrossReference(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan) {
    const AM_ProductNames names = audioMan.getProductNames();
    createCrossReference(audioMan, paraMan, AM_STD::getProductFolder(kDirSupport, kDomainUser, &names, kOnlyIfExisting));
}

void AM_CustomParamTable::createCrossReference(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan,
                                               const std::optional<std::filesystem::path>& supportFolder) {
    // Only the counter starts again here. Assignments already made stay, so on a table that is
    // already filled the list finds its slots taken and fillGaps has nothing to do.
    changes_ = 0;
    if (!supportFolder) {
        AM_STD::log("Error(CustomParamTable::createCrossReference): Could not get App Support Dir.");
    } else {
        const AM_ProductNames names = audioMan.getProductNames();
        const std::string file = fileName(names.maker, names.product);
        AM_STD::log("publicparams path: %s file: %s", supportFolder->string(), file);
        std::error_code ec;
        const std::filesystem::path path = *supportFolder / file;
        AM_FileView view;
        // The error_code overload reports a missing or unreadable path as false instead of
        // throwing. The view then stays empty, so a missing file and an empty one take the same
        // branch.
        if (std::filesystem::is_regular_file(path, ec))
            view = AM_FileView(path);
        if (!view.empty()) {
            AM_STD::log("LOADING CUSTOM PARAMS");
            applyList(audioMan, paraMan, view.text());
        } else {
            AM_STD::log("Error(CustomParamTable::createCrossReference): Can't load Published");
        }
    }
    // Runs with or without a list. Without one, each slot receives the entry of the same index and
    // the change count stays 0.
    fillGaps(audioMan, paraMan);
    AM_STD::log("CustomParamTable::createCrossReference sorted %d automatable parameters", changes_);
}

// Both indices must lie in 0..count_-1 and both sides must still be free; the callers check this.
// Afterwards slotMap_[slot] == entry and entries_[entry].slot == slot. The display name is left
// alone, so a name from the list is set by the caller.
void AM_CustomParamTable::assign(int32_t entry, int32_t slot, const AM_ParaMan& paraMan, AM_ParaManServices& audioMan) {
    Entry& e = entries_[static_cast<size_t>(entry)];
    e.slot = slot;
    e.publishedAgain = entry;
    if (const ParamInfo* info = paraMan.paramInfo(e.internal))
        copyText(e.path, pathOf(*info, audioMan), 23);
    slotMap_[static_cast<size_t>(slot)] = entry;
    identifierMap_[static_cast<size_t>(slot)] = e.internal;
}

void AM_CustomParamTable::applyList(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan, std::string_view text) {
    // The file is copied so that the scanner always meets a terminator.
    const std::string copy(text.substr(0, text.find('\0')));
    AM_TextReader reader(copy);
    char line[256];
    int32_t previous = -1, lineNumber = 0;
    AM_ReadLog readLog;
    while (reader.readLine(line, static_cast<int32_t>(sizeof(line) - 1)) > 0) {
        ++lineNumber;
        if (std::strlen(line) > static_cast<size_t>(kMaxLine)) {
            readLog.log("WARNING(CustomParamTable::createCrossReference): line %d is longer than %d characters - cut",
                        lineNumber, kMaxLine);
            // After the cut the line has at most 63 characters, so no part of it can overflow the
            // 64-byte path and name buffers below.
            line[kMaxLine] = 0;
        }
        int32_t n = 0;
        char path[64] = {}, name[64] = {};
        if (AM_STD::SScanf(line, "%d:%s\"%s\" ", &n, path, name) != 3) {
            if (line[0] != 0)
                readLog.log("WARNING(CustomParamTable::createCrossReference): line %d is no slot assignment - ignored",
                            lineNumber);
            continue;
        }
        // In 64 bits: the slot after 2147483647 is no int32.
        if (int64_t{n} != int64_t{previous} + 1)
            readLog.log("WARNING(CustomParamTable::createCrossReference): Out Of order: Param %d after %d", n, previous);
        // Updated before the checks below, so that the order warning follows the numbering of the
        // file and not the accepted lines. Starting from -1, the numbers 0, 1, 5, 6 give one
        // warning, at 5.
        previous = n;
        if (n < 0 || n >= count_)
            continue;
        if (slotMap_[static_cast<size_t>(n)] >= 0) {
            readLog.log("WARNING(CustomParamTable::createCrossReference): double assignemnt to Param %d - ignored", n);
            continue;
        }
        std::string module, parameter;
        if (!splitPath(path, module, parameter))
            continue;
        const ParamInfo* info = audioMan.findParameter(module.c_str(), parameter.c_str());
        if (info == nullptr)
            continue;
        // The range test also protects the indexing of entries_ with publishedIndex below.
        if ((info->flags & AM_ParamFlag::kAutomatable) == 0 || info->publishedIndex < 0 ||
            info->publishedIndex >= count_) {
            readLog.log("WARNING(CustomParamTable::createCrossReference): non-automatable parameter %s %s can not be "
                        "assigned automation slot",
                        module, parameter);
            continue;
        }
        const int32_t p = info->publishedIndex;
        if (entries_[static_cast<size_t>(p)].slot >= 0) {
            // One parameter in two slots would leave another one out of the host's reach.
            readLog.log("WARNING(CustomParamTable::createCrossReference): double assignemnt to Param %d - ignored", n);
            continue;
        }
        // A parameter listed in its own slot is merely renamed and does not count as moved.
        if (p != n)
            ++changes_;
        copyText(entries_[static_cast<size_t>(p)].displayName, name, 23);
        assign(p, n, paraMan, audioMan);
    }
}

// Walks the free slots and the unassigned entries upwards together. With 4 slots and entry 2
// listed in slot 0, slot 1 gets entry 0, slot 2 gets entry 1 and slot 3 keeps entry 3, which adds
// 2 changes to the 1 from the list.
void AM_CustomParamTable::fillGaps(AM_ParaManServices& audioMan, const AM_ParaMan& paraMan) {
    int32_t cursor = 0;
    for (int32_t s = 0; s < count_; ++s) {
        if (slotMap_[static_cast<size_t>(s)] >= 0)
            continue;
        // The cursor never has to go back, because the entries below it are all assigned.
        while (cursor < count_ && entries_[static_cast<size_t>(cursor)].slot >= 0)
            ++cursor;
        // Each assignment uses up one slot and one entry, so both run out together. The test keeps
        // the index below within range.
        if (cursor >= count_)
            break;
        if (cursor != s)
            ++changes_;
        assign(cursor, s, paraMan, audioMan);
    }
}
