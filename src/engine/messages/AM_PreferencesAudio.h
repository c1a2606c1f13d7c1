#pragma once
// The global audio options: the preferences of group "AudioPrefs" that the engine itself needs.
// Each option is a SmartEnum whose allowed values are objects of the option's class, looked up by
// name; an option's state is which value object is installed. One AM_PreferencesAudio per product
// (shared by every plug-in instance of it, at most 32 products per process) holds the installed
// options, owns the product's MIDI assignment map and applies the editor's edits of that map that
// arrive over the message channel.
//
// Threads: options are installed on the thread that engages an engine and on the thread that
// delivers channel messages (normally the GUI thread); an installed value is swapped atomically,
// so readers on other threads see the old or the new value. The map has its own lock. The
// process-wide table of preference objects is guarded by a lock of its own.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Object.h"
#include "foundation/AM_Preferences.h"

class AM_IParameterProvider;
class AM_InterComObject;
class MidiAssignMap;

// A named enumeration whose values are registered objects. The values register on first use.
class SmartEnum {
public:
    SmartEnum(const char* name) : name_(name != nullptr ? name : "") {}
    virtual ~SmartEnum() = default;
    SmartEnum(const SmartEnum&) = delete;
    SmartEnum& operator=(const SmartEnum&) = delete;

    // The first value whose name equals the text exactly; null when none.
    virtual const SmartEnum* findValue(const char* name) const;
    virtual void registerValues() const = 0;

    const std::string& getName() const { return name_; }
    const std::vector<const SmartEnum*>& getValues() const;

protected:
    std::string name_;
    // Filled once, on first use, by registerValues.
    mutable std::vector<const SmartEnum*> values_;
    mutable std::once_flag registered_;
};

class AudioPrefEnum : public SmartEnum {
public:
    AudioPrefEnum(const char* name, int32_t value) : SmartEnum(name), value_(value) {}
    // The option's preference key.
    virtual const char* getKey() const = 0;
    // The audio-manager option this preference drives (1 base latency, 4 controller smoothing), or -1.
    virtual int32_t getOptionNumber() const { return -1; }
    int32_t getValue() const { return value_; }
    const AudioPrefEnum* findPrefValue(const char* name) const { return dynamic_cast<const AudioPrefEnum*>(findValue(name)); }

protected:
    int32_t value_;
};

// The shape every option class shares: its key, its option number and its static value objects.
template <typename Option>
class AudioPrefOption : public AudioPrefEnum {
public:
    using AudioPrefEnum::AudioPrefEnum;
    void registerValues() const override {
        for (const auto& value : Option::values())
            values_.push_back(value.get());
    }
    const char* getKey() const override { return Option::kKey; }
    int32_t getOptionNumber() const override { return Option::kOptionNumber; }
    // The value object of that name, or null.
    static const Option* value(const char* name) {
        for (const auto& v : Option::values())
            if (v->getName() == name)
                return v.get();
        return nullptr;
    }
};

using AudioPrefValues = std::vector<std::unique_ptr<const AudioPrefEnum>>;

#define AM_AUDIO_PREF_OPTION(ClassName, Key, OptionNumber)                        \
    class ClassName : public AudioPrefOption<ClassName> {                          \
    public:                                                                        \
        static constexpr const char* kKey = Key;                                   \
        static constexpr int32_t kOptionNumber = OptionNumber;                     \
        using AudioPrefOption<ClassName>::AudioPrefOption;                         \
        static const std::vector<std::unique_ptr<const ClassName>>& values();      \
    }

AM_AUDIO_PREF_OPTION(MidiControlSmoothing, "SmoothMidiCtrls", 4);
AM_AUDIO_PREF_OPTION(BaseLatency, "BaseLatencyBuffer16", 1);
AM_AUDIO_PREF_OPTION(ControlADefaultCC, "Control A Default", -1);
AM_AUDIO_PREF_OPTION(ControlBDefaultCC, "Control B Default", -1);
AM_AUDIO_PREF_OPTION(RT_LatencyCompensation, "RT Latency Compensation", -1);
AM_AUDIO_PREF_OPTION(XY_AutoSetup, "XY Auto Setup", -1);
AM_AUDIO_PREF_OPTION(NKS_AutoMap, "NKS Auto Map", -1);
AM_AUDIO_PREF_OPTION(NKS_ColourFit, "NKS Colour Fit", -1);
AM_AUDIO_PREF_OPTION(AutoTag_Features, "Auto Tag Features", -1);
AM_AUDIO_PREF_OPTION(Sequencer_AutoRootNote, "SequencerAutoRoot", -1);
AM_AUDIO_PREF_OPTION(Multicore_NumberOfThreads, "Number Of Threads", -1);
AM_AUDIO_PREF_OPTION(HQ_On_By_Default, "HQ Default", -1);
AM_AUDIO_PREF_OPTION(Sleepy_On_By_Default, "Sleepy Default", -1);

#undef AM_AUDIO_PREF_OPTION

// Where the audio manager takes an option's integer value (option 1: base-latency mode, 4:
// controller smoothing into the per-block record).
class AM_AudioOptionSink {
public:
    virtual ~AM_AudioOptionSink() = default;
    virtual void setOption(int32_t option, int32_t value) = 0;
};

class AM_PreferencesAudio : public AM_Object {
public:
    static constexpr int32_t kMaxProducts = 32;
    static constexpr int32_t kMaxAssignText = 500;

    // Installs "SmoothMidiCtrls" = "LIGHT", "BaseLatencyBuffer16" = "YES", with modulation
    // sources "Control A Default" = "CC 2 Breath" and "Control B Default" = "CC 11 Expression",
    // and, unless suppressed, "RT Latency Compensation" = "NO".
    AM_PreferencesAudio(const AM_ProductNames& names, bool hasModulationSources, bool suppressLatencyCompensation);
    ~AM_PreferencesAudio() override;

    const char* getName() const override { return "Preferences"; }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override;

    // The product's object from the process-wide table, made in the first free slot when missing
    // (null with "ERROR more than 32 ... instances!" when every slot is taken).
    static AM_PreferencesAudio* findOrCreate(const AM_ProductNames& names, bool hasModulationSources,
                                             bool suppressLatencyCompensation);
    // Deletes the object and frees its slot (library unload).
    static void destroy(AM_PreferencesAudio* preferences);
    static int32_t instanceCount();

    // Reads the preference files into the options (through an AudioPreferenceExtractor).
    bool loadPreferences();

    // The installed option of that key, or null.
    const AudioPrefEnum* findOption(const char* key) const;
    // Installs the value of that name for the installed option with that key; the new value, or
    // null when the option or the value is not found (nothing changes then).
    const AudioPrefEnum* installValue(const char* key, const char* valueName);
    std::vector<const AudioPrefEnum*> installedOptions() const;

    // What the audio manager does with its preference messages, for it to call:
    // "key:value" of COM_SET_AUDIO_PREF split at the first colon.
    static bool decodeIntercomMessage(const char* body, std::string& key, std::string& value);
    // Installs the value and passes (option number, integer value) to the sink when the option
    // drives one. False, with the audio manager's log line, when not found.
    bool setPreference(const char* key, const char* valueName, AM_AudioOptionSink* sink);
    // Answers COM_SET_AUDIO_PREF and COM_REQUEST_AUDIO_PREF (the latter with
    // COM_AUDIO_PREF_STATE_REPORT to "ViewMan"); true when the subject was one of them.
    bool handleAudioManagerMessage(const char* subject, const char* body, AM_AudioOptionSink* sink,
                                   AM_InterComObject* channel);

    // The product's map, made empty on first use.
    MidiAssignMap& getMidiAssignMap();
    bool hasMidiAssignMap() const { return midiAssignMap_ != nullptr; }

    // The editor's edits of the assignment map ("Preferences" messages).
    void receiveCom(const char* subject, const char* body, AM_InterComObject* channel, AM_IParameterProvider* provider);
    // MIDI_ASSIGN_MAP_CHANGED with the change counter to "Preferences", "MidiLearnPane" and
    // "MidiAssignMenu", then message 191 through the channel's object host.
    void sendUpdateMessage(AM_InterComObject* channel);

    const AM_ProductNames& productNames() const { return names_; }

private:
    bool writeAssignFile(AM_IParameterProvider* provider, int which);

    static constexpr int32_t kMaxInstalled = 5;

    char maker_[32] = {};
    char product_[32] = {};
    char folderProduct_[32] = {};
    AM_ProductNames names_;
    std::unique_ptr<MidiAssignMap> midiAssignMap_;
    std::array<std::atomic<const AudioPrefEnum*>, kMaxInstalled> installed_{};
    int32_t installedCount_ = 0;
};

// Takes the "AudioPrefs" entries of a preference file into the installed options.
class AudioPreferenceExtractor : public AM_IPreferencesStorage {
public:
    explicit AudioPreferenceExtractor(AM_PreferencesAudio& preferences) : preferences_(preferences) {}
    void setPreference(const char* group, const char* key, const char* value, int32_t id, int32_t type,
                       bool save) override;
    const char* getPreferenceValue(const char*, const char*, int32_t) override { return nullptr; }
    void setAuthor(const char*) override {}

private:
    AM_PreferencesAudio& preferences_;
};
