#pragma once
// The VST 2.4 effect: one engine of the product per plug-in instance, with the host's
// parameters, programs, state chunks, MIDI, audio blocks and transport forwarded to it and the
// engine's own changes (parameters, program name, latency) reported back.
//
// Threads: processReplacing and processEvents on the host's audio thread; every other host call
// on its main thread, but setParameter and getParameter come from any thread. Parameter values
// set by the host are posted to the engine, which applies them at the start of its next block;
// getParameter and the texts answer the posted value until then. The engine's notifications
// arrive on the thread that notifies and only leave flags: the host hears of them (automation,
// display update, latency) at the start of its next main-thread call, outside every other.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AM_LogLimiter.h"
#include "plugin/AM_RefusedState.h"
#include "plugin/AM_ViewChangeMarks.h"
#include "plugin/vst2/sdk/AM_VST2_EffectBase.h"

class AM_AudioMan;
class AM_ParaManServices;
class AM_VST_Editor;
struct ParamInfo;

class AM_VST_base : public AM_VST2_EffectBase {
public:
    static constexpr int32_t kUnpublishedOffset = 10000;
    static constexpr int32_t kEditorWidth = 760, kEditorHeight = 512;
    // The longest text the adapter writes into a parameter text buffer, terminator included:
    // hosts allocate at least this much, most far more.
    static constexpr size_t kParameterTextSize = 24;

    AM_VST_base(AM_VST2_HostCallback audioMaster, int32_t plugInId);
    ~AM_VST_base() override;
    // The host closes the instance: the engine stops calling into it before it is taken apart.
    void close() override;

    // ---- the host's operations ----
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    void processReplacing12001(float** inputs, float** outputs, int32_t frames);
    void setParameter(int32_t index, float value) override;
    float getParameter(int32_t index) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(int32_t index, char* label) override;
    void getParameterDisplay(int32_t index, char* text) override;
    void getParameterName(int32_t index, char* text) override;
    // The chunk handed out is the adapter's own copy, valid until the next getChunk.
    int32_t getChunk(void** data, bool isPreset) override;
    int32_t setChunk(void* data, int32_t size, bool isPreset) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool getInputProperties(int32_t index, VstPinProperties* properties) override;
    bool getOutputProperties(int32_t index, VstPinProperties* properties) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    int32_t processEvents(VstEvents* events) override;
    int32_t startProcess() override;
    int32_t stopProcess() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override;
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    int32_t canDo(const char* text) override;
    int32_t getPlugCategory() override;

    // ---- the adapter's own ----
    virtual void handleEngineNotification(int32_t code, int32_t value);
    static int32_t notificationCallback(int32_t code, int32_t value, intptr_t userData);
    // The accumulating block call no 2.4 host makes: logged once per process, then rendered.
    virtual void legacyProcess(float** inputs, float** outputs, int32_t frames);
    virtual void keepProgramName(const char* text);
    virtual void setInputConnected(int32_t index, int32_t state);
    virtual void setOutputConnected(int32_t index, int32_t state);
    virtual int32_t getEditorWidth() { return editorWidth; }
    virtual int32_t getEditorHeight() { return editorHeight; }
    virtual int32_t getSizedWidth();
    virtual int32_t getSizedHeight();
    // Copies the library folder (with its trailing separator) into dst, which holds at least 512
    // bytes; returns the position just after the copy's terminator.
    virtual char* copyLibraryFolder(char* dst);
    // Finds the folder of the plug-in library into buffer (512 bytes); false when it is unknown.
    virtual bool findLibraryFolder(char* buffer);
    // The library's file name without its first character (as the folder search leaves it).
    virtual const char* getLibraryFileName();

    AM_AudioMan* getEngine() const { return engine; }
    const char* currentProgramName() const { return programName; }
    int32_t keyStateParameter() const { return keyStateParameterIndex; }
    // Parameters whose values the host or the engine changed, for the editor's next tick.
    AM_ViewChangeMarks& getViewChanges() { return viewChanges_; }
    // The editor opened (its window exists); the product's effect tells controller hosts.
    virtual void editorOpened() {}
    // The keys held after the last block (the engine's key-state parameter, bit k of byte k / 8
    // for key k), as the audio thread left them; all clear without that parameter.
    void heldKeys(uint8_t (&keys)[16]) const;

protected:
    // The parameter a host index addresses (below 10000 a published index, else 10000 + the
    // internal index), or null.
    const ParamInfo* resolveParameter(int32_t index);
    // Delivers the engine's notifications that its timer thread left for the main thread.
    void onMainThreadCall() override;
    float guiScale();
    void setUpBuses(bool forceStereo);
    void applyProcessLevel();

    void deliverEngineChanges();

    char programName[64] = {};
    VstSpeakerArrangement* inputArrangement = nullptr;
    VstSpeakerArrangement* outputArrangement = nullptr;
    int32_t editorWidth = kEditorWidth;
    int32_t editorHeight = kEditorHeight;
    uint8_t surroundAware = 0;
    std::atomic<int32_t> levelDirty{1};
    int32_t inputConnected[16] = {};
    int32_t outputConnected[16] = {};
    uint8_t isSynth = 1;
    std::atomic<uint64_t> blockCounter{0};
    char libraryFolder[512] = {};
    uint32_t creationTime = 0;
    AM_AudioMan* engine = nullptr;
    AM_ParaManServices* services = nullptr;  // the engine's parameter services, when it has them
    int32_t keyStateParameterIndex = -1;
    uint8_t keyStates[16] = {};

private:
    std::string chunk_;  // the last chunk handed to the host
    AM_ViewChangeMarks viewChanges_;
    AM_RefusedState refusedState_;

    // Left for the main thread by whatever thread the engine notified on.
    std::unique_ptr<std::atomic<uint64_t>[]> changedParameters_;
    int32_t changedWords_ = 0;
    std::atomic<bool> changedAny_{false};
    std::atomic<bool> presetChanged_{false};
    std::atomic<int32_t> pendingLatency_{-1};
    // A program change on the audio thread names the program here; the main thread takes it.
    // The sequence is odd while the audio thread writes.
    std::atomic<uint32_t> midiProgramSequence_{0};
    std::atomic<uint32_t> midiProgramTaken_{0};
    std::array<std::atomic<char>, 64> midiProgramName_{};
    AM_LogLimiter refusedValues_;  // host values that are no normalised value
    // The key-state bytes after the last block, written by the audio thread only.
    std::atomic<uint64_t> heldKeys_[2] = {};
};

// The product's effect as the library's entry creates it; the editor and its controller
// additions belong to it.
class AM_VST_Edit final : public AM_VST_base {
public:
    // The vendor-specific messages of controller (NKS) hosts: the request in the upper 16 bits of
    // the index, the property in the lower.
    static constexpr int32_t kNksGet = 0x4E49, kNksInfo = 0x4E69, kNksSet = 0x6E69;  // 'NI', 'Ni', 'ni'
    static constexpr int32_t kNksToHost = ('K' << 8) | 'I';
    static constexpr int32_t kNksKeyState = (kNksToHost << 16) | 19;
    static constexpr int32_t kNksKeyColour = (kNksToHost << 16) | 20;
    static constexpr int32_t kNksControllers = (kNksToHost << 16) | 34;

    AM_VST_Edit(AM_VST2_HostCallback audioMaster, int32_t plugInId);
    ~AM_VST_Edit() override;
    AM_VST_Editor* getVstEditor() const { return vstEditor_.get(); }

    // Answers effCanDo "NKSCallbacks"; everything else is the base's.
    intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
    // The controller host's property requests.
    intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;
    // Besides the base's codes: 4 key colours (value: a level 0..100), 5 the controller pages,
    // 7 the held keys. Any thread: they leave flags, sent from the next main-thread call.
    void handleEngineNotification(int32_t code, int32_t value) override;
    void editorOpened() override;
    // The controller-assignment block sent last (empty before any, and for an engine without
    // pages).
    const std::string& getNksBlock() const { return nksBlock_; }

protected:
    void onMainThreadCall() override;

private:
    // Sends one vendor-specific message, when the host says it takes them (asked every time).
    bool sendToNksHost(int32_t index, intptr_t value, void* ptr);
    void sendKeyColours(int32_t level);
    void sendControllerAssignments();
    void sendKeyStates();

    std::string nksBlock_;  // the last controller-assignment block sent to the host
    std::atomic<int32_t> pendingKeyColour_{-1};
    std::atomic<bool> pendingAssignments_{false};
    std::atomic<bool> pendingKeyStates_{false};
    std::unique_ptr<AM_VST_Editor> vstEditor_;
};
