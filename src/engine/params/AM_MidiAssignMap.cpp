/*
 * Keeps the assignments of MIDI controllers to parameters, and the page layout, in two fixed
 * arrays, and loads and saves them as a text file. Reading parses into local vectors and replaces
 * the arrays in one short locked step; writing copies the arrays under the lock and formats the
 * copy afterwards. The arrays and their counts are guarded by the map's EditLock, while file
 * access is serialised by one lock shared by all maps. Where both are held, the file lock is taken
 * first. Methods ending in Locked expect the caller to hold the EditLock.
 */
#include "engine/params/AM_MidiAssignMap.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/params/AM_IParameterProvider.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_ReadLog.h"
#include "foundation/AM_StringHelpers.h"
#include "foundation/AM_TextReader.h"

namespace fs = std::filesystem;

namespace {

// One lock for all maps of the process, since two maps may use the same file. Take it before a
// map's EditLock, as readFile does when it calls readText; the opposite order could deadlock.
std::mutex& fileLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& revisionLock() {
    static std::mutex lock;
    return lock;
}
// Counts the files actually written by any map, so a reader can compare two values to learn
// whether a file has changed since. A save that finds the same text on disk does not raise it.
int32_t revisionCounter = 0;

template <size_t N>
int32_t indexOf(const std::array<std::string_view, N>& names, std::string_view text, size_t considered = N) {
    for (size_t i = 0; i < std::min(considered, N); ++i)
        if (names[i] == text)
            return static_cast<int32_t>(i);
    return -1;
}

// The array starts zeroed and at most size - 1 bytes are copied, so a cut name still ends in a
// NUL.
AM_MidiAssignName fixedName(std::string_view text) {
    AM_MidiAssignName name{};
    std::memcpy(name.data(), text.data(), std::min<size_t>(text.size(), name.size() - 1));
    return name;
}

std::string_view firstName(const char* area, size_t size) {
    const void* end = std::memchr(area, 0, size);
    return {area, end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - area) : size};
}

constexpr const char* kAssignLineFormat = "%d:%d=%s, %s, %d, %s, %s ";

// Text that is neither blank, nor a comment, nor of the assignment line's shape (a line of that
// shape naming a parameter this product does not have is someone else's, not a broken one).
bool isMalformedLine(const char* line) {
    const std::string trimmed = AM_STD::trimString(line, true);
    if (trimmed.empty() || trimmed.rfind("//", 0) == 0)
        return false;
    int32_t channel = 0, controller = 0, page = 0;
    // Each buffer can hold a complete line, so a single field cannot overflow it however the line
    // is divided.
    char target[MidiAssignMap::kMaxLine + 1] = {}, mode[MidiAssignMap::kMaxLine + 1] = {},
                                     type[MidiAssignMap::kMaxLine + 1] = {}, flag[MidiAssignMap::kMaxLine + 1] = {};
    return AM_STD::SScanf(line, kAssignLineFormat, &channel, &controller, target, mode, &page, type, flag) < 7;
}

}  // namespace

std::span<const AM_MidiAssignName> MidiAssignMap::channelNames() {
    // Built once by the first caller and not changed afterwards, so the returned span stays valid
    // and needs no lock.
    static const std::vector<AM_MidiAssignName> names = [] {
        std::vector<AM_MidiAssignName> list;
        for (int i = 1; i <= 16; ++i)
            list.push_back(fixedName(std::to_string(i)));
        return list;
    }();
    return names;
}

// The list has 159 choices: the single controllers "1" to "127" at indices 0 to 126, then the
// pairs "00+32" to "31+63" from index 127 on. For example, i = 5 in the second loop gives "05+37"
// at index 132.
std::span<const AM_MidiAssignName> MidiAssignMap::controllerChoices() {
    static const std::vector<AM_MidiAssignName> names = [] {
        std::vector<AM_MidiAssignName> list;
        for (int i = 1; i <= 127; ++i)
            list.push_back(fixedName(std::to_string(i)));
        for (int i = 0; i < 32; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%02d+%d", i, i + 32);
            list.push_back(fixedName(text));
        }
        return list;
    }();
    return names;
}

// Editors queue on the mutex, and the one that gets through then waits for claim_, which can be
// taken without the mutex. The lock is not reentrant: a thread that already holds it would wait
// forever. This is why methods under a guard call the Locked helpers and not the public methods.
void MidiAssignMap::EditLock::lock() {
    mutex_.lock();
    int32_t expected = kFree;
    while (!map_.claim_.compare_exchange_weak(expected, kEdit, std::memory_order_acquire)) {
        // A failed exchange stores the value it found in expected. Without this reset the next
        // round would compare against the other holder's claim and could take the lock away from
        // it.
        expected = kFree;
        std::this_thread::yield();
    }
}

void MidiAssignMap::EditLock::unlock() {
    // The release store pairs with the acquire in lock(), so whoever claims the map next sees the
    // finished edit.
    map_.claim_.store(kFree, std::memory_order_release);
    mutex_.unlock();
}

MidiAssignMap::MidiAssignMap() {
    entries_ = static_cast<AM_MidiAssign*>(
        AM_STD::allocMemory(sizeof(AM_MidiAssign) * kEntrySlots, "ObjectLibrary/AM_MIDIAssign", __LINE__));
    pages_ = static_cast<AM_MidiAssignPage*>(
        AM_STD::allocMemory(sizeof(AM_MidiAssignPage) * kPageSlots, "ObjectLibrary/AM_MIDIAssign", __LINE__));
    // The memory comes raw, so all slots are constructed here, including the unused ones. They are
    // later moved with memmove and freed without destructors, so both record types must stay
    // trivially copyable and trivially destructible.
    std::uninitialized_fill_n(entries_, kEntrySlots, AM_MidiAssign{});
    std::uninitialized_fill_n(pages_, kPageSlots, AM_MidiAssignPage{});
    flag_ = 1;
}

MidiAssignMap::~MidiAssignMap() {
    AM_FREE(entries_);
    AM_FREE(pages_);
}

MidiAssignMap& MidiAssignMap::of(AM_PreferencesView& view) {
    // The cast gives null both when nothing is attached and when the attachment has another type.
    // In either case a new map is attached.
    if (auto* map = dynamic_cast<MidiAssignMap*>(view.getAttachment()))
        return *map;
    auto map = std::make_unique<MidiAssignMap>();
    // The reference is taken before the pointer is moved away. It stays valid because the move
    // hands over ownership and leaves the map where it is.
    MidiAssignMap& result = *map;
    view.setAttachment(std::move(map));
    return result;
}

void MidiAssignMap::buildHeader() {
    // A length of 0 means not built yet. The caller must hold lock_. Once built, the text is not
    // written again, which is why header() can return a view that outlives its guard.
    if (headerLength_ == 0)
        headerLength_ =
            static_cast<int32_t>(AM_STD::sprintv(header_, "// %s %s %s\n\n\n", "Global", "MidiCC", "Map"));
}

std::string_view MidiAssignMap::header() {
    std::lock_guard<EditLock> guard(lock_);
    buildHeader();
    return {header_, static_cast<size_t>(headerLength_)};
}

int32_t MidiAssignMap::changeCounter() {
    std::lock_guard<std::mutex> guard(revisionLock());
    return revisionCounter;
}

// ---- the file ----

bool MidiAssignMap::readFile(const fs::path& path, AM_IParameterProvider* provider) {
    {
        // The guard has its own scope so that the EditLock is free again before the file lock is
        // taken.
        std::lock_guard<EditLock> guard(lock_);
        buildHeader();
    }
    std::lock_guard<std::mutex> file(fileLock());
    AM_STD::logString("READING midiAssignFile");
    std::error_code ec;
    const AM_FileView view = fs::is_regular_file(path, ec) ? AM_FileView(path) : AM_FileView();
    if (view.empty()) {
        AM_STD::logString("No midiassign-file");
        return false;
    }
    if (readText(view.text(), provider))
        return true;
    // Reached only when there was text and readText refused it. The copy saves the user's text
    // from a later writeFile to the same path. The suffix is appended to the full file name, and
    // an earlier copy is overwritten.
    fs::path kept = path;
    kept += ".rejected";
    fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
    AM_STD::logFormat("MidiAssignMap::readFile: '{}' refused; kept as '{}'{}", path.string(), kept.string(),
                      ec ? " failed: " + ec.message() : std::string());
    return false;
}

// Returns true when the map has taken over the text. That can also empty the list of assignments:
// a text with nothing but comments, or with parameters this product does not have, has no refused
// lines and leaves 0 entries. When false is returned, the map is unchanged.
bool MidiAssignMap::readText(std::string_view text, AM_IParameterProvider* provider) {
    // A text editor's file holds no control bytes other than tabs and line ends; anything else
    // is not an assignment file, and the map is better kept than emptied by it.
    for (const char c : text) {
        // Compared as unsigned because char may be signed: the byte 0xC3 of a UTF-8 letter would
        // otherwise be -61, fall below 0x20 and have the whole text refused as binary.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
            AM_STD::logString("ERROR: MidiAssignMap::readText: not a MIDI assignment text (binary data); nothing read");
            return false;
        }
    }
    // Parsed aside and taken over in one step: the MIDI thread's try_lock never waits for a parse.
    std::vector<AM_MidiAssign> entries;
    std::vector<AM_MidiAssignPage> pages;
    int32_t pageSlot = 0;
    int32_t refusedLines = 0;
    bool limitLogged = false;
    AM_ReadLog readLog;
    AM_TextReader reader(text, false);
    char line[kMaxLine + 1];
    while (reader.readLine(line, kMaxLine) > 0) {
        // An assignment line begins with its channel number, so a leading 'P' is enough to choose
        // the page parser.
        if (line[0] == 'P') {
            readLog.log("PAGE!");
            AM_MidiAssignPage page{};
            int32_t found = 0;
            if (!parsePageLine(line, &page, &found)) {
                readLog.log("%d results", found);
                ++refusedLines;
                continue;
            }
            readLog.log("result: Page id %d, %s, %d, %d, %d, %d ", page.id, page.name, page.left, page.right, page.up, page.down);
            if (pageSlot < kMaxPages)
                pages.push_back(page);
            pageSlot = std::min(pageSlot + 1, kPageSlots);
            continue;
        }
        AM_MidiAssign entry{};
        if (!parseAssignLine(line, &entry, provider, &readLog)) {
            // Blank lines, comments and lines of the right shape for an unknown parameter are
            // skipped without counting. The count decides below whether the text as a whole is
            // refused.
            refusedLines += isMalformedLine(line) ? 1 : 0;
            continue;
        }
        if (static_cast<int32_t>(entries.size()) >= kMaxAssigns) {
            // Lines beyond the limit are still parsed and then dropped, and the message appears
            // once per text, not once per line.
            if (!limitLogged)
                AM_STD::logString(
                    "error: MidiAssignMap::setNumberOfMIDIassigns, number of assigns is limited to 1024");
            limitLogged = true;
            continue;
        }
        // Only the listed fields are taken over. The others, such as the reserved2 that
        // parseAssignLine sets, keep the defaults of a new entry.
        AM_MidiAssign slot{};
        slot.channel = entry.channel;
        slot.controller = entry.controller;
        slot.mode = entry.mode;
        slot.parameterId = entry.parameterId;
        slot.page = entry.page;
        slot.type = entry.type;
        slot.fromText = entry.fromText;
        slot.pageOnly = entry.pageOnly;
        entries.push_back(slot);
    }
    // One usable assignment or page is enough to accept a text, however many other lines were
    // refused. With five broken lines and nothing usable, the present map is kept.
    if (entries.empty() && pages.empty() && refusedLines > 0) {
        AM_STD::log("ERROR: MidiAssignMap::readText: no line of the text is an assignment (%d refused); nothing read",
                    refusedLines);
        return false;
    }
    std::lock_guard<EditLock> guard(lock_);
    count_ = static_cast<int32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), entries_);
    // A text without a valid page line leaves the present page layout as it is, whereas the
    // assignments above are replaced in any case.
    if (pageSlot > 0) {
        pageCount_ = static_cast<int32_t>(pages.size());
        std::copy(pages.begin(), pages.end(), pages_);
    }
    return true;
}

// Reads the id before the colon and then the four numbers from the right, so the name may itself
// contain commas. "Page3:Mix, A, 1, 2, 4, 5" gives id 3, down 5, up 4, right 2, left 1 and the
// name "Mix, A". The page is written only on success; found then is 6, and otherwise it tells how
// many fields were read.
bool MidiAssignMap::parsePageLine(const char* line, AM_MidiAssignPage* page, int32_t* found) {
    *found = 0;
    std::string_view rest(line, strnlen(line, kMaxLine));
    if (!rest.starts_with("Page"))
        return false;
    rest.remove_prefix(4);
    auto number = [](std::string_view field, int32_t* value) {
        while (!field.empty() && (field.front() == ' ' || field.front() == '\t'))
            field.remove_prefix(1);
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t' || field.back() == '\r'))
            field.remove_suffix(1);
        // from_chars accepts no leading blanks, hence the trimming. The whole field must be
        // consumed, so "12x" and an empty field fail, and the range keeps the value within the
        // uint8_t it is later stored in.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), *value);
        return error == std::errc{} && end == field.data() + field.size() && *value >= 0 && *value <= 255;
    };
    const size_t colon = rest.find(':');
    int32_t values[5] = {};
    if (colon == std::string_view::npos || !number(rest.substr(0, colon), &values[0]))
        return false;
    *found = 1;
    rest.remove_prefix(colon + 1);
    for (int32_t k = 4; k >= 1; --k) {
        const size_t comma = rest.rfind(',');
        if (comma == std::string_view::npos || !number(rest.substr(comma + 1), &values[k]))
            return false;
        ++*found;
        rest = rest.substr(0, comma);
    }
    ++*found;  // the name, which may be empty
    *page = AM_MidiAssignPage{};
    std::memcpy(page->name, rest.data(), std::min(rest.size(), sizeof(page->name) - 1));
    page->id = static_cast<uint8_t>(values[0]);
    page->left = static_cast<uint8_t>(values[1]);
    page->right = static_cast<uint8_t>(values[2]);
    page->up = static_cast<uint8_t>(values[3]);
    page->down = static_cast<uint8_t>(values[4]);
    return true;
}

// Returns true with parameterId -1 for a line that deliberately has no parameter, and false for a
// line that cannot be read or names a module or parameter the provider does not know. The entry is
// written only when true is returned.
bool MidiAssignMap::parseAssignLine(const char* line, AM_MidiAssign* entry, AM_IParameterProvider* provider,
                                    AM_ReadLog* readLog) {
    if (line == nullptr)
        return false;
    AM_ReadLog own;
    AM_ReadLog& log = readLog != nullptr ? *readLog : own;
    int32_t channel = 0, controller = 0, page = 0;
    char target[kMaxLine + 1] = {}, modeText[kMaxLine + 1] = {}, typeText[kMaxLine + 1] = {},
                            flagText[kMaxLine + 1] = {};
    const int found = AM_STD::SScanf(line, kAssignLineFormat, &channel, &controller, target, modeText,
                                     &page, typeText, flagText);
    if (found < 7 || entry == nullptr) {
        const std::string trimmed = AM_STD::trimString(line, true);
        if (!trimmed.empty() && trimmed.rfind("//", 0) != 0)
            log.log("Error: was not able to parse line: '%s'", line);
        return false;
    }
    // Bytes of the map: a number beyond them would wrap into another channel, controller or page.
    if (channel < 0 || channel > 16 || controller < 0 || controller > 255 || page < 0 || page > 255) {
        log.log("Error: MIDI assignment line '%s' has a channel (0-16), controller or page (0-255) outside its range, ignored", line);
        return false;
    }

    int32_t parameterId = -1;
    const auto first = static_cast<unsigned char>(target[0]);
    // The colon must be among the first 8 characters. "none" has no colon and so ends up in the
    // branch without a parameter, as do controllers 128 to 255, which pass the range check above.
    const char* colon = static_cast<const char*>(std::memchr(target, ':', strnlen(target, 8)));
    if (first <= ' ' || first == 0x7f) {
        log.log("Param starts non-ascii '%s'", target);
    } else if (controller > 127 || colon == nullptr) {
        // no parameter: kept as a "none" entry
    } else {
        const std::string moduleName(target, static_cast<size_t>(colon - target));
        std::string parameterName(colon + 1);
        // A blank among the first 8 characters ends the name, so "Tune x" becomes "Tune". A blank
        // further on remains part of the name.
        const size_t blank = parameterName.find(' ');
        if (blank != std::string::npos && blank < 8)
            parameterName.resize(blank);
        if (provider == nullptr)
            return false;
        const AM_ModuleEntry* module = provider->findModule(moduleName.c_str());
        if (module == nullptr || module->objectIndex < 0)
            return false;
        const int32_t all = provider->getNumAllParameters();
        // Takes the first parameter that belongs to the module and matches by name, including its
        // alternative names if it has any. The loop ends as soon as an id of 0 or more is found.
        for (int32_t i = 0; i < all && parameterId < 0; ++i) {
            const ParamInfo* info = provider->getParamInfo(i, false);
            if (info != nullptr && info->ownerIndex == module->objectIndex && info->matchesName(parameterName.c_str()))
                parameterId = info->ParamID;
        }
        if (parameterId < 0)
            return false;
    }

    *entry = AM_MidiAssign{};
    entry->parameterId = parameterId;
    entry->channel = static_cast<uint8_t>(channel);
    entry->controller = static_cast<uint8_t>(controller);
    entry->page = static_cast<uint8_t>(page);
    // An unknown name does not reject the line: indexOf returns -1, which becomes 0, the first
    // name of the table. The mode below is treated the same way.
    entry->type = static_cast<uint8_t>(std::max(0, indexOf(kTypeNames, typeText)));
    // Every mode the writer writes is read back, page modes included.
    entry->mode = static_cast<uint8_t>(std::max(0, indexOf(kModeNames, modeText)));
    entry->pageOnly = std::strcmp(flagText, "Yes") == 0 ? 1 : 0;
    entry->fromText = 1;
    entry->reserved2 = 1;
    return true;
}

std::string MidiAssignMap::writeAssignLine(const AM_MidiAssign& entry, AM_IParameterProvider* provider) {
    // A mode or type beyond its table is written as the table's first name, so the index cannot
    // run past the end.
    const std::string_view mode = entry.mode < kModeNames.size() ? kModeNames[entry.mode] : kModeNames[0];
    const std::string_view type = entry.type < kTypeNames.size() ? kTypeNames[entry.type] : kTypeNames[0];
    const char* flag = entry.pageOnly != 0 ? "Yes" : "No";
    const ParamInfo* info = nullptr;
    const AM_ModuleEntry* module = nullptr;
    if (entry.parameterId >= 0 && provider != nullptr) {
        // The stored id is used as an internal index here, while parseAssignLine stores the
        // ParamID of the descriptor it found. An entry survives writing and reading only if the
        // two numbers agree.
        info = provider->getParamInfo(entry.parameterId, false);
        if (info != nullptr)
            module = provider->getModule(info->ownerIndex);
    }
    // An entry whose parameter or module cannot be found is written as a "none" line: it would
    // not read back under a made-up name.
    if (info == nullptr || module == nullptr)
        return AM_STD::formatString("%d:%d=none, %s, %d, %s, %s //no parameter\n", entry.channel, entry.controller,
                                    mode, entry.page, type, flag);
    const std::string_view moduleShort = firstName(module->shortName, sizeof(module->shortName));
    const std::string_view moduleLong = firstName(module->longName, sizeof(module->longName));
    return AM_STD::formatString("%d:%d=%s:%s, %s, %d, %s, %s //%s:%s\n", entry.channel, entry.controller, moduleShort,
                                info->shortNameText(), mode, entry.page, type, flag, moduleLong,
                                info->longNameText());
}

bool MidiAssignMap::writeFile(const fs::path& path, AM_IParameterProvider* provider) {
    // Held until the end, so no other map can change the file between the comparison with its
    // present text and the replacement.
    std::lock_guard<std::mutex> file(fileLock());
    // A copy taken under the map's lock, so that MIDI learn on another thread cannot tear the file.
    std::string headerText;
    std::vector<AM_MidiAssign> entries;
    std::vector<AM_MidiAssignPage> pages;
    {
        std::lock_guard<EditLock> guard(lock_);
        buildHeader();
        headerText.assign(header_, static_cast<size_t>(headerLength_));
        entries.assign(entries_, entries_ + count_);
        pages.assign(pages_, pages_ + pageCount_);
    }
    std::string text = headerText;
    if (!pages.empty()) {
        AM_STD::logString("// writing PAGE Layout\n\n");
        for (const AM_MidiAssignPage& p : pages)
            text += AM_STD::formatString("Page%d:%s, %d, %d, %d, %d\n", p.id,
                                         firstName(p.name, sizeof(p.name)), p.left, p.right, p.up, p.down);
    }
    if (!entries.empty()) {
        AM_STD::logString("// writing Controller List\n\n");
        for (const AM_MidiAssign& e : entries)
            text += writeAssignLine(e, provider);
    }
    // This also leaves the revision counter alone, so nobody reloads a file that is still the
    // same.
    if (AM_STD::fileHolds(path, text))
        return true;  // unchanged: nothing is written
    AM_STD::logString("WRITING midiAssignFile");
    std::string error;
    if (!AM_STD::writeFileAtomically(path, text, &error)) {
        AM_STD::logString("Can't open midiAssignFile for writing");
        AM_STD::logFormat("MidiAssignMap::writeFile: '{}': {}", path.string(), error);
        return false;
    }
    std::lock_guard<std::mutex> revision(revisionLock());
    ++revisionCounter;
    return true;
}

// ---- editing ----

void MidiAssignMap::removeAtLocked(int32_t index) {
    // Closes the gap and keeps the order. With 5 entries and index 1, the 3 entries behind it move
    // down by one; for the last index nothing moves. The index must be in 0..count_-1 and the
    // caller must hold lock_.
    std::memmove(entries_ + index, entries_ + index + 1, sizeof(AM_MidiAssign) * static_cast<size_t>(count_ - index - 1));
    --count_;
    AM_MidiAssign& freed = entries_[count_];
    freed.channel = 0;
    freed.controller = 0;
    freed.reserved = 0;
    freed.parameterId = 0;
    freed.mode = 0;
    freed.page = 0;
    freed.type = 0;
}

void MidiAssignMap::removeAssignsOfParameter(int32_t parameterId) {
    std::lock_guard<EditLock> guard(lock_);
    // After a removal the next entry has moved to position i, so i stays. Otherwise the second of
    // two neighbouring matches would be skipped. An id of -1 removes the entries without a
    // parameter.
    for (int32_t i = 0; i < count_;) {
        if (entries_[i].parameterId == parameterId)
            removeAtLocked(i);
        else
            ++i;
    }
}

void MidiAssignMap::removeAllAssigns() {
    std::lock_guard<EditLock> guard(lock_);
    std::fill_n(entries_, count_, AM_MidiAssign{});
    count_ = 0;
}

// The caller must hold lock_. Unlike addAssign, this reports a full list only through its result
// and logs nothing.
bool MidiAssignMap::appendLocked(const AM_MidiAssign& entry) {
    if (count_ >= kMaxAssigns)
        return false;
    entries_[count_++] = entry;
    return true;
}

void MidiAssignMap::removeAssign(const AM_MidiAssign* entry) {
    std::lock_guard<EditLock> guard(lock_);
    // Identifies the entry by its address in this map's own array. A pointer to a copy, such as an
    // element of getAssigns(), is ignored. After a removal, a pointer kept from before refers to
    // the entry that moved into its place.
    if (entry >= entries_ && entry < entries_ + count_)
        removeAtLocked(static_cast<int32_t>(entry - entries_));
}

bool MidiAssignMap::addAssign(const AM_MidiAssign& entry) {
    std::lock_guard<EditLock> guard(lock_);
    if (count_ >= kMaxAssigns) {
        AM_STD::logString("error: too many midi assigns. cannot set any more!");
        return false;
    }
    // No search for an equal entry is made, so the same controller or parameter can appear more
    // than once.
    entries_[count_++] = entry;
    return true;
}

bool MidiAssignMap::replaceAssign(int32_t index, const AM_MidiAssign& entry) {
    std::lock_guard<EditLock> guard(lock_);
    if (index < 0 || index >= count_)
        return false;
    // Copies the assignment itself and leaves the slot's remaining fields, fromText among them, as
    // they were.
    AM_MidiAssign& slot = entries_[index];
    slot.channel = entry.channel;
    slot.controller = entry.controller;
    slot.parameterId = entry.parameterId;
    slot.mode = entry.mode;
    slot.page = entry.page;
    slot.type = entry.type;
    slot.pageOnly = entry.pageOnly;
    return true;
}

bool MidiAssignMap::removeAssignAt(int32_t index) {
    std::lock_guard<EditLock> guard(lock_);
    // Checked under the lock because the list may have become shorter since the caller read the
    // count or a copy of it.
    if (index < 0 || index >= count_)
        return false;
    removeAtLocked(index);
    return true;
}

int32_t MidiAssignMap::getCount() {
    std::lock_guard<EditLock> guard(lock_);
    return count_;
}

int32_t MidiAssignMap::getPageCount() {
    std::lock_guard<EditLock> guard(lock_);
    return pageCount_;
}

std::vector<AM_MidiAssign> MidiAssignMap::getAssigns() {
    std::lock_guard<EditLock> guard(lock_);
    // Returns a copy, so the caller can go through it without the lock. Its positions match the
    // indices of replaceAssign and removeAssignAt until the next removal or reload.
    return {entries_, entries_ + count_};
}

std::vector<AM_MidiAssignPage> MidiAssignMap::getPages() {
    std::lock_guard<EditLock> guard(lock_);
    return {pages_, pages_ + pageCount_};
}

void MidiAssignMap::setPages(std::span<const AM_MidiAssignPage> pages) {
    std::lock_guard<EditLock> guard(lock_);
    // Pages beyond kMaxPages are dropped, and an empty span clears the layout.
    pageCount_ = static_cast<int32_t>(std::min<size_t>(pages.size(), kMaxPages));
    std::copy_n(pages.begin(), pageCount_, pages_);
}

std::optional<fs::path> getMidiAssignPath(const std::string& makerName, const std::string& productName,
                                          const std::string& folderProductName) {
    const SPath folder =
        SFindDirectory(kDirSupport, kDomainUser, makerName, productName, folderProductName, kCreateIfMissing);
    if (!folder)
        return std::nullopt;
    // The file is named after folderProductName; productName serves only to find the folder.
    // u8path takes the formatted name as UTF-8, so names with other than ASCII letters work on
    // platforms whose native path encoding differs.
    return *folder / fs::u8path(AM_STD::formatString("com.%s.%s.midiassign.txt", makerName, folderProductName));
}
