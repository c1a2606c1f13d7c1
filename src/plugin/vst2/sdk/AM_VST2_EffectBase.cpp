/*
 * Connects the host's C-style effect record to the virtual operations of an effect object. The
 * host calls static functions stored in the record, which find the object through it and pass the
 * call on. Opcodes go to the dispatcher, which first separates the audio operations from the rest.
 * A per-thread mark set around audio calls decides whether a display or I/O change goes to the
 * host at once or waits in a flag; a later dispatcher call outside audio delivers it. The close
 * opcode ends the object, and the record inside it, so the record must not be used afterwards.
 */
#include "plugin/vst2/sdk/AM_VST2_EffectBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Depth of the host's dispatcher calls on this thread: what waited for the main thread is
// delivered at the start of the outermost one, never inside another host call.
thread_local int32_t t_dispatchDepth = 0;

// Tying the count to a scope lowers it again on every return path of the dispatcher's long switch.
struct DispatchDepth {
    DispatchDepth() { ++t_dispatchDepth; }
    ~DispatchDepth() { --t_dispatchDepth; }
};

// Room for every channel a block describes, and never less than the eight speakers of the
// fixed record: hosts read those whatever the channel count.
size_t arrangementBytes(int32_t channels) {
    // With 2 channels the block still has room for 8 speakers; with 12 it has room for 12. Callers
    // check the channel count first, so the size cannot overflow.
    const int32_t speakers = channels > 8 ? channels : 8;
    return offsetof(VstSpeakerArrangement, speakers) + sizeof(VstSpeakerProperties) * static_cast<size_t>(speakers);
}

}  // namespace

void AM_VST2_copyText(char* buffer, size_t size, const char* text) {
    // A size of 0 has to be refused here, because size - 1 below would wrap round to a huge limit.
    if (buffer == nullptr || size == 0)
        return;
    const char* source = text != nullptr ? text : "";
    // One byte is kept for the terminator: a size of 24 copies at most 23 characters. strnlen also
    // stops at that limit, so a longer source is not read further than needed.
    const size_t length = strnlen(source, size - 1);
    std::memcpy(buffer, source, length);
    buffer[length] = '\0';
}

bool AM_VST2_EffectBase::inAudioCall() { return AM_STD::t_threadMarks.inHostProcess; }

AM_VST2_EffectBase::AM_VST2_EffectBase(AM_VST2_HostCallback master, int32_t numPrograms, int32_t numParams)
    : audioMaster(master), numPrograms_(numPrograms) {
    effect_.magic = AM_VST2::kEffectMagic;
    effect_.dispatcher = &dispatchEntry;
    effect_.process = &processEntry;
    effect_.setParameter = &setParameterEntry;
    effect_.getParameter = &getParameterEntry;
    effect_.numPrograms = numPrograms;
    effect_.numParams = numParams;
    effect_.numInputs = 1;
    effect_.numOutputs = 2;
    effect_.ioRatio = 1.0f;
    // Stored as a base-class pointer and cast back to the same type in fromAeffect. Storing a
    // derived pointer through the void* could give a wrong address if a derived class had several
    // bases.
    effect_.object = this;
    effect_.uniqueID = 0x4E6F4566;  // 'NoEf' until the plug-in sets its own
    effect_.version = 1;
    effect_.processReplacing = &processReplacingEntry;
}

AM_VST2_EffectBase::~AM_VST2_EffectBase() { effect_.object = nullptr; }

AM_VST2_EffectBase* AM_VST2_EffectBase::fromAeffect(AEffect* effect) {
    // The magic is compared before the object pointer is used, so a record with another magic
    // yields null and the entries then do nothing or answer zero.
    if (effect == nullptr || effect->magic != AM_VST2::kEffectMagic)
        return nullptr;
    return static_cast<AM_VST2_EffectBase*>(effect->object);
}

// ---- entries ----

intptr_t AM_VST2_EffectBase::dispatchEntry(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt) {
    AM_VST2_EffectBase* self = fromAeffect(effect);
    if (self == nullptr)
        return 0;
    // Close is handled before the virtual dispatcher, since the object deletes itself and nothing
    // may touch it afterwards. close() runs while the derived object is still whole, which a call
    // from the base destructor could not offer. Changes still waiting in the flags are not
    // delivered on this path.
    if (opcode == AM_VST2::kClose) {
        self->close();
        delete self;
        return 1;
    }
    return self->dispatcher(opcode, index, value, ptr, opt);
}

// The accumulating form was dropped in 2.4; old hosts that still call it get silence added.
void AM_VST2_EffectBase::processEntry(AEffect*, float**, float**, int32_t) {}

void AM_VST2_EffectBase::processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (AM_VST2_EffectBase* self = fromAeffect(effect)) {
        // The mark covers the whole block, so ioChanged and updateDisplay called while rendering
        // leave flags. The scope restores the earlier value rather than clearing it, which keeps
        // nested audio calls marked.
        AudioCallScope scope;
        self->processReplacing(inputs, outputs, frames);
    }
}

void AM_VST2_EffectBase::setParameterEntry(AEffect* effect, int32_t index, float value) {
    if (AM_VST2_EffectBase* self = fromAeffect(effect))
        self->setParameter(index, value);
}

float AM_VST2_EffectBase::getParameterEntry(AEffect* effect, int32_t index) {
    AM_VST2_EffectBase* self = fromAeffect(effect);
    return self != nullptr ? self->getParameter(index) : 0.0f;
}

// ---- dispatcher ----

intptr_t AM_VST2_EffectBase::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    using namespace AM_VST2;
    // These operations return before the delivery step below and do not count towards the dispatch
    // depth, so nothing waiting for the main thread goes out from them.
    const bool audioCall = opcode == kProcessEvents || opcode == kStartProcess || opcode == kStopProcess ||
                           opcode == kSetProcessPrecision || opcode == kSetBypass;
    if (audioCall) {
        // The operation's result is computed before the scope ends, so the mark is still set while
        // the operation runs.
        AudioCallScope scope;
        switch (opcode) {
        case kProcessEvents:
            return processEvents(static_cast<VstEvents*>(ptr));
        case kStartProcess:
            return startProcess();
        case kStopProcess:
            return stopProcess();
        case kSetBypass:
            return setBypass(value != 0) ? 1 : 0;
        default:
            return 0;  // single precision only
        }
    }
    // Must be read before the depth is raised on the next line; read afterwards it would never be
    // zero and nothing waiting would be delivered.
    const bool outermost = t_dispatchDepth == 0;
    DispatchDepth depth;  // the host may call back from inside a delivery: that call delivers nothing
    // Both tests are needed: the depth catches a host that calls back during another dispatcher
    // call, the mark one that calls the dispatcher from inside a block on the same thread.
    if (!inAudioCall() && outermost)
        onMainThreadCall();
    auto* text = static_cast<char*>(ptr);
    switch (opcode) {
    case kOpen:
        open();
        return 0;
    case kSetProgram:
        // Programs count from zero: with one program, 0 passes and 1 or -1 is ignored without an
        // error.
        if (value >= 0 && value < numPrograms_)
            setProgram(static_cast<int32_t>(value));
        return 0;
    case kGetProgram:
        return getProgram();
    case kSetProgramName:
        if (text != nullptr)
            setProgramName(text);
        return 0;
    case kGetProgramName:
        if (text != nullptr)
            getProgramName(text);
        return 0;
    case kGetParamLabel:
        if (text != nullptr)
            getParameterLabel(index, text);
        return 0;
    case kGetParamDisplay:
        if (text != nullptr)
            getParameterDisplay(index, text);
        return 0;
    case kGetParamName:
        if (text != nullptr)
            getParameterName(index, text);
        return 0;
    case kSetSampleRate:
        setSampleRate(opt);
        return 0;
    case kSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case kMainsChanged:
        // The value is the on/off state of processing: zero switches it off, anything else on.
        if (value == 0)
            suspend();
        else
            resume();
        return 0;
    case kEditGetRect:
        return editor_ != nullptr && editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case kEditOpen:
        return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
    case kEditClose:
        if (editor_ != nullptr)
            editor_->close();
        return 0;
    case kEditIdle:
        if (editor_ != nullptr)
            editor_->idle();
        return 0;
    case kEditKeyDown:
    case kEditKeyUp: {
        if (editor_ == nullptr)
            return 0;
        // The interface has no key structure in this call: the character comes in index, the
        // virtual key in value and the modifier bits in the float opt.
        const VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
        return (opcode == kEditKeyDown ? editor_->onKeyDown(key) : editor_->onKeyUp(key)) ? 1 : 0;
    }
    case kSetEditKnobMode:
        return editor_ != nullptr && editor_->setKnobMode(static_cast<int32_t>(value)) ? 1 : 0;
    case kGetChunk:
        // A non-zero index asks for the current program alone, zero for the whole bank. The answer
        // is the chunk's size in bytes, so 0 means there is none.
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case kSetChunk:
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case kCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case kString2Parameter:
        return string2parameter(index, text) ? 1 : 0;
    case kGetProgramNameIndexed:
        // The two numbers arrive crosswise: value holds the category and index the program, hence
        // the swapped arguments.
        return text != nullptr && getProgramNameIndexed(static_cast<int32_t>(value), index, text) ? 1 : 0;
    case kGetInputProperties:
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case kGetOutputProperties:
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case kGetPlugCategory:
        return getPlugCategory();
    case kSetSpeakerArrangement:
        // Two pointers are needed but the call has one pointer argument, so the input arrangement
        // travels in value, which is wide enough for a pointer.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case kGetSpeakerArrangement:
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case kGetEffectName:
        return text != nullptr && getEffectName(text) ? 1 : 0;
    case kGetVendorString:
        return text != nullptr && getVendorString(text) ? 1 : 0;
    case kGetProductString:
        return text != nullptr && getProductString(text) ? 1 : 0;
    case kGetVendorVersion:
        return getVendorVersion();
    case kVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case kCanDo:
        return text != nullptr ? canDo(text) : 0;
    case kGetTailSize:
        return getTailSize();
    case kGetParameterProperties:
        return ptr != nullptr && getParameterProperties(index, ptr) ? 1 : 0;
    case kGetVstVersion:
        return getVstVersion();
    default:
        return 0;
    }
}

void AM_VST2_EffectBase::onMainThreadCall() {
    // The flag is cleared by the exchange before the host is called, so a request made during that
    // call stays set for the next delivery. Several requests before a delivery become one host
    // call. An override that does not call this method leaves both flags waiting.
    if (displayUpdatePending_.exchange(false))
        callHost(AM_VST2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
    if (ioChangePending_.exchange(false))
        callHost(AM_VST2::audioMasterIOChanged, 0, 0, nullptr, 0.0f);
}

// ---- defaults ----

void AM_VST2_EffectBase::getProgramName(char* name) { AM_VST2_copyText(name, 1, ""); }

bool AM_VST2_EffectBase::getProgramNameIndexed(int32_t, int32_t, char*) { return false; }

void AM_VST2_EffectBase::getParameterLabel(int32_t, char* label) { AM_VST2_copyText(label, 1, ""); }

void AM_VST2_EffectBase::getParameterDisplay(int32_t, char* text) { AM_VST2_copyText(text, 1, ""); }

void AM_VST2_EffectBase::getParameterName(int32_t, char* text) { AM_VST2_copyText(text, 1, ""); }

int32_t AM_VST2_EffectBase::getChunk(void**, bool) { return 0; }

int32_t AM_VST2_EffectBase::setChunk(void*, int32_t, bool) { return 0; }

bool AM_VST2_EffectBase::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    // The outputs are nulled even though the answer is false, so a host that ignores the result
    // does not follow a stale pointer.
    if (input != nullptr)
        *input = nullptr;
    if (output != nullptr)
        *output = nullptr;
    return false;
}

// ---- calls to the host ----

intptr_t AM_VST2_EffectBase::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without a host callback the answer is 0, which the wrappers below turn into false, a null
    // time record or version 1.
    return audioMaster != nullptr ? audioMaster(&effect_, opcode, index, value, ptr, opt) : 0;
}

int32_t AM_VST2_EffectBase::getHostVersion() {
    const intptr_t version = callHost(AM_VST2::audioMasterVersion, 0, 0, nullptr, 0.0f);
    return version != 0 ? static_cast<int32_t>(version) : 1;
}

VstTimeInfo* AM_VST2_EffectBase::getTimeInfo(int32_t filter) {
    return reinterpret_cast<VstTimeInfo*>(callHost(AM_VST2::audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

int32_t AM_VST2_EffectBase::getCurrentProcessLevel() {
    return static_cast<int32_t>(callHost(AM_VST2::audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

bool AM_VST2_EffectBase::wantEvents(int32_t filter) {
    return callHost(AM_VST2::audioMasterWantMidi, 0, filter, nullptr, 0.0f) != 0;
}

bool AM_VST2_EffectBase::ioChanged() {
    // During an audio call true means the request was noted, not that the host accepted it; the
    // host's later answer is dropped.
    if (inAudioCall()) {
        ioChangePending_.store(true);
        return true;
    }
    return callHost(AM_VST2::audioMasterIOChanged, 0, 0, nullptr, 0.0f) != 0;
}

bool AM_VST2_EffectBase::updateDisplay() {
    if (inAudioCall()) {
        displayUpdatePending_.store(true);
        return true;
    }
    return callHost(AM_VST2::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f) != 0;
}

bool AM_VST2_EffectBase::beginEdit(int32_t index) {
    return callHost(AM_VST2::audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AM_VST2_EffectBase::endEdit(int32_t index) {
    return callHost(AM_VST2::audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

void AM_VST2_EffectBase::setParameterAutomated(int32_t index, float value) {
    // The plug-in takes the value before the host hears of it, so a host that reads the parameter
    // back while handling the message does not find it unprocessed.
    setParameter(index, value);
    callHost(AM_VST2::audioMasterAutomate, index, 0, nullptr, value);
}

bool AM_VST2_EffectBase::canHostDo(const char* text) {
    return text != nullptr && callHost(AM_VST2::audioMasterCanDo, 0, 0, const_cast<char*>(text), 0.0f) != 0;
}

bool AM_VST2_EffectBase::sizeWindow(int32_t width, int32_t height) {
    return callHost(AM_VST2::audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

bool AM_VST2_EffectBase::getHostProductString(char* text) {
    if (text == nullptr)
        return false;
    // A host may fill the whole promised size without a terminator; the last byte stays ours.
    char answer[AM_VST2::kMaxProductTextLength + 1] = {};
    const bool given = callHost(AM_VST2::audioMasterGetProductString, 0, 0, answer, 0.0f) != 0;
    answer[AM_VST2::kMaxProductTextLength] = '\0';
    // The size includes the terminator, so the caller gets at most kMaxProductTextLength - 1
    // characters. If the host answers 0, the text becomes empty, whatever it wrote into the
    // buffer.
    AM_VST2_copyText(text, AM_VST2::kMaxProductTextLength, given ? answer : "");
    return given;
}

// ---- speaker arrangements ----

bool AM_VST2_EffectBase::allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels) {
    // A refused count leaves the caller's arrangement as it was; 0 channels is accepted.
    if (arrangement == nullptr || channels < 0 || channels > kMaxArrangementChannels)
        return false;
    // The old block is freed first, so *arrangement must be null or come from this allocator, and
    // it stays null if the new allocation fails. An uninitialised pointer must not be passed.
    deallocateArrangement(arrangement);
    void* block = std::calloc(1, arrangementBytes(channels));
    if (block == nullptr)
        return false;
    auto* made = static_cast<VstSpeakerArrangement*>(block);
    made->numChannels = channels;
    *arrangement = made;
    return true;
}

bool AM_VST2_EffectBase::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    if (arrangement == nullptr)
        return false;
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool AM_VST2_EffectBase::matchArrangement(VstSpeakerArrangement** to, const VstSpeakerArrangement* from) {
    // The range check also protects the copy below: a negative count would become an enormous size
    // there.
    if (to == nullptr || from == nullptr || from->numChannels < 0 || from->numChannels > kMaxArrangementChannels)
        return false;
    const int32_t channels = from->numChannels;
    // The copy is built in a separate block and swapped in last. A failed allocation thus leaves
    // *to unchanged, and from may even be the block *to already points at.
    VstSpeakerArrangement* made = nullptr;
    if (!allocateArrangement(&made, channels))
        return false;
    made->type = from->type;
    std::memcpy(made->speakers, from->speakers, sizeof(VstSpeakerProperties) * static_cast<size_t>(channels));
    deallocateArrangement(to);
    *to = made;
    return true;
}
