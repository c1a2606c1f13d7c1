#pragma once
// Which MIDI controller drives which parameter, on which channel and page, with which encoder
// type and interaction mode; and the product's assignment file "com.<maker>.<folder
// product>.midiassign.txt" in the Support folder that keeps the map across sessions.
//
// Threads: every reader and writer of entries and pages other than the MIDI input takes the map's
// edit lock (the editor's edits, the file reader, the removals); readFile and writeFile are also
// serialised by one process-wide file lock, so two plug-in instances never read and write the
// file at once. The MIDI input, on the audio thread, never waits and calls no lock: it claims
// the map with one compare-and-swap (MidiUse) and lets the message pass when an edit holds it;
// an edit waits for a claim under way, which lasts one message.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AM_Preferences.h"

class AM_ReadLog;
class AM_IParameterProvider;

// One assignment (20 bytes).
struct AM_MidiAssign {
    uint8_t channel = 0;      // 1-16; 0 matches any channel
    uint8_t controller = 0;   // 0-127; for Continuous14bit the MSB of the pair n / n + 32
    uint16_t reserved = 0;
    int32_t parameterId = -1; // -1: the entry names no parameter
    uint8_t mode = 0;         // index into kModeNames
    uint8_t page = 0;         // 0: every page
    uint8_t unused[2] = {};
    int32_t stepRemainder = 0;  // running remainder of relative encoder steps
    uint8_t type = 0;         // index into kTypeNames
    uint8_t fromText = 0;     // 1: made from an assignment text, 0: by MIDI learn
    uint8_t reserved2 = 0;
    uint8_t pageOnly = 0;     // 1: acts only while its page is selected
};
static_assert(sizeof(AM_MidiAssign) == 20);

// One controller page (29 bytes): the pages reached by going left, right, up and down from it.
struct AM_MidiAssignPage {
    char name[24] = {};
    uint8_t id = 0;
    uint8_t left = 0;
    uint8_t right = 0;
    uint8_t up = 0;
    uint8_t down = 0;
};
static_assert(sizeof(AM_MidiAssignPage) == 29);

using AM_MidiAssignName = std::array<char, 32>;

class MidiAssignMap : public AM_PreferencesView::Attachment {
public:
    static constexpr int32_t kEntrySlots = 1024;
    static constexpr int32_t kMaxAssigns = 1023;
    static constexpr int32_t kPageSlots = 128;
    static constexpr int32_t kMaxPages = 127;
    static constexpr int32_t kMaxLine = 127;

    static constexpr std::array<std::string_view, 15> kModeNames = {
        "none", "normal", "integer", "fine", "octaves", "semitone", "selected", "fineSelected",
        "page", "pageUpDown", "pageLeftRight", "pageLeft", "pageRight", "pageUp", "pageDown"};
    static constexpr std::array<std::string_view, 4> kTypeNames = {"Encoder127", "Encoder64", "Continuous7bit",
                                                                   "Continuous14bit"};
    // The editor's choices: channels "1" to "16"; controllers "1" to "127", then "00+32" to "31+63".
    static std::span<const AM_MidiAssignName> channelNames();
    static std::span<const AM_MidiAssignName> controllerChoices();

    MidiAssignMap();
    ~MidiAssignMap() override;
    MidiAssignMap(const MidiAssignMap&) = delete;
    MidiAssignMap& operator=(const MidiAssignMap&) = delete;

    // The map that lives with the editor's preferences, made empty on first use.
    static MidiAssignMap& of(AM_PreferencesView& view);

    // Reads the file into the map; false (and the map unchanged) when it is missing, empty or
    // not an assignment text. A refused file is kept beside it as "<name>.rejected", so that
    // the next write of the map does not take the user's text with it.
    bool readFile(const std::filesystem::path& path, AM_IParameterProvider* provider);
    // Parses a whole assignment text into the map (entries from slot 0; pages only when the text
    // has page lines). Lines that do not parse are logged and skipped. False, with a log line
    // and the map unchanged, when the text holds binary bytes or only lines that do not parse.
    bool readText(std::string_view text, AM_IParameterProvider* provider);
    // Replaces the file with the map's header, pages and entries. False when it cannot be written.
    bool writeFile(const std::filesystem::path& path, AM_IParameterProvider* provider);

    // One assignment line; true when it yields an entry (filled into `entry`).
    static bool parseAssignLine(const char* line, AM_MidiAssign* entry, AM_IParameterProvider* provider,
                                AM_ReadLog* readLog = nullptr);
    // A page line "Page%d:%s, %d, %d, %d, %d": the name is everything before the last four
    // numbers, so a name holding ", " reads back as written. False (with the number of values
    // found) when the line gives fewer or a number outside 0-255.
    static bool parsePageLine(const char* line, AM_MidiAssignPage* page, int32_t* found);
    // An entry as its file line, with the line feed.
    static std::string writeAssignLine(const AM_MidiAssign& entry, AM_IParameterProvider* provider);

    void removeAssignsOfParameter(int32_t parameterId);
    // Every assignment goes; the pages stay.
    void removeAllAssigns();
    // Removes the entry at that address (an element of this map); other addresses are ignored.
    void removeAssign(const AM_MidiAssign* entry);

    // Editing under the map's lock, for MIDI learn and the editor's messages.
    // Appends unless the map holds 1023 assignments ("error: too many midi assigns...").
    bool addAssign(const AM_MidiAssign& entry);
    // Replaces the entry at the index; false when the index is not below the count.
    bool replaceAssign(int32_t index, const AM_MidiAssign& entry);
    bool removeAssignAt(int32_t index);

    int32_t getCount();
    int32_t getPageCount();
    std::vector<AM_MidiAssign> getAssigns();
    std::vector<AM_MidiAssignPage> getPages();
    // Replaces the pages (at most 127 are kept).
    void setPages(std::span<const AM_MidiAssignPage> pages);

    // Edits among themselves take the mutex, then the claim, waiting for a MIDI message under
    // way; a BasicLockable for std::lock_guard.
    class EditLock {
    public:
        explicit EditLock(MidiAssignMap& map) : map_(map) {}
        void lock();
        void unlock();

    private:
        MidiAssignMap& map_;
        std::mutex mutex_;
    };
    // Held by every edit; for callers that make several edits as one.
    EditLock& editLock() { return lock_; }

    // The MIDI input's claim on the map for one message: false when an edit holds the map (or
    // another thread delivers MIDI at this instant).
    class MidiUse {
    public:
        explicit MidiUse(MidiAssignMap& map) : map_(map) {
            int32_t expected = kFree;
            claimed_ = map.claim_.compare_exchange_strong(expected, kMidi, std::memory_order_acquire);
        }
        ~MidiUse() {
            if (claimed_)
                map_.claim_.store(kFree, std::memory_order_release);
        }
        MidiUse(const MidiUse&) = delete;
        MidiUse& operator=(const MidiUse&) = delete;
        explicit operator bool() const { return claimed_; }

    private:
        MidiAssignMap& map_;
        bool claimed_;
    };

    // For the MIDI input while it holds a MidiUse: the assignments and pages in place, and an
    // append that allocates nothing.
    std::span<AM_MidiAssign> entriesLocked() { return {entries_, static_cast<size_t>(count_)}; }
    std::span<const AM_MidiAssignPage> pagesLocked() const { return {pages_, static_cast<size_t>(pageCount_)}; }
    bool appendLocked(const AM_MidiAssign& entry);

    // The file header, "// Global MidiCC Map" followed by three line feeds.
    std::string_view header();

    // The process-wide count of written assignment files, read under its own lock.
    static int32_t changeCounter();

private:
    void buildHeader();
    void removeAtLocked(int32_t index);

    static constexpr int32_t kFree = 0, kMidi = 1, kEdit = 2;

    std::atomic<int32_t> claim_{kFree};
    EditLock lock_{*this};
    AM_MidiAssign* entries_ = nullptr;
    int32_t count_ = 0;
    AM_MidiAssignPage* pages_ = nullptr;
    int32_t pageCount_ = 0;
    char header_[128] = {};
    int32_t headerLength_ = 0;
    int32_t flag_ = 0;
};

// The assignment file's full path, or nothing when the Support folder cannot be resolved.
std::optional<std::filesystem::path> getMidiAssignPath(const std::string& makerName, const std::string& productName,
                                                       const std::string& folderProductName);
