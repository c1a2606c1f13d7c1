#pragma once
// The plug-in side of the VST 2.4 interface as a base class: it fills the effect record, turns
// the host's dispatcher calls into virtual operations with the interface's customary defaults,
// and offers the calls a plug-in makes back to the host (time information, MIDI wish, I/O and
// display changes, automation, latency). An adapter derives from it and overrides what it needs.
//
// Threads: the host calls the dispatcher and the parameter entries on its main thread, and
// processReplacing, processEvents, start/stopProcess on its audio thread. Host calls that a
// plug-in must not make on the audio thread (display and I/O changes) are kept until the next
// dispatcher call on another thread when they are asked for during an audio call.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/AM_Log.h"
#include "plugin/vst2/sdk/AM_VST2_Interface.h"

// The editor the dispatcher's editor operations reach; the adapter installs its own.
class AM_VST2_EditorBase {
public:
    virtual ~AM_VST2_EditorBase() = default;
    virtual bool getRect(ERect** rect) = 0;
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual void idle() {}
    virtual bool isOpen() const = 0;
    // A key the host took while the editor has the focus; true when the editor used it.
    virtual bool onKeyDown(const VstKeyCode& /*key*/) { return false; }
    virtual bool onKeyUp(const VstKeyCode& /*key*/) { return false; }
    virtual bool setKnobMode(int32_t /*mode*/) { return false; }
};

class AM_VST2_EffectBase {
public:
    AM_VST2_EffectBase(AM_VST2_HostCallback audioMaster, int32_t numPrograms, int32_t numParams);
    virtual ~AM_VST2_EffectBase();
    AM_VST2_EffectBase(const AM_VST2_EffectBase&) = delete;
    AM_VST2_EffectBase& operator=(const AM_VST2_EffectBase&) = delete;

    AEffect* getAeffect() { return &effect_; }
    // The object behind a record handed out by getAeffect, or null for anything else.
    static AM_VST2_EffectBase* fromAeffect(AEffect* effect);

    // The host's dispatcher call; answers as the interface defines for each opcode.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    // ---- operations the dispatcher and the entries reach (interface defaults) ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void setProgram(int32_t program) { currentProgram = program; }
    virtual int32_t getProgram() { return currentProgram; }
    virtual void setProgramName(const char* /*name*/) {}
    virtual void getProgramName(char* name);
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual void setParameter(int32_t /*index*/, float /*value*/) {}
    virtual float getParameter(int32_t /*index*/) { return 0.0f; }
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual bool canParameterBeAutomated(int32_t /*index*/) { return true; }
    virtual bool string2parameter(int32_t /*index*/, char* /*text*/) { return false; }
    virtual bool getParameterProperties(int32_t /*index*/, void* /*properties*/) { return false; }
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t size, bool isPreset);
    virtual int32_t processEvents(VstEvents* /*events*/) { return 0; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    virtual bool getInputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool getOutputProperties(int32_t /*index*/, VstPinProperties* /*properties*/) { return false; }
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* /*input*/, VstSpeakerArrangement* /*output*/) {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output);
    virtual bool setBypass(bool /*on*/) { return false; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    virtual int32_t canDo(const char* /*text*/) { return 0; }
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t getPlugCategory() { return 0; }
    virtual int32_t getVstVersion() { return AM_VST2::kInterfaceVersion; }

    // ---- calls to the host ----
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    int32_t getHostVersion();
    // The host's time information for the filter, or null.
    VstTimeInfo* getTimeInfo(int32_t filter);
    int32_t getCurrentProcessLevel();
    bool wantEvents(int32_t filter = 1);
    bool ioChanged();
    bool updateDisplay();
    bool beginEdit(int32_t index);
    bool endEdit(int32_t index);
    void setParameterAutomated(int32_t index, float value);
    bool canHostDo(const char* text);
    bool sizeWindow(int32_t width, int32_t height);
    // The host's product name into text (at least kMaxProductTextLength bytes); false when none.
    bool getHostProductString(char* text);

    // ---- effect record fields ----
    void setUniqueID(int32_t id) { effect_.uniqueID = id; }
    void setNumInputs(int32_t count) { effect_.numInputs = count; }
    void setNumOutputs(int32_t count) { effect_.numOutputs = count; }
    void setInitialDelay(int32_t frames) { effect_.initialDelay = frames; }
    void setFlag(int32_t flag, bool on) { effect_.flags = on ? (effect_.flags | flag) : (effect_.flags & ~flag); }
    void setEditor(AM_VST2_EditorBase* editor) { editor_ = editor; }
    AM_VST2_EditorBase* getEditor() const { return editor_; }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }

    // ---- speaker arrangements of our own (blocks sized for their channels) ----
    static bool allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels);
    static bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    // Makes *to a copy of from (type, channel count and speakers).
    static bool matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from);
    static constexpr int32_t kMaxArrangementChannels = 64;

protected:
    // Marks the calling thread as inside an audio call for its lifetime (the thread's
    // inHostProcess mark). The mark is looked up once; the way out goes through the same pointer.
    class AudioCallScope {
    public:
        AudioCallScope() : flag_(&AM_STD::threadMarks().inHostProcess), outer_(*flag_) { *flag_ = true; }
        ~AudioCallScope() { *flag_ = outer_; }
        AudioCallScope(const AudioCallScope&) = delete;
        AudioCallScope& operator=(const AudioCallScope&) = delete;

    private:
        bool* flag_;
        bool outer_;
    };
    static bool inAudioCall();
    // Runs on every dispatcher call that is not an audio call, before the operation: delivers
    // what waited for a thread other than the audio thread.
    virtual void onMainThreadCall();

    AM_VST2_HostCallback audioMaster = nullptr;
    AM_VST2_EditorBase* editor_ = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t currentProgram = 0;
    int32_t numPrograms_ = 0;

private:
    static intptr_t dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
    static void processEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void setParameterEntry(AEffect* effect, int32_t index, float value);
    static float getParameterEntry(AEffect* effect, int32_t index);

    AEffect effect_{};
    std::atomic<bool> ioChangePending_{false};
    std::atomic<bool> displayUpdatePending_{false};
};

// Copies text into a host buffer of size bytes (terminated, cut to fit).
void AM_VST2_copyText(char* buffer, size_t size, const char* text);
