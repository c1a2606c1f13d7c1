// The audio manager's instance record, option table, audio preferences, editor page and
// message handling: tree messages and the InterCom subjects addressed to "AudioMan".
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_InstanceRecs.h"
#include "engine/messages/AM_InterComObject.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/AM_ParaMan.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ObjectHost.h"

namespace {

constexpr size_t kMaxPreferenceKey = 63;
constexpr size_t kMaxPreferenceValue = 127;
constexpr size_t kMaxPreferenceReport = 127;

AM_ProductNames productNamesOf(const ProcessDescription& d) {
    const auto text = [](const char (&field)[32]) { return std::string(field, strnlen(field, sizeof(field))); };
    return {text(d.makerName), text(d.productName), text(d.folderName)};
}

}  // namespace

// ---- instance record ----

void AM_AudioMan::setPlugInID(int32_t id) {
    plugInId = id;
    if (countedPlugInId_ != id) {
        // A manager is one instance: a second ID moves its count rather than adding one.
        if (countedPlugInId_ != 0)
            AM_InstanceRecs::removeInstance(countedPlugInId_);
        countedPlugInId_ = 0;
        if (AM_InstanceRecs::addInstance(id) < AM_InstanceRecs::kMaxRecords)
            countedPlugInId_ = id;
    }
    PlugInBuses buses;
    if (!lookUpPlugInDefinition(id, buses)) {
        AM_STD::log("ALERT! No plug-in definition for Plug-In ID %X", static_cast<uint32_t>(id));
        return;
    }
    processDescription.inputBusses = buses.inputBusses;
    processDescription.channelsPerBus = buses.channelsPerBus;
    processDescription.outputBusses = buses.outputBusses;
}

AM_InstanceRecs* AM_AudioMan::getInstanceRecord(int32_t* index) {
    if (countedPlugInId_ == 0) {
        if (index != nullptr)
            *index = AM_InstanceRecs::kMaxRecords;
        return nullptr;
    }
    return AM_InstanceRecs::find(countedPlugInId_, index);
}

int32_t AM_AudioMan::getInstanceCount() {
    return countedPlugInId_ != 0 ? AM_InstanceRecs::instanceCountOf(countedPlugInId_) : 0;
}

void AM_AudioMan::releaseInstanceRecord() {
    if (countedPlugInId_ != 0)
        AM_InstanceRecs::removeInstance(countedPlugInId_);
    countedPlugInId_ = 0;
}

void AM_AudioMan::attachAudioPreferences() {
    AM_InstanceRecs* record = getInstanceRecord();
    if (record == nullptr)
        return;
    AM_PreferencesAudio* preferences = nullptr;
    {
        std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
        preferences = record->preferences;
    }
    if (preferences == nullptr) {
        preferences = AM_PreferencesAudio::findOrCreate(productNamesOf(processDescription),
                                                        processDescription.hasModSources != 0,
                                                        processDescription.prefixParameterNames != 0);
        std::lock_guard<std::mutex> guard(AM_InstanceRecs::lock());
        if (record->preferences == nullptr)
            record->preferences = preferences;
        preferences = record->preferences;
    }
    preferences_ = preferences;
    if (preferences_ == nullptr) {
        AM_STD::logString("AudioMan::engage: No preferences yet?!?");
        return;
    }
    preferences_->loadPreferences();
}

// ---- options and audio preferences ----

void AM_AudioMan::setOption(int32_t option, int32_t value) {
    if (option < 0 || option >= kOptionCount)
        return;
    options[static_cast<size_t>(option)].store(value);
    switch (option) {
    case 1:
        // The reported latency gains or loses the FIFO's 16 frames.
        setLatency(baseLatency);
        break;
    case 2: {
        const int32_t count = getNumParameters(true);
        for (int32_t i = 0; i < count; ++i) {
            const ParamInfo* p = getParamInfo(i, true);
            if (p == nullptr)
                continue;
            const AM_ModuleEntry* owner = getModule(p->ownerIndex);
            const std::string ownerShort(owner != nullptr ? std::string(owner->shortName, strnlen(owner->shortName, 32))
                                                          : std::string());
            const char* ownerFull = getObjectName(p->ownerIndex);
            const std::string shortName(p->shortNameText()), longName(p->longNameText());
            AM_STD::log("%d: %s:%s:\"%s\"\t\t//%s->%s", i, ownerShort.c_str(), shortName.c_str(), longName.c_str(),
                        ownerFull != nullptr ? ownerFull : "", longName.c_str());
            if (p->publishedIndex != i)
                AM_STD::log("WRONG! %d != %d", p->publishedIndex, i);
        }
        break;
    }
    case 4:
        if (hostInfo != nullptr)
            hostInfo->midiSmoothing = value;
        break;
    default:
        break;
    }
}

int32_t AM_AudioMan::getOption(int32_t option) {
    return option >= 0 && option < kOptionCount ? options[static_cast<size_t>(option)].load() : 0;
}

const AudioPrefEnum* AM_AudioMan::findAudioPreference(const char* key) {
    if (getInstanceRecord() == nullptr || preferences_ == nullptr)
        return nullptr;
    return preferences_->findOption(key);
}

bool AM_AudioMan::setPreference(const char* key, const char* value) {
    const char* keyText = key != nullptr ? key : "";
    const char* valueText = value != nullptr ? value : "";
    const AudioPrefEnum* option = preferences_ != nullptr ? preferences_->findOption(keyText) : nullptr;
    if (option == nullptr && preferences_ == nullptr) {
        // An engine without the product's preference object (no instance record) still switches
        // the two options the render needs, so that its own fallbacks work.
        struct Known { const char* key; int32_t option; const char* names[3]; };
        static constexpr Known kKnown[] = {{"BaseLatencyBuffer16", 1, {"NO", "YES", nullptr}},
                                           {"SmoothMidiCtrls", 4, {"OFF", "LIGHT", "SMOOTH"}}};
        for (const Known& k : kKnown) {
            if (std::strcmp(k.key, keyText) != 0)
                continue;
            for (int32_t v = 0; v < 3; ++v) {
                if (k.names[v] != nullptr && std::strcmp(k.names[v], valueText) == 0) {
                    setOption(k.option, v);
                    audioOptionChanged(k.option, v);
                    return true;
                }
            }
            AM_STD::log("AM_AudioMan::setPreference called but didn't find matching preference value for \"%s\"",
                        valueText);
            return false;
        }
    }
    if (option == nullptr) {
        AM_STD::log("AM_AudioMan::setPreference called but didn't find matching preference value for \"%s\"", valueText);
        AM_STD::log("AM_AudioMan setPreference called but didn't find matching preference for \"%s\"", keyText);
        return false;
    }
    const AudioPrefEnum* installed = preferences_->installValue(keyText, valueText);
    if (installed == nullptr) {
        AM_STD::log("AM_AudioMan::setPreference called but didn't find matching preference value for \"%s\"", valueText);
        return false;
    }
    const int32_t number = installed->getOptionNumber();
    if (number >= 0)
        setOption(number, installed->getValue());
    audioOptionChanged(number, installed->getValue());
    return true;
}

bool AM_AudioMan::messageToInterCom(const char* addressee, const char* subject, const char* body) {
    if (interCom == nullptr) {
        AM_STD::logString("AM_AudioMan::messageToInterCom can't send InterCom is NULL");
        return false;
    }
    // The hand-over that never waits has one producer, the render; every other thread (the
    // editor's answers among them) stores under the channel lock.
    if (AM_STD::onRealTimeThread())
        return interCom->queueMessageFromAudioThread(addressee, subject, body);
    interCom->queueMessage(addressee, subject, body);
    return true;
}

// ---- editor page and MIDI pages ----

void AM_AudioMan::setPage(int32_t newPage) {
    if (page.exchange(newPage) == newPage)
        return;
    if (paraMan == nullptr)
        return;
    const int32_t pageIndex = paraMan->getFirstFixedIndex() + AM_ParaMan::kPAGE;
    const ParamInfo* info = pageIndex < getNumAllParameters() ? paraMan->paramInfo(pageIndex) : nullptr;
    if (info == nullptr || info->shortNameText() != "PAGE")
        return;
    setParameterValue(pageIndex, static_cast<float>(newPage), 0);
    if (notifyHook != nullptr) {
        callHookDirectly(kNotifyParameter, pageIndex);
        callHookDirectly(kNotifyPage, newPage);
    }
}

std::optional<AM_MidiAssignPage> AM_AudioMan::findMidiAssignPage(int32_t pageNumber) {
    if (preferences_ != nullptr)
        for (const AM_MidiAssignPage& p : preferences_->getMidiAssignMap().getPages())
            if (p.id == pageNumber)
                return p;
    AM_STD::log("can't find page %d", pageNumber);
    return std::nullopt;
}

// ---- messages ----

void AM_AudioMan::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) {
    switch (message) {
    case AM_TreeMsg::kInterCom:
        if (const auto* source = dynamic_cast<const AM_InterComSource*>(sender))
            handleInterComMessage(source->getCurrentSubject(), source->getCurrentBody());
        return;
    case AM_TreeMsg::kCountAnswer:
        if (argument == AM_TreeMsg::kRequestAnswer)
            ++moduleCount;
        return;
    case AM_TreeMsg::kRequestAnswer:
        if (sender != nullptr)
            sender->receiveMessage(this, argument, AM_TreeMsg::kRequestAnswer, out);
        return;
    case 82:
        if (hostInfo != nullptr && hostInfo->swingAnchorSet != 0) {
            hostInfo->swingAnchor = hostInfo->currentQuarter;
            hostInfo->swingStep = 0.0;
        }
        return;
    case 191:
        callHookDirectly(kNotifyMidiAssign, 0);
        return;
    case 197:
        loadDefaultPreset(static_cast<const char*>(out));
        return;
    case 32:
    case 55:
    case 65:
        treeMessageHook(sender, message, argument, out);
        return;
    default:
        AM_Object::receiveMessage(sender, message, argument, out);
    }
}

void AM_AudioMan::handleInterComMessage(const char* subject, const char* body) {
    if (subject == nullptr)
        return;
    const char* text = body != nullptr ? body : "";
    if (std::strcmp(subject, "COM_SET_AUDIO_PREF") == 0) {
        const char* colon = std::strchr(text, ':');
        if (colon == nullptr) {
            AM_STD::logString("error: AM_PreferencesAudio::decodeIntercomMessage no delimiter ':' found");
            return;
        }
        const std::string key(text, std::min(static_cast<size_t>(colon - text), kMaxPreferenceKey));
        const std::string value(colon + 1, strnlen(colon + 1, kMaxPreferenceValue));
        setPreference(key.c_str(), value.c_str());
    } else if (std::strcmp(subject, "COM_REQUEST_AUDIO_PREF") == 0) {
        const AudioPrefEnum* option = preferences_ != nullptr ? preferences_->findOption(text) : nullptr;
        if (option == nullptr) {
            AM_STD::log("AM_AudioMan received INTERCOM_MESSAGE_REQUEST_AUDIO_PREF but didn't find matching preference "
                        "for message: %s",
                        text);
            return;
        }
        std::string report = std::string(text) + ":" + option->getName();
        if (report.size() > kMaxPreferenceReport)
            report.resize(kMaxPreferenceReport);
        messageToInterCom("ViewMan", "COM_AUDIO_PREF_STATE_REPORT", report.c_str());
    } else if (std::strcmp(subject, "PRESET_CHANGED_VIA_GUI") == 0) {
        if (getHost() != nullptr)
            getHost()->broadcast(this, 0, 90, 0, nullptr);
    } else if (std::strcmp(subject, "SET_PLUGIN_INIT_STATE") == 0) {
        // The body lives in the channel's delivery buffer for the length of this call.
        receiveMessage(this, 197, 0, const_cast<char*>(text));
        if (getHost() != nullptr)
            getHost()->broadcast(this, 0, 197, 0, const_cast<char*>(text));
    } else if (std::strcmp(subject, "COM_VIEW_INITIALIZED") == 0) {
        viewInitialized();
    }
}

void AM_AudioMan::viewInitialized() {
    const AM_ProductNames names = productNamesOf(processDescription);
    const SPath data = AM_STD::getProductFolder(kDirData, kDomainUser, &names, kCreateIfMissing);
    const SPath support = AM_STD::getProductFolder(kDirSupport, kDomainUser, &names, kCreateIfMissing);
    if (!data || !support)
        askForDataFolder(names);
}

bool AM_AudioMan::askForDataFolder(const AM_ProductNames& names) { return SAskForDataFolder(&names); }
