// State text, the two-step state cache, preset names, start-up preferences and the MIDI bank
// cache of the audio manager.
#include "engine/manager/AM_StateInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_InstanceRecs.h"
#include "engine/manager/AM_MidiPrograms.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_CustomParamTable.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"
#include "foundation/AM_StringHelpers.h"

namespace fs = std::filesystem;

namespace {

// Guards the first creation of an engine's store (the state calls of a host may come from more
// than one thread).
std::mutex& storeCreationLock() {
    // A function-local static is built on first use, and the language makes that safe between
    // threads.
    static std::mutex m;
    return m;
}

AM_ProductNames namesOf(const ProcessDescription& d) { return {d.makerName, d.productName, d.folderName}; }

// An engine with this folder name counts as having no product of its own; loadPreferences and
// writeMidiBankCache then return at once.
bool hasProductIdentity(const ProcessDescription& d) { return std::strcmp(d.folderName, "AM_Plugin") != 0; }

// A text parameter of PCore: its cell and capacity, or null when the engine has none.
char* fixedText(AM_ParaMan* paraMan, int32_t fixed, int32_t* capacity) {
    // fixed is an offset from the first fixed index, not a parameter index. The parameter's
    // maxValue serves as the capacity in bytes, so a value below 1 leaves no room even for the
    // terminator and counts as no cell.
    if (paraMan == nullptr)
        return nullptr;
    const ParamInfo* info = paraMan->paramInfo(paraMan->getFirstFixedIndex() + fixed);
    if (info == nullptr || info->maxValue < 1.0f)
        return nullptr;
    auto* cell = static_cast<char*>(paraMan->getValuePointer(paraMan->getFirstFixedIndex() + fixed));
    if (cell == nullptr)
        return nullptr;
    *capacity = static_cast<int32_t>(info->maxValue);
    return cell;
}

std::string stripPresetExtension(std::string text) {
    // stripExtension works in place on a C string, hence the terminated copy. The result ends at
    // the first null byte.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    AM_STD::stripExtension(buffer.data(), AM_MidiPrograms::kPresetExtensions);
    return std::string(buffer.data());
}

// Cuts to at most n bytes without splitting a UTF-8 sequence.
std::string cutUtf8(std::string text, size_t n) {
    if (text.size() <= n)
        return text;
    // text[n] is the first byte to be dropped. If it is a continuation byte the cut would fall
    // inside a character, so it moves back to the lead byte. "aé" is 61 C3 A9: with n = 2 the loop
    // steps to 1 and leaves "a".
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
    return text;
}

}  // namespace

AM_StateStore::~AM_StateStore() {
    // The cache is raw memory from AM_ALLOC in prepareStateInfo, so it goes back through AM_FREE.
    if (cache != nullptr)
        AM_FREE(cache);
}

AM_PresetAdapter* AM_StateTextHooks::findAdoptedObject(const char* productName) {
    // An adopted object that is not a preset adapter answers null, just like a missing one.
    return dynamic_cast<AM_PresetAdapter*>(audioMan_.findAdoptedObject(productName));
}
void AM_StateTextHooks::setOption(int32_t option, int32_t value) { audioMan_.setOption(option, value); }
int32_t AM_StateTextHooks::getOption(int32_t option) { return audioMan_.getOption(option); }
std::string AM_StateTextHooks::autoTagFeatures() {
    AM_PreferencesAudio* preferences = audioMan_.getPreferencesAudio();
    // Missing preferences and an unknown option both end in "off".
    const AudioPrefEnum* option = preferences != nullptr ? preferences->findOption("Auto Tag Features") : nullptr;
    return option != nullptr ? option->getName() : std::string("off");
}
uint32_t AM_StateTextHooks::getPluginId() { return static_cast<uint32_t>(audioMan_.getPlugInID()); }

// ---- the store ----

AM_StateStore& AM_AudioMan::stateStore() {
    // The lock covers only the creation. The reference stays good after it, since the store
    // belongs to this engine.
    std::lock_guard<std::mutex> guard(storeCreationLock());
    if (!stateStore_)
        stateStore_ = std::make_shared<AM_StateStore>(*this);
    return *stateStore_;
}

AM_PresetText* AM_AudioMan::getPresetText() {
    // Must come before the guard below: stateStore takes the same non-recursive mutex and would
    // deadlock if called while it is held.
    AM_StateStore& store = stateStore();
    std::lock_guard<std::mutex> guard(storeCreationLock());
    if (!store.text && paraMan != nullptr)
        if (auto* services = dynamic_cast<AM_ParaManServices*>(this)) {
            // The text object gets a plain pointer to the script engine, so that one is created
            // first and the store owns both. An engine that does not implement the services
            // interface gets neither, and the method answers null.
            store.scripts = std::make_unique<AM_PresetScriptEngine>(*paraMan, *services);
            store.text = std::make_unique<AM_PresetText>(*paraMan, *services, &store.hooks);
            store.text->setScriptHost(store.scripts.get());
        }
    return store.text.get();
}

// ---- state text ----

const char* AM_AudioMan::getStateInfo(int32_t* size, int32_t /*flag*/, const char* extraText) {
    // This only reports; the state is written all the same.
    if (rendering.load())
        AM_STD::logString("ALERT getStateInfo INTERRUPTS RENDER");
    // A load or a program change on another thread writes the values meanwhile: the state is
    // written before or after it, never from a mix.
    std::lock_guard<std::recursive_mutex> serial(stateLoadLock_);
    // The text lies in the writer's own buffer and lasts until the next request, so whoever needs
    // it longer must copy it. On failure the answer is null and size becomes 0.
    int32_t written = 0;
    const char* text = nullptr;
    if (AM_PresetText* writer = getPresetText())
        text = writer->writeBinaryState(&written, extraText);
    else
        AM_STD::logString("getStateInfo: this engine has no parameter manager");
    if (size != nullptr)
        *size = text != nullptr ? written : 0;
    return text;
}

// First half of a two-step read: this takes a snapshot and answers its size, then fetchStateInfo
// hands out the bytes. cachePhase is 1 between the two and 0 otherwise; a call out of turn is
// logged but still served.
int32_t AM_AudioMan::prepareStateInfo(const char* extraText) {
    AM_StateStore& store = stateStore();
    if (store.cachePhase != 0)
        AM_STD::logString("stateInfoCachePhase not 0 during prepare");
    // A pointer that an earlier fetch handed out ends here, because the cache is freed before the
    // new snapshot.
    if (store.cache != nullptr)
        AM_FREE(store.cache);
    store.cache = nullptr;
    store.cacheSize = 0;
    int32_t size = 0;
    const char* text = getStateInfo(&size, 1, extraText);
    if (text != nullptr && size > 0) {
        // The extra byte holds a terminator, which cacheSize does not count.
        store.cache = static_cast<char*>(AM_ALLOC(static_cast<size_t>(size) + 1));
        std::memcpy(store.cache, text, static_cast<size_t>(size));
        store.cache[size] = 0;
        store.cacheSize = size;
    }
    // The phase moves on even when no text came; cacheSize is then 0 and the fetch answers null.
    store.cachePhase = 1;
    return store.cacheSize;
}

const char* AM_AudioMan::fetchStateInfo(int32_t* size) {
    AM_StateStore& store = stateStore();
    if (store.cachePhase != 1)
        AM_STD::logString("stateInfoCachePhase not 1 during fetch");
    // The store keeps ownership, and the memory stays until the next prepare or the end of the
    // store. A second fetch therefore logs the wrong phase but returns the same text.
    if (store.cache != nullptr && store.cacheSize > 0) {
        if (size != nullptr)
            *size = store.cacheSize;
        store.cachePhase = 0;
        return store.cache;
    }
    AM_STD::logString("stateInfoCache was empty during fetchStateInfo");
    if (size != nullptr)
        *size = 0;
    return nullptr;
}

bool AM_AudioMan::setStateInfo(const char* text, int32_t size, int32_t flag) {
    if (text == nullptr || size <= 0) {
        AM_STD::log("setStateInfo: no state to load (%d bytes)", text == nullptr ? 0 : size);
        return false;
    }
    // Checked before the copy is made, so an absurd size costs no allocation.
    if (size > AM_PresetText::kMaxTextSize) {
        AM_STD::log("setStateInfo: a state of %d bytes is larger than any preset can be", size);
        return false;
    }
    AM_PresetText* reader = getPresetText();
    if (reader == nullptr) {
        AM_STD::logString("setStateInfo: this engine has no parameter manager");
        return false;
    }
    // The same lock as in getStateInfo, so a save on another thread waits until the load is
    // complete. It is recursive: the loading thread may take it again.
    std::lock_guard<std::recursive_mutex> serial(stateLoadLock_);
    const StateWriteScope writing(stateWriters_);
    // The reader works on a copy with a terminator added, because the caller's text need not have
    // one.
    std::vector<char> copy(static_cast<size_t>(size) + 1);
    std::memcpy(copy.data(), text, static_cast<size_t>(size));
    copy[static_cast<size_t>(size)] = 0;
    // A state that will be refused does not even mute the output.
    if (!reader->checkSetting(copy.data(), size, flag))
        return false;
    // Every begin needs its end, or the load flag stays set and the render keeps away; hence no
    // return between the two.
    beginLoadDepth(true);
    const bool read = reader->readSetting(copy.data(), size, flag);
    endLoadDepth();
    return read;
}

void AM_AudioMan::beginLoadDepth(bool logInterrupt) {
    // fetch_add answers the depth before this call, so anything above 0 means a load is already
    // open. flushPostedChanges passes false, as its use of the bracket is no load worth reporting.
    if (stateLoadDepth.fetch_add(1) > 0 && logInterrupt)
        AM_STD::logString("ALERT: setStateInfo interrupts setStateInfo");
    // Sets the load flag (the render mutes and keeps away from the tree) and waits for a block
    // already under way; the render fades back in after the load.
    beginStateLoad();
    // The tree is the load's now: what other threads posted before it is applied first, so that
    // the load has the last word.
    takePostedChanges();
}

void AM_AudioMan::endLoadDepth() {
    // Only the outermost end releases the render. With two nested loads fetch_sub answers 2 for
    // the inner one, which does nothing, and 1 for the outer one, which ends the load.
    if (stateLoadDepth.fetch_sub(1) == 1)
        endStateLoad();
}

// Writes the engine's present state and reads it straight back, so a new engine passes through the
// same load path as a state from the host.
void AM_AudioMan::initPluginState() {
    int32_t size = 0;
    const char* text = getStateInfo(&size, 0, nullptr);
    if (text != nullptr && size > 0) {
        // The writer's buffer is rewritten by the next request: load from a copy.
        const std::string state(text, static_cast<size_t>(size));
        setStateInfo(state.data(), size, 1);
    }
}

void AM_AudioMan::importStateInfo() { AM_STD::logString("Call to deprecated method AM_AudioMan::importStateInfo()"); }

// ---- preset names ----

void AM_AudioMan::getPresetName(char* buffer, int32_t size) {
    // The name is a text a load or a program change rewrites.
    std::lock_guard<std::recursive_mutex> serial(stateLoadLock_);
    int32_t capacity = 0;
    // Without the cell, or with no room in the buffer, the caller's buffer is left untouched.
    const char* file = fixedText(paraMan, AM_ParaMan::kPFile, &capacity);
    if (file == nullptr || buffer == nullptr || size <= 0)
        return;
    // strnlen stops at the capacity in case the cell has no terminator. The extension goes before
    // the cut, so it takes no room from the name.
    std::string name = stripPresetExtension(std::string(file, strnlen(file, static_cast<size_t>(capacity))));
    name = cutUtf8(std::move(name), static_cast<size_t>(size - 1));
    // An empty name, one starting with "..", and a dot followed by at most one character are
    // replaced: ".a" becomes "initialize", ".ab" stays.
    if (name.empty() || name.rfind("..", 0) == 0 || (name[0] == '.' && name.size() < 3))
        name = cutUtf8("initialize", static_cast<size_t>(size - 1));
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = 0;
}

void AM_AudioMan::setPresetName(const char* text) {
    int32_t capacity = 0;
    // fixedText is called here for the capacity and to learn whether the cell exists; the text
    // itself is written through the parameter manager below.
    if (text == nullptr || fixedText(paraMan, AM_ParaMan::kPFile, &capacity) == nullptr)
        return;
    std::string name = stripPresetExtension(cutUtf8(std::string(text, strnlen(text, 255)), 255));
    // A name longer than the parameter holds is cut, not refused.
    name = cutUtf8(std::move(name), static_cast<size_t>(capacity - 1));
    // A zeroed block of the full capacity ends the name and also overwrites the rest of a longer
    // earlier one.
    std::vector<char> cell(static_cast<size_t>(capacity), 0);
    std::memcpy(cell.data(), name.data(), name.size());
    paraMan->setParameterValueComplex(paraMan->getFirstFixedIndex() + AM_ParaMan::kPFile, cell.data(), capacity);
}

void AM_AudioMan::getPresetFolder(char* buffer, int32_t size) {
    int32_t capacity = 0;
    const char* folder = fixedText(paraMan, AM_ParaMan::kPFold, &capacity);
    if (folder == nullptr || buffer == nullptr || size <= 0)
        return;
    // The shorter of the folder text and the buffer decides, less one byte for the terminator: a
    // folder of 20 bytes in a buffer of 8 gives 7 bytes and a null.
    const size_t n = std::min(strnlen(folder, static_cast<size_t>(capacity)), static_cast<size_t>(size - 1));
    std::memcpy(buffer, folder, n);
    buffer[n] = 0;
}

// ---- start-up ----

void AM_AudioMan::loadPreferences() {
    if (!hasProductIdentity(processDescription))
        return;
    AM_STD::log("loadPreferences() - %s", processDescription.folderName);
    const AM_ProductNames names = namesOf(processDescription);
    AM_InstanceRecs* record = AM_InstanceRecs::find(plugInId);
    AM_PreferencesAudio* preferences = getPreferencesAudio();

    // MIDI programs, parameter table and assignments are set up while this is the sole instance of
    // its plug-in id. Later instances pick up the table from the shared record below.
    if (AM_InstanceRecs::instanceCountOf(plugInId) == 1) {
        createMidiPrograms();
        if (record != nullptr && paraMan != nullptr) {
            bool missing = false;
            {
                std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
                // The lock is held just to look, not while the table is built. That is why the
                // record is tested again before storing: if another thread was faster, its table
                // stays and this one is dropped.
                missing = !record->paramTable;
            }
            auto* services = dynamic_cast<AM_ParaManServices*>(this);
            if (missing && services != nullptr) {
                auto table = std::make_shared<AM_CustomParamTable>(*paraMan);
                table->createCrossReference(*services, *paraMan);
                std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
                if (!record->paramTable)
                    record->paramTable = std::move(table);
            }
        }
        const auto assignPath = getMidiAssignPath(names.maker, names.product, names.folderProduct);
        AM_STD::log("getMidiAssignPath(): '%s'", assignPath ? assignPath->string().c_str() : "");
        // Runs before the state steps below; without a path or preferences no assignments are
        // read.
        if (assignPath && preferences != nullptr)
            preferences->getMidiAssignMap().readFile(*assignPath, this);
    }

    if (preferences != nullptr)
        for (const AudioPrefEnum* option : preferences->installedOptions())
            if (option != nullptr)
                setPreference(option->getKey(), option->getName().c_str());

    std::shared_ptr<AM_CustomParamTable> table;
    if (record != nullptr) {
        std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
        // Copying the shared pointer under the lock keeps the table alive for the use after the
        // lock is released.
        table = record->paramTable;
    }
    if (table && paraMan != nullptr)
        paraMan->getInternalIDFromPublished(*table);
    else
        AM_STD::logString("NO CParamTable in INSTANCE REC");
    // The store shares ownership, so this engine's table survives even if the record lets go of
    // it. The move empties the local pointer, so this has to follow the use above.
    stateStore().paramTable = std::move(table);

    // Comes before the default preset, so that the user's default.h2p, if there is one, has the
    // last word.
    initPluginState();

    if (const SPath presets = SFindDirectory(kDirPresets, kDomainUser, names.maker, names.product,
                                        names.folderProduct, kOnlyIfExisting)) {
        // With an error code the check answers false for a missing or unreadable file instead of
        // throwing.
        std::error_code ec;
        const fs::path file = *presets / "default.h2p";
        if (fs::is_regular_file(file, ec))
            loadPreset(file.string().c_str());
    }

    int32_t capacity = 0;
    // Done last, so that a folder text left by the loads above does not remain; the whole cell is
    // cleared, not just its first byte.
    if (char* folder = fixedText(paraMan, AM_ParaMan::kPFold, &capacity))
        std::memset(folder, 0, static_cast<size_t>(capacity));
}

// Despite its name this first writes the MIDI assignments and sends the preferences' update
// message. Neither depends on the bank folder, whose checks come afterwards and can end the method
// early.
void AM_AudioMan::writeMidiBankCache() {
    if (!hasProductIdentity(processDescription))
        return;
    const AM_ProductNames names = namesOf(processDescription);
    if (AM_PreferencesAudio* preferences = getPreferencesAudio()) {
        if (const auto assignPath = getMidiAssignPath(names.maker, names.product, names.folderProduct))
            preferences->getMidiAssignMap().writeFile(*assignPath, this);
        preferences->sendUpdateMessage(interCom);
    }
    const SPath folder = SFindDirectory(kDirMidiPrograms, kDomainUser, names.maker, names.product,
                                        names.folderProduct, kOnlyIfExisting);
    std::error_code ec;
    // A folder the user cannot write (a system-wide install) keeps the cache it ships.
    if (!folder || !fs::is_directory(*folder, ec) || ::access(folder->c_str(), W_OK) != 0)
        return;
    // The entries are copied under the lock so that building the text and the disk access run
    // without it. With no record the list is empty and the cache text is built from that.
    std::vector<fs::path> entries;
    if (AM_InstanceRecs* record = AM_InstanceRecs::find(plugInId)) {
        std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
        entries = record->bankEntries;
    }
    const std::string text = AM_MidiPrograms::bankCacheText(entries);
    // An unchanged cache is not written again, so the file is touched only when its content would
    // differ.
    if (AM_STD::fileHolds(*folder / "Midi.Bank.Cache.txt", text))
        return;
    AM_STD::logString("WRITING midiBankCache");
    std::string error;
    // A failed write is logged and otherwise ignored; the caller learns nothing of it.
    if (!AM_STD::writeFileAtomically(*folder / "Midi.Bank.Cache.txt", text, &error))
        AM_STD::log("Can't open midiBankCacheFile for writing (%s)", error.c_str());
}
