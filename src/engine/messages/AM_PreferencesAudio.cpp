/*
 * Holds the audio preferences of each product, and changes them from loaded settings and from
 * channel messages. Every option has a fixed list of value objects, and an AM_PreferencesAudio
 * stores one pointer per installed option to the value in force. Loading goes through
 * AudioPreferenceExtractor and a message through handleAudioManagerMessage, and both end in
 * installValue. receiveCom handles the MIDI assignments instead: it changes the map, writes the
 * file and then tells the listeners. Objects come from findOrCreate, which shares one per product,
 * and end with destroy.
 */
#include "engine/messages/AM_PreferencesAudio.h"

#include <cstdlib>
#include <cstring>

#include "engine/messages/AM_InterComObject.h"
#include "engine/params/AM_IParameterProvider.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/AM_MidiCCNames.h"
#include "foundation/AM_Format.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ObjectHost.h"

// ---- smart enumerations ----

const std::vector<const SmartEnum*>& SmartEnum::getValues() const {
    // Registration waits for the first use and runs once, even when several threads ask together;
    // later calls only read the finished list.
    std::call_once(registered_, [this] { registerValues(); });
    return values_;
}

const SmartEnum* SmartEnum::findValue(const char* name) const {
    if (name == nullptr)
        return nullptr;
    for (const SmartEnum* value : getValues())
        if (value->getName() == name)
            return value;
    return nullptr;
}

namespace {

// The list owns the value objects. Since each list is a static of its option class, plain pointers
// to the values can be stored and compared without any ownership.
template <typename Option>
std::vector<std::unique_ptr<const Option>> makeValues(std::initializer_list<std::pair<const char*, int32_t>> list) {
    std::vector<std::unique_ptr<const Option>> values;
    for (const auto& [name, value] : list)
        values.push_back(std::make_unique<const Option>(name, value));
    return values;
}

// "None" = 0, then every controller by its name and number. The preference menu offers the
// same spelling, so that a choice made there is found here.
template <typename Option>
std::vector<std::unique_ptr<const Option>> controllerValues() {
    std::vector<std::unique_ptr<const Option>> values;
    // "None" takes position 0, so the table's entry n ends up at position n + 1; the constructor's
    // defaults depend on this.
    values.push_back(std::make_unique<const Option>("None", 0));
    std::span<const AM_MidiCCName> table;
    getMidiCCNames(&table);
    for (const AM_MidiCCName& cc : table)
        values.push_back(std::make_unique<const Option>(cc.name, cc.number));
    return values;
}

}  // namespace

// The list is a static inside the function, so it is built on the first call, under the language's
// guarantee that only one thread does so.
#define AM_AUDIO_PREF_VALUES(ClassName, ...)                                              \
    const std::vector<std::unique_ptr<const ClassName>>& ClassName::values() {           \
        static const auto list = __VA_ARGS__;                                             \
        return list;                                                                      \
    }

// The texts are what a setting has to name, and the number beside each is the value given to its
// object. Most lists count from 0, but the thread counts carry their own number, "2" with 2 up to
// "8" with 8.
AM_AUDIO_PREF_VALUES(MidiControlSmoothing, makeValues<MidiControlSmoothing>({{"OFF", 0}, {"LIGHT", 1}, {"SMOOTH", 2}}))
AM_AUDIO_PREF_VALUES(BaseLatency, makeValues<BaseLatency>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(ControlADefaultCC, controllerValues<ControlADefaultCC>())
AM_AUDIO_PREF_VALUES(ControlBDefaultCC, controllerValues<ControlBDefaultCC>())
AM_AUDIO_PREF_VALUES(RT_LatencyCompensation, makeValues<RT_LatencyCompensation>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(XY_AutoSetup, makeValues<XY_AutoSetup>({{"never", 0}, {"on load", 1}, {"if empty", 2}}))
AM_AUDIO_PREF_VALUES(NKS_AutoMap, makeValues<NKS_AutoMap>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(NKS_ColourFit, makeValues<NKS_ColourFit>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(AutoTag_Features, makeValues<AutoTag_Features>({{"never", 0}, {"on load", 1}, {"if empty", 2}}))
AM_AUDIO_PREF_VALUES(Sequencer_AutoRootNote, makeValues<Sequencer_AutoRootNote>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(Multicore_NumberOfThreads,
                     makeValues<Multicore_NumberOfThreads>(
                         {{"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}))
AM_AUDIO_PREF_VALUES(HQ_On_By_Default, makeValues<HQ_On_By_Default>({{"NO", 0}, {"YES", 1}}))
AM_AUDIO_PREF_VALUES(Sleepy_On_By_Default, makeValues<Sleepy_On_By_Default>({{"NO", 0}, {"YES", 1}}))

#undef AM_AUDIO_PREF_VALUES

// ---- the per-product object ----

namespace {

// Counts the living objects for the log and instanceCount; it takes no part in deciding when one
// is deleted.
std::atomic<int32_t> liveInstances{0};

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}
// Plain pointers, one per product in use. A slot is filled by findOrCreate and emptied by destroy,
// both under tableLock.
std::array<AM_PreferencesAudio*, AM_PreferencesAudio::kMaxProducts>& table() {
    static std::array<AM_PreferencesAudio*, AM_PreferencesAudio::kMaxProducts> slots{};
    return slots;
}

// Cuts the text to N - 1 bytes, so the terminating NUL fits whatever its length.
template <size_t N>
void copyName(char (&target)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(target, text.data(), n);
    target[n] = 0;
}

std::once_flag controllerNamesInstalled;

}  // namespace

AM_PreferencesAudio::AM_PreferencesAudio(const AM_ProductNames& names, bool hasModulationSources,
                                         bool suppressLatencyCompensation) {
    copyName(maker_, names.maker);
    copyName(product_, names.product);
    copyName(folderProduct_, names.folderProduct);
    // Refers to the object's own copies, so the caller's names need not outlive the constructor.
    names_ = {maker_, product_, folderProduct_};
    // The preference menu's Control rows offer the same names as the options below.
    std::call_once(controllerNamesInstalled, [] {
        const std::vector<AM_MidiCCNameText> list = getMidiCCNameList();
        AM_PreferenceDefinitions::setControllerNames(list);
    });

    // Fixes the set of options this object knows: installValue later only swaps the value of an
    // option placed here and never adds one. A null value or a full array is skipped, so the slots
    // below installedCount_ are never null and findOption can use them unchecked.
    const auto install = [this](const AudioPrefEnum* value) {
        if (value != nullptr && installedCount_ < kMaxInstalled)
            installed_[static_cast<size_t>(installedCount_++)].store(value);
    };
    install(MidiControlSmoothing::value("LIGHT"));
    install(BaseLatency::value("YES"));
    if (hasModulationSources) {
        // Both defaults are picked by position, not by name or number. A change to the order of
        // the controller table would change them silently, and the table needs at least eleven
        // entries for position 11 to exist.
        install(ControlADefaultCC::values()[2].get());   // "CC 2 Breath"
        install(ControlBDefaultCC::values()[11].get());  // "CC 11 Expression"
    }
    // When compensation is suppressed the option is not installed at all, so a later request or
    // setting for it finds no match.
    if (!suppressLatencyCompensation)
        install(RT_LatencyCompensation::value("NO"));
    const int32_t number = ++liveInstances;
    AM_STD::log("new instance of  AM_PreferencesAudio created for %s # %d", folderProduct_, number);
}

AM_PreferencesAudio::~AM_PreferencesAudio() {
    midiAssignMap_.reset();
    const int32_t left = --liveInstances;
    AM_STD::log("AM_PreferencesAudio::~AM_PreferencesAudio(), instanceCount after destruction: %d", left);
}

int32_t AM_PreferencesAudio::instanceCount() { return liveInstances.load(); }

AM_PreferencesAudio* AM_PreferencesAudio::findOrCreate(const AM_ProductNames& names, bool hasModulationSources,
                                                       bool suppressLatencyCompensation) {
    // The lock covers the search and the creation together, so two threads asking for the same
    // product get the same object. It is held while the constructor runs, which therefore must not
    // call findOrCreate or destroy.
    std::lock_guard<std::mutex> guard(tableLock());
    // An object found here keeps the options it was created with; the two flags of this call have
    // no effect on it.
    for (AM_PreferencesAudio* p : table())
        if (p != nullptr && p->names_.maker == names.maker && p->names_.product == names.product &&
            p->names_.folderProduct == names.folderProduct)
            return p;
    for (AM_PreferencesAudio*& slot : table()) {
        if (slot == nullptr) {
            slot = new AM_PreferencesAudio(names, hasModulationSources, suppressLatencyCompensation);
            return slot;
        }
    }
    AM_STD::log("ERROR more than %d %s AM_PreferencesAudio instances!", kMaxProducts, names.folderProduct);
    // With every slot taken there is no object, so callers must expect null.
    return nullptr;
}

// Deletes at once, without asking who else received the same object from findOrCreate; the caller
// must know that nobody still uses it.
void AM_PreferencesAudio::destroy(AM_PreferencesAudio* preferences) {
    if (preferences == nullptr)
        return;
    {
        // Emptying the slot first means no other thread can find the object any more. The deletion
        // then runs outside the lock, so its destructor does not hold up other products.
        std::lock_guard<std::mutex> guard(tableLock());
        for (AM_PreferencesAudio*& slot : table())
            if (slot == preferences)
                slot = nullptr;
    }
    delete preferences;
    AM_STD::logString("AM_PreferencesAudio::destroy instance destroyed");
}

void AM_PreferencesAudio::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    // This is the number sendUpdateMessage broadcasts after a change to the assignment map. It
    // ends here and is not passed on to the base class.
    if (message == 191) {
        AM_STD::log("got the message! Host= %s", host_ != nullptr ? host_->getName() : "");
        return;
    }
    AM_Object::receiveMessage(sender, message, argument, out);
}

// The extractor writes straight into this object, so an option that the settings do not mention
// keeps its present value.
bool AM_PreferencesAudio::loadPreferences() {
    AudioPreferenceExtractor extractor(*this);
    return AM_Preferences::loadPreferences(names_, extractor);
}

const AudioPrefEnum* AM_PreferencesAudio::findOption(const char* key) const {
    if (key == nullptr)
        return nullptr;
    for (int32_t i = 0; i < installedCount_; ++i) {
        const AudioPrefEnum* value = installed_[static_cast<size_t>(i)].load();
        if (std::strcmp(value->getKey(), key) == 0)
            return value;
    }
    return nullptr;
}

// Returns the value now in force, or null when either the key or the value name is unknown; in
// both cases nothing changes. If the smoothing option holds "LIGHT" and "SMOOTH" is asked for, the
// "LIGHT" object finds its sibling and the slot then points to that.
const AudioPrefEnum* AM_PreferencesAudio::installValue(const char* key, const char* valueName) {
    if (key == nullptr)
        return nullptr;
    for (int32_t i = 0; i < installedCount_; ++i) {
        std::atomic<const AudioPrefEnum*>& slot = installed_[static_cast<size_t>(i)];
        const AudioPrefEnum* current = slot.load();
        if (std::strcmp(current->getKey(), key) != 0)
            continue;
        // The value objects of an option are found through any one of them.
        const AudioPrefEnum* next = current->findPrefValue(valueName);
        // The single atomic store lets a reader on another thread see either the old value or the
        // new one, never a mixture.
        if (next != nullptr)
            slot.store(next);
        return next;
    }
    return nullptr;
}

// A snapshot: the pointers stay usable, but a value installed afterwards does not show up in the
// returned list.
std::vector<const AudioPrefEnum*> AM_PreferencesAudio::installedOptions() const {
    std::vector<const AudioPrefEnum*> list;
    for (int32_t i = 0; i < installedCount_; ++i)
        list.push_back(installed_[static_cast<size_t>(i)].load());
    return list;
}

void AudioPreferenceExtractor::setPreference(const char*, const char* key, const char* value, int32_t, int32_t type,
                                             bool) {
    // Settings of other types are expected here and pass without a log entry.
    if (type != AM_PreferenceType::kAudio)
        return;
    // The separate key check is there for the log alone, since installValue answers null for an
    // unknown key and an unknown value alike. Nothing is sent to an option sink on this path,
    // unlike in AM_PreferencesAudio::setPreference.
    if (preferences_.findOption(key) == nullptr) {
        AM_STD::log("Warning! AudioPreferenceExtractor::setPreference didn't find matching preference for \"%s\"", key);
        return;
    }
    if (preferences_.installValue(key, value) == nullptr)
        AM_STD::log(
            "Warning! AudioPreferenceExtractor::setPreference didn't find matching preference value for \"%s\"", value);
}

// ---- the audio manager's preference messages ----

bool AM_PreferencesAudio::decodeIntercomMessage(const char* body, std::string& key, std::string& value) {
    // Splits at the first colon, so a value may contain further ones: "a:b:c" gives the key "a"
    // and the value "b:c". Either part may be empty; only a missing colon or a null body fails.
    const char* colon = body != nullptr ? std::strchr(body, ':') : nullptr;
    if (colon == nullptr) {
        AM_STD::logString("error: AM_PreferencesAudio::decodeIntercomMessage no delimiter ':' found");
        return false;
    }
    key.assign(body, static_cast<size_t>(colon - body));
    value.assign(colon + 1);
    return true;
}

// Installs the value first and tells the sink only when that worked, so the sink never hears of an
// unknown value.
bool AM_PreferencesAudio::setPreference(const char* key, const char* valueName, AM_AudioOptionSink* sink) {
    const AudioPrefEnum* value = installValue(key, valueName);
    if (value == nullptr) {
        AM_STD::log("AM_AudioMan::setPreference called but didn't find matching preference value for \"%s\"",
                    valueName != nullptr ? valueName : "");
        return false;
    }
    // A negative option number marks a preference that is stored here without being passed on. The
    // sink may be null, and the result is still true.
    if (value->getOptionNumber() >= 0 && sink != nullptr)
        sink->setOption(value->getOptionNumber(), value->getValue());
    return true;
}

// True means that the subject was one of the two handled here, even if the request itself failed;
// false leaves the message to the caller.
bool AM_PreferencesAudio::handleAudioManagerMessage(const char* subject, const char* body, AM_AudioOptionSink* sink,
                                                    AM_InterComObject* channel) {
    if (subject == nullptr)
        return false;
    if (std::strcmp(subject, "COM_SET_AUDIO_PREF") == 0) {
        std::string key, value;
        if (decodeIntercomMessage(body, key, value))
            setPreference(key.c_str(), value.c_str(), sink);
        return true;
    }
    if (std::strcmp(subject, "COM_REQUEST_AUDIO_PREF") == 0) {
        // A null body finds no option and returns below, before the report is built from it.
        const AudioPrefEnum* option = findOption(body);
        if (option == nullptr) {
            AM_STD::log(
                "AM_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching preference for "
                "message: %s",
                body != nullptr ? body : "");
            return true;
        }
        // The report has the same "key:value" form that decodeIntercomMessage reads. It waits in
        // the ring until it is collected.
        const std::string report = std::string(body) + ":" + option->getName();
        if (channel != nullptr)
            channel->queueMessage("ViewMan", "COM_AUDIO_PREF_STATE_REPORT", report.c_str());
        else
            AM_STD::logString("AM_AudioMan::messageToInterCom can't send InterCom is NULL");
        return true;
    }
    return false;
}

// ---- the MIDI assignment map ----

MidiAssignMap& AM_PreferencesAudio::getMidiAssignMap() {
    // Created on first demand and without a lock, so first calls must not overlap. In receiveCom
    // only adding an entry creates the map; changing or deleting one needs it to exist already.
    if (midiAssignMap_ == nullptr)
        midiAssignMap_ = std::make_unique<MidiAssignMap>();
    return *midiAssignMap_;
}

// Uses the map without a check, so the caller must have made sure that it exists. The number only
// tells the callers apart in the log: 1 for a change, 2 for an added entry, 3 for a deleted one.
bool AM_PreferencesAudio::writeAssignFile(AM_IParameterProvider* provider, int which) {
    const auto path = getMidiAssignPath(names_.maker, names_.product, names_.folderProduct);
    if (!path) {
        AM_STD::log("ERROR: Can't write MIDI Assign file. (%d)", which);
        return false;
    }
    return midiAssignMap_->writeFile(*path, provider);
}

// Each subject follows the same order: check, change the map, write the file, notify. A failed
// check or change returns before the last two, while the result of writing the file does not hold
// back the notice. The notice waits for the channel lock, so this must not be called with that
// lock held.
void AM_PreferencesAudio::receiveCom(const char* subject, const char* body, AM_InterComObject* channel,
                                     AM_IParameterProvider* provider) {
    if (subject == nullptr)
        return;
    if (body == nullptr)
        body = "";
    AM_STD::log("AM_PreferencesAudio::receiveCom %d, %s %s", MidiAssignMap::changeCounter(), subject, body);

    // Parses a bounded copy with its own NUL, so text beyond kMaxAssignText is cut, and the log
    // shows just what was parsed.
    const auto parse = [&](const char* text, AM_MidiAssign& entry) {
        char line[kMaxAssignText + 1];
        const size_t n = strnlen(text, kMaxAssignText);
        std::memcpy(line, text, n);
        line[n] = 0;
        if (MidiAssignMap::parseAssignLine(line, &entry, provider))
            return true;
        AM_STD::log("ERROR: AM_PreferencesAudio::receiveCom -> can't use midi assign '%s'", line);
        return false;
    };

    if (std::strcmp(subject, "SINGLE_MIDI_ASSIGN_CHANGED") == 0) {
        // The body is an index, the arrow and the new assignment: "3->text" replaces entry 3 with
        // what "text" parses to.
        const char* arrow = std::strstr(body, "->");
        if (arrow == nullptr) {
            AM_STD::logString("ERROR: AM_PreferencesAudio::receiveCom no delimiter '->' found");
            return;
        }
        if (provider == nullptr) {
            AM_STD::logString(
                "ERROR: AM_PreferencesAudio::receiveCom -> no parameter provider set, can't update midi assign");
            return;
        }
        int32_t index = -1;
        // The map is tested before its count is read, and the index must lie in 0 to count - 1.
        if (AM_STD::SScanf(body, "%d", &index) != 1 || midiAssignMap_ == nullptr || index < 0 ||
            index >= midiAssignMap_->getCount()) {
            AM_STD::logString("ERROR: AM_PreferencesAudio::receiveCom -> wtf are you sending me?");
            return;
        }
        AM_MidiAssign entry;
        if (!parse(arrow + 2, entry) || !midiAssignMap_->replaceAssign(index, entry))
            return;
        writeAssignFile(provider, 1);
        sendUpdateMessage(channel);
    } else if (std::strcmp(subject, "ADD_MIDI_ASSIGN") == 0) {
        if (provider == nullptr) {
            AM_STD::logString(
                "ERROR: AM_PreferencesAudio::receiveCom -> no parameter provider set, can't update midi assign");
            return;
        }
        AM_MidiAssign entry;
        // The whole body is the assignment here, with no index in front. Parsing comes first, so
        // unusable text does not create an empty map.
        if (!parse(body, entry) || !getMidiAssignMap().addAssign(entry))
            return;
        writeAssignFile(provider, 2);
        sendUpdateMessage(channel);
    } else if (std::strcmp(subject, "SINGLE_MIDI_ASSIGN_DELETED") == 0) {
        int32_t index = -1;
        // The order matters: the index is read before it is used, and removal comes last because
        // it already changes the map. The index range is left to removeAssignAt, and a refusal
        // ends without a log entry.
        if (provider == nullptr || midiAssignMap_ == nullptr || AM_STD::SScanf(body, "%d", &index) != 1 ||
            !midiAssignMap_->removeAssignAt(index))
            return;
        writeAssignFile(provider, 3);
        sendUpdateMessage(channel);
    }
}

void AM_PreferencesAudio::sendUpdateMessage(AM_InterComObject* channel) {
    if (channel == nullptr) {
        AM_STD::logString("AM_PreferencesAudio::sendUpdateMessage: can't send message because intercom pointer is NULL!");
        return;
    }
    // Sixteen bytes are enough for any 32-bit number, at most eleven characters and the NUL.
    char counter[16];
    AM_STD::sprintv(counter, "%d", MidiAssignMap::changeCounter());
    // Queues a message of its own for each addressee, all with the same counter text, which lets a
    // receiver tell one state of the map from another.
    for (const char* addressee : {"Preferences", "MidiLearnPane", "MidiAssignMenu"})
        channel->queueMessage(addressee, "MIDI_ASSIGN_MAP_CHANGED", counter);
    // Those messages wait to be collected; the broadcast is the separate route through the host,
    // and without a host it is left out.
    if (AM_ObjectHost* host = channel->getHost())
        host->broadcast(this, 0, 191, 0, nullptr);
}
