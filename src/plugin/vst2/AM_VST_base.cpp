/*
 * Joins a VST 2.4 host to the engine: host calls for parameters, chunks, MIDI and audio are
 * checked, converted and passed on, and the engine's own changes travel back. Engine notifications
 * can come on any thread, so they leave flags and bits that onMainThreadCall later collects and
 * delivers. The audio thread hands the MIDI program name and the held keys over through atomics.
 * When the engine could not be made, its pointer stays null and calls answer with defaults.
 * AM_VST_Edit adds the editor and the NKS messages, and closes the editor before the base deletes
 * the engine.
 */
#include "plugin/vst2/AM_VST_base.h"
#include "plugin/vst2/AM_VST_Editor.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_ControllerLayout.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/manager/AM_Transport.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"
#include "plugin/AM_HostValue.h"
#include "gui/AM_GuiScale.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_Chunks.h"
#include "platform/AM_Thread.h"

namespace {

// Plain process-wide flags shared by every instance: a song is being restored (a chunk arrived
// right after an instance was made), and the routing of a surround-aware block was logged.
bool g_restoredFromSong = false;
bool g_routingLogged = false;
// Keeps legacyProcess to one log line per process, however many instances and blocks come through
// it.
bool g_legacyProcessLogged = false;

constexpr int32_t kTimeFilter = AM_VST2::kVstTransportPlaying | AM_VST2::kVstTransportCycleActive |
                                AM_VST2::kVstPpqPosValid | AM_VST2::kVstTempoValid | AM_VST2::kVstBarsValid |
                                AM_VST2::kVstTimeSigValid | AM_VST2::kVstClockValid;
// The sum is 0x8000 + 0x2000 + 0x800 + 0x400 + 0x200 + 4 + 2. A changed flag constant stops the
// build here instead of asking the host for other time fields.
static_assert(kTimeFilter == 0xAE06);

// Milliseconds of a clock that does not jump with the wall time. The 32-bit count wraps after
// about 49.7 days, so compare two readings by unsigned subtraction, as setChunk does.
uint32_t tickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Both kinds hold whole numbers, so setParameter rounds what the host sends for them.
bool isStepped(const ParamInfo& info) {
    return info.kind() == AM_ParamType::kStepped || info.kind() == AM_ParamType::kParamReference;
}

// Maps an engine value to the host's 0 to 1: with a range of -100 to 100, 50 becomes 150 / 200 =
// 0.75. An empty range gives 0 instead of a division by zero, and values outside the range are
// clamped.
float normalised(const ParamInfo& info, float value) {
    if (info.maxValue == info.minValue)
        return 0.0f;
    return std::clamp((value - info.minValue) / (info.maxValue - info.minValue), 0.0f, 1.0f);
}

// 9 to 11 channels share one type and 12 to 14 another, so the type alone does not tell the
// channel count. Counts without a case, such as 0 or 15, are reported as user defined.
int32_t speakerTypeFor(int32_t channels) {
    using namespace AM_VST2;
    switch (channels) {
    case 1: return kSpeakerArrMono;
    case 2: return kSpeakerArrStereo;
    case 3: return kSpeakerArr30Music;
    case 4: return kSpeakerArr40Music;
    case 5: return kSpeakerArr50;
    case 6: return kSpeakerArr51;
    case 7: return kSpeakerArr70Music;
    case 8: return kSpeakerArr71Music;
    case 9:
    case 10:
    case 11: return kSpeakerArr81Music;
    case 12:
    case 13:
    case 14: return kSpeakerArr102;
    default: return kSpeakerArrUserDefined;
    }
}

const char* const kErrorNoLocation =
    "Error! could not get location of .so. This might cause problems when trying to load the GUI!";

// The host program's file name, without a Windows ".exe" where a host keeps one.
void hostExecutableName(char* name, size_t size) {
    char path[1024] = {};
    // readlink writes no terminator, so one byte of the buffer is held back for the one set below.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        AM_VST2_copyText(name, size, "");
        return;
    }
    path[length] = '\0';
    const char* base = std::strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    std::string text(base);
    // Cuts from the first ".exe" on, so "Host.exe" becomes "Host".
    if (const size_t dot = text.find(".exe"); dot != std::string::npos)
        text.resize(dot);
    AM_VST2_copyText(name, std::min<size_t>(size, 256), text.c_str());
}

}  // namespace

// ---- construction and destruction ----

AM_VST_base::AM_VST_base(AM_VST2_HostCallback master, int32_t plugInId) : AM_VST2_EffectBase(master, 1, 1) {
    // Must run before getLibraryFileName, which reads the file name out of the buffer filled here.
    const bool located = findLibraryFolder(libraryFolder);
    // A library file with "_2io" in its name, past the first character, is set up with two
    // channels per bus whatever the engine describes.
    const bool forceStereo = located && std::strstr(getLibraryFileName(), "_2io") != nullptr;
    if (forceStereo)
        AM_STD::logString("Force Stereo");

    // AM_VST_Editor::open compares the program name with this very text to tell the initial
    // program from a loaded one, so the two must stay equal.
    AM_VST2_copyText(programName, sizeof(programName), "initialize");
    AM_STD::log("preset=%s", programName);
    AM_STD::log("Setting plugin's unique ID to %d", plugInId);
    setUniqueID(plugInId);

    try {
        engine = new VexaKT(plugInId);
    } catch (const std::exception& e) {
        // A failed engine does not fail the instance: the effect lives on with no inputs and two
        // outputs, and later calls must test engine for null.
        AM_STD::log("ALERT! the engine could not be made: %s", e.what());
        engine = nullptr;
    }
    if (engine == nullptr) {
        setNumInputs(0);
        setNumOutputs(2);
        return;
    }
    // A second view of the engine object, not owned. It is null when the engine does not offer
    // this interface, so its users test it separately.
    services = dynamic_cast<AM_ParaManServices*>(engine);

    // A level of 0 is VST 2.4's unknown. The first block asks again through levelDirty, so this is
    // a starting value.
    if (audioMaster != nullptr && getCurrentProcessLevel() > 0) {
        engine->setRenderMode(0);
    } else {
        AM_STD::logString("AM_VST_base getCurrentProcessLevel() < 1");
        engine->setRenderMode(-1);
    }

    char hostName[256] = {};
    // The host's own product string comes first; the name of the running executable stands in when
    // the host gives none. Later special cases compare against the name stored here.
    if (!getHostProductString(hostName))
        hostExecutableName(hostName, sizeof(hostName));
    engine->setHostName(hostName);
    if (std::strcmp(engine->getHostName(), "OvraStandAlone") == 0)
        engine->setStandAloneMode(0);

    engine->setPluginAPI("VST2");
    engine->engage();

    ProcessDescription* description = engine->getProcessDescription();
    // Must come before setUpBuses, which works out the input pins from inputBusses: 0 busses give
    // 0 pins and no input arrangement.
    if (isSynth != 0 && std::strcmp(engine->getHostName(), "Digital Performer") == 0) {
        AM_STD::logString("fix for Digital Performer VST2 (no inputs)");
        description->inputBusses = 0;
    }

    // Counts published parameters, so a host index from 0 up to this number is a published index
    // and not an engine ID.
    getAeffect()->numParams = engine->getNumParameters(true);
    std::memset(inputConnected, 0, sizeof(inputConnected));
    std::memset(outputConnected, 0, sizeof(outputConnected));
    // Starts with no key reported as held; sendKeyStates sends differences from this array.
    std::memset(keyStates, 0, sizeof(keyStates));
    if (audioMaster != nullptr)
        setUpBuses(forceStereo);

    AM_STD::logString("AM_VST_base::suspend ()");
    // Makes the first processed block ask the host for its process level.
    levelDirty.store(1);
    AM_STD::logString("done AM_VST_base::suspend ()");

    // setChunk measures from here to tell a state restored with a song from one loaded later.
    creationTime = tickCountMs();
    // One bit per engine parameter, rounded up to whole words: 130 parameters need (130 + 63) / 64
    // = 3 words. At least one word is allocated, even for an engine without parameters.
    changedWords_ = (std::max(engine->getNumAllParameters(), 0) + 63) / 64;
    changedParameters_ = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(std::max(changedWords_, 1)));
    viewChanges_.resize(engine->getNumAllParameters());
    // Registered after the change bits and view marks have their size, because a notification may
    // come from another thread at once and write to them.
    engine->setNotifyCallback(&AM_VST_base::notificationCallback, reinterpret_cast<intptr_t>(this));
    if (services != nullptr) {
        // The bit map of held keys is looked up under VCC first and under MIDI when that is
        // missing or has an ID below 1. Readers take an index of 0 or less as not present.
        const ParamInfo* keys = services->findParameter("VCC", "KeyP");
        if (keys == nullptr || keys->ParamID < 1)
            keys = services->findParameter("MIDI", "KeyP");
        keyStateParameterIndex = keys != nullptr ? keys->ParamID : -1;
    }
}

// Derives pin counts, speaker arrangements and effect flags from the engine's process description.
// The arrangements made here also tell the audio code how many input busses there are, so pins and
// arrangements have to be changed together.
void AM_VST_base::setUpBuses(bool forceStereo) {
    const ProcessDescription* d = engine->getProcessDescription();
    AM_STD::log("ProcessDescription->inputBusses = %d", d->inputBusses);
    // Bus counts are held to 0 to 8, so a pin count cannot become negative or grow without bound
    // through them.
    const int32_t in = std::clamp(d->inputBusses, 0, 8), out = std::clamp(d->outputBusses, 0, 8);
    const int32_t channels = d->channelsPerBus;
    using namespace AM_VST2;
    auto make = [](VstSpeakerArrangement** arrangement, int32_t type, int32_t count) {
        if (allocateArrangement(arrangement, count))
            (*arrangement)->type = type;
    };
    if (forceStereo || channels == 2) {
        setNumInputs(2 * in);
        // The input arrangement spans the pins of every input bus, the output arrangement the main
        // bus alone. With two stereo inputs it holds 4 channels, which processReplacing12001
        // divides by 2 channels per bus to find 2 busses.
        if (in > 0)
            make(&inputArrangement, kSpeakerArrStereo, 2 * in);
        setNumOutputs(2 * out);
        make(&outputArrangement, kSpeakerArrStereo, 2);
    } else {
        setNumInputs(channels * in);
        setNumOutputs(out * channels);
        if (channels >= 0 && channels <= 2) {
            if (in > 0)
                make(&inputArrangement, kSpeakerArrStereo, 2 * in);
            make(&outputArrangement, kSpeakerArrStereo, 2);
        } else if (channels == 6 || channels == 8) {
            if (in > 0)
                make(&inputArrangement, kSpeakerArr51, channels * in);
            make(&outputArrangement, kSpeakerArr51, channels);
        } else {
            AM_STD::logString("WRONG NUMBER OF CHANNELS - FLEASE PIX!");
            // Other channel counts get arrangements that claim 0 channels, so the audio code
            // counts no input busses for them.
            const int32_t count = std::clamp(channels, 0, kMaxArrangementChannels);
            if (in > 0 && allocateArrangement(&inputArrangement, count))
                inputArrangement->numChannels = 0;
            if (allocateArrangement(&outputArrangement, count))
                outputArrangement->numChannels = 0;
        }
    }
    setFlag(effFlagsCanReplacing, true);
    // Stays 0 until the host gets or sets a speaker arrangement; until then blocks use the plain
    // stereo routing.
    surroundAware = 0;
    AM_STD::log("LATENCY %s:%d", d->displayName, d->latency);
    setInitialDelay(d->latency);
    setFlag(effFlagsIsSynth, isSynth != 0);
    setFlag(effFlagsNoSoundInStop, false);
    setFlag(effFlagsProgramChunks, true);
}

void AM_VST_base::close() {
    // The engine's timer thread tells the wrapper of program changes and latency through a
    // virtual call; it ends here, before the destructors rewrite what that call goes through.
    if (engine != nullptr)
        engine->setNotifyCallback(nullptr, 0);
}

// Takes the parts down in the order of their dependence: editor, notifications, engine, then the
// arrangements.
AM_VST_base::~AM_VST_base() {
    AM_STD::logString("AM_VST_base::~AM_VST_base ()");
    setEditor(nullptr);
    if (engine != nullptr) {
        // Repeated from close() for an instance that is destroyed without it; from here the engine
        // has no pointer to this object to call back through.
        engine->setNotifyCallback(nullptr, 0);
        // The last living instance writes the MIDI bank cache. The count is read while this engine
        // still exists, so it is 1 and not 0.
        if (engine->getInstanceCount() == 1)
            engine->writeMidiBankCache();
        engine->beforeDelete();
        delete engine;
        engine = nullptr;
        // services points into the engine just deleted, so it is cleared together with it.
        services = nullptr;
    }
    deallocateArrangement(&inputArrangement);
    deallocateArrangement(&outputArrangement);
    AM_STD::log("done AM_VST_base::~AM_VST_base () %s", "VexaKT");
}

// ---- suspend, resume, sample rate ----

void AM_VST_base::suspend() {
    AM_STD::logString("AM_VST_base::suspend ()");
    // Suspending asks for the process level again with the next block and leaves the engine as it
    // is; the reset happens in resume().
    levelDirty.store(1);
    AM_STD::logString("done AM_VST_base::suspend ()");
}

void AM_VST_base::resume() {
    // canDo lists receiveVstMidiEvent, so with that list effects that are no synth ask for events
    // as well.
    if ((getAeffect()->flags & AM_VST2::effFlagsIsSynth) != 0 || canDo("receiveVstMidiEvent") == 1)
        wantEvents(1);
    AM_STD::logString("AM_VST_base::resume ()");
    if (engine != nullptr)
        engine->reset();
    levelDirty.store(1);
    AM_STD::logString("done AM_VST_base::resume ()");
}

// Stores the rate in the forms the engine reads and then resets it. A refused rate leaves the
// former rate in place and causes no reset.
void AM_VST_base::setSampleRate(float rate) {
    // NaN and infinity are turned away along with rates outside 1 Hz to 2 MHz; the periods below
    // divide by the rate, so zero must not get through.
    if (!std::isfinite(rate) || rate < 1.0f || rate > 2.0e6f) {
        AM_STD::log("AM_VST_base::setSampleRate refused %f", rate);
        return;
    }
    AM_VST2_EffectBase::setSampleRate(rate);
    if (engine == nullptr)
        return;
    AM_HostInfo* hi = engine->getHostInfo();
    if (hi != nullptr) {
        hi->sampleRate = rate;
        hi->samplePeriod = 1.0f / rate;
        hi->sampleRateD = static_cast<double>(rate);
        hi->samplePeriodD = 1.0 / static_cast<double>(rate);
        // Truncated and not rounded: 44100.5 is stored as 44100.
        hi->sampleRateInt = static_cast<int32_t>(rate);
    }
    // Comes last, so the engine resets with the new rate already in its host info.
    engine->reset();
}

int32_t AM_VST_base::startProcess() {
    // The host may change its process level between a stop and the next start, so both calls have
    // it read again.
    levelDirty.store(1);
    return 1;
}

int32_t AM_VST_base::stopProcess() {
    levelDirty.store(1);
    return 1;
}

// ---- parameters ----

const ParamInfo* AM_VST_base::resolveParameter(int32_t index) {
    if (engine == nullptr || index < 0)
        return nullptr;
    // Indexes from kUnpublishedOffset on address engine IDs directly: kUnpublishedOffset + 5 is
    // engine parameter 5. Lower ones are published indexes, which can name a different parameter
    // for the same number.
    if (index >= kUnpublishedOffset)
        return engine->getParamInfo(index - kUnpublishedOffset, false);
    return engine->getParamInfo(index, true);
}

void AM_VST_base::setParameter(int32_t index, float value) {
    float x = 0.0f;
    // take() checks the host's value and leaves the one to use in x; a refused value ends here and
    // changes nothing.
    if (engine == nullptr || !AM_HostValue::take(value, refusedValues_, "AM_VST_base::setParameter", index, x))
        return;
    const ParamInfo* info = resolveParameter(index);
    if (info == nullptr)
        return;
    // The inverse of normalised(): with a range of -100 to 100, 0.75 becomes 200 * 0.75 - 100 =
    // 50.
    float v = (info->maxValue - info->minValue) * x + info->minValue;
    // Rounds to the nearest whole step with halves going up, so 2.5 becomes 3 and -2.5 becomes -2.
    if (isStepped(*info))
        v = std::floor(v + 0.5f);
    // Hosts call this from any thread, the audio thread between blocks included: the engine
    // takes the value with its next block. The host is not told of its own change.
    engine->postParameterValue(info->ParamID, v, false);
    // The editor's controls follow with its next tick, on its own thread.
    viewChanges_.mark(info->ParamID);
}

float AM_VST_base::getParameter(int32_t index) {
    if (engine == nullptr)
        return 0.0f;
    const ParamInfo* info = resolveParameter(index);
    if (info == nullptr)
        return 0.0f;
    // The ID from the info is used here, not the host's index, since the engine numbers its
    // parameters differently from the published list.
    const float v = engine->getDisplayedValue(info->ParamID, false);
    if (info->maxValue == info->minValue)
        return info->minValue;
    // Undoes the scaling of setParameter, so 50 in a range of -100 to 100 is reported as 0.75.
    return (v - info->minValue) / (info->maxValue - info->minValue);
}

void AM_VST_base::getParameterName(int32_t index, char* text) {
    if (engine == nullptr) {
        AM_VST2_copyText(text, kParameterTextSize, "empty");
        return;
    }
    const ParamInfo* info = resolveParameter(index);
    // An unknown index leaves the host's text buffer untouched.
    if (info == nullptr)
        return;
    // The name is put together as module, colon and parameter name. The module's short name may
    // fill its array without a terminator, hence the bounded length.
    const AM_ModuleEntry* module = engine->getModule(info->ownerIndex);
    const std::string moduleName =
        module != nullptr ? std::string(module->shortName, strnlen(module->shortName, sizeof(module->shortName)))
                          : std::string();
    std::string name = moduleName + ": " + std::string(info->longNameText());
    // A text too long for the host's buffer is built again with the parameter's short name; if
    // even that is too long, the copy is bounded by the same size.
    if (name.size() > kParameterTextSize - 1)
        name = moduleName + ": " + std::string(info->shortNameText());
    AM_VST2_copyText(text, kParameterTextSize, name.c_str());
}

void AM_VST_base::getParameterDisplay(int32_t index, char* text) {
    if (engine == nullptr) {
        AM_VST2_copyText(text, kParameterTextSize, "empty");
        return;
    }
    const ParamInfo* info = resolveParameter(index);
    if (info == nullptr) {
        AM_VST2_copyText(text, kParameterTextSize, "");
        return;
    }
    // Steps with names are shown by name; a step without one and the other kinds fall through to a
    // number with two decimals.
    const float value = engine->getDisplayedValue(info->ParamID, false);
    if (info->kind() == AM_ParamType::kStepped && engine->getParaMan() != nullptr) {
        const AM_ValueName* names = nullptr;
        const int32_t count = engine->getParaMan()->getValueStrings(info->ParamID, &names);
        // Names are counted from the lowest value: with a minimum of 1, the value 3 takes
        // names[2].
        const float offset = value - info->minValue;
        // Checked as a float before the cast, because converting NaN or a number beyond the
        // integer's range is undefined in C++.
        if (names != nullptr && count > 0 && std::isfinite(offset) && offset >= 0.0f &&
            offset < static_cast<float>(count)) {
            const AM_ValueName& entry = names[static_cast<int32_t>(offset)];
            const std::string name(entry, strnlen(entry, sizeof(AM_ValueName)));
            AM_VST2_copyText(text, kParameterTextSize, name.c_str());
            return;
        }
    }
    char number[64];
    std::snprintf(number, sizeof(number), "%.2f", static_cast<double>(value));
    AM_VST2_copyText(text, kParameterTextSize, number);
}

void AM_VST_base::getParameterLabel(int32_t index, char* label) {
    if (engine == nullptr) {
        AM_VST2_copyText(label, kParameterTextSize, "empty");
        return;
    }
    const ParamInfo* info = resolveParameter(index);
    if (info == nullptr) {
        AM_STD::logString("Warning: AM_VST_base::getParameterLabel paramInfo is null. That's unexpected!");
        AM_VST2_copyText(label, kParameterTextSize, "unit");
        return;
    }
    std::string unit(info->unitText());
    // A parameter without a unit whose range is 0 to 100 or -100 to 100 is labelled as a
    // percentage.
    if (unit.empty() && info->maxValue == 100.0f && (info->minValue == 0.0f || info->minValue == -100.0f))
        unit = "%";
    AM_VST2_copyText(label, kParameterTextSize, unit.c_str());
}

// ---- programs ----

void AM_VST_base::keepProgramName(const char* text) {
    // Stores the name and tells the host, but not the editor. Callers that want an open editor to
    // show it use setProgramName.
    AM_VST2_copyText(programName, sizeof(programName), text);
    updateDisplay();
}

void AM_VST_base::setProgramName(const char* text) {
    // A name equal to the present one ends here, so hosts that repeat the name cause no further
    // display updates.
    if (text == nullptr || std::strncmp(text, programName, sizeof(programName)) == 0)
        return;
    keepProgramName(text);
    // The view interface exists while the editor is open; with a closed editor the name is kept
    // and read by the next open().
    if (auto* editor = dynamic_cast<AM_VST_Editor*>(getEditor()); editor != nullptr && editor->isOpen())
        if (AM_VST_View_Interface* view = editor->getViewInterface())
            view->externSetPresetName(text);
}

// Fits the stored name into the host's program name field and marks a shortened one.
void AM_VST_base::getProgramName(char* text) {
    if (text == nullptr)
        return;
    const size_t length = strnlen(programName, sizeof(programName) - 1);
    char shown[AM_VST2::kMaxProgramNameLength] = {};
    // Up to 23 characters are shown whole. A name of 30 shows its first 20 and then "...", which
    // makes 23 and leaves the zero from the initialisation as terminator.
    if (length <= 23) {
        std::memcpy(shown, programName, length);
    } else {
        std::memcpy(shown, programName, 20);
        std::memcpy(shown + 20, "...", 3);
    }
    // For Tracktion the byte 0xAB is replaced by an underscore in the shown copy; programName
    // keeps it, and so does the chunk.
    if (engine != nullptr && std::strcmp(engine->getHostName(), "Tracktion") == 0)
        std::replace(std::begin(shown), std::end(shown), static_cast<char>(0xAB), '_');
    AM_VST2_copyText(text, sizeof(shown), shown);
}

// The indexes are ignored: whichever program the host asks for, it gets the current name.
bool AM_VST_base::getProgramNameIndexed(int32_t, int32_t, char* text) {
    getProgramName(text);
    return true;
}

// ---- chunks ----

int32_t AM_VST_base::getChunk(void** data, bool isPreset) {
    if (engine == nullptr || data == nullptr)
        return 0;
    // What the host set a moment ago belongs in the state it saves now.
    engine->flushPostedChanges();
    int32_t size = 0;
    const char* text = nullptr;
    // A preset is saved without the program name; a bank passes it along as a "#pgm=" line, which
    // setChunk looks for at the start of the text.
    if (isPreset) {
        text = engine->getStateInfo(&size, 0, nullptr);
    } else {
        // The whole name: the chunk restores it, however the host shows it.
        char line[80];
        std::snprintf(line, sizeof(line), "#pgm=%s", programName);
        text = engine->getStateInfo(&size, 1, line);
    }
    // An engine without a state gives the host a null pointer together with the size 0.
    if (text == nullptr || size <= 0) {
        *data = nullptr;
        return 0;
    }
    // The engine reuses its text for the editor and the MIDI programs; the host keeps a copy of
    // its own until it asks again.
    chunk_.assign(text, static_cast<size_t>(size));
    *data = chunk_.data();
    return static_cast<int32_t>(chunk_.size());
}

// Loads a state from the host and answers 1 when the engine took it. The preset flag is ignored,
// so presets and banks take the same way.
int32_t AM_VST_base::setChunk(void* data, int32_t size, bool) {
    if (engine == nullptr)
        return 0;
    // More than 8 bytes also guarantees that the "#pgm=" prefix can be compared and skipped below
    // without leaving the buffer.
    if (data == nullptr || size <= 8) {
        AM_STD::log("AM_VST_base::setChunk: a state of %d bytes is too short to be one, not loaded", data == nullptr ? 0 : size);
        return 0;
    }
    const auto* text = static_cast<const char*>(data);
    // Unsigned subtraction stays right when the tick count wraps between the two readings. The
    // division drops the rest, so 1999 ms count as 1 second.
    uint32_t seconds = (tickCountMs() - creationTime) / 1000u;
    // For Cakewalk the age is set to 0, so there the block count alone decides whether a song is
    // being restored.
    if (strcasecmp(engine->getHostName(), "Cakewalk") == 0)
        seconds = 0;
    bool fromSong = false;
    // A state that comes within 2 seconds of construction and before a second block has run is
    // taken as part of a song.
    if (seconds < 2 && blockCounter.load(std::memory_order_relaxed) < 2) {
        g_restoredFromSong = true;
        fromSong = true;
    }
    // The flag is shared and stays set, so states that other instances receive later in this
    // process are marked as well.
    if (g_restoredFromSong)
        engine->getProcessDescription()->loadedFromSong = 1;

    // A state already refused is recognised when the host sends it again and is not given to the
    // engine a second time.
    if (refusedState_.isRepeat(text, size))
        return 0;
    // The program is named only after the engine took the state: a refused state changes nothing.
    const bool loaded = engine->setStateInfo(text, size, fromSong ? 1 : 0);
    if (loaded) {
        // A state can change many parameters at once, so the editor is told to look at all of them
        // with its next tick.
        viewChanges_.markAll();
        refusedState_.forget();
    } else {
        AM_STD::log("AM_VST_base::setChunk: the state of %d bytes was not loaded", size);
        refusedState_.remember(text, size);
    }
    // "#pgm=Warm Pad" followed by a carriage return and a line feed gives "Warm Pad": the line
    // ends at the line feed and the carriage return is dropped below. Without a line feed the rest
    // of the state counts as the line.
    if (loaded && std::strncmp(text, "#pgm=", 5) == 0) {
        const char* start = text + 5;
        const size_t available = static_cast<size_t>(size) - 5;
        const char* end = static_cast<const char*>(std::memchr(start, '\n', available));
        size_t length = end != nullptr ? static_cast<size_t>(end - start) : available;
        // Caps the name before it is copied, as a state without a line end could be very long.
        length = std::min<size_t>(length, 255);
        std::string name(start, length);
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        // Cuts the name at an embedded zero, so its length agrees with what c_str() shows.
        name.resize(strnlen(name.c_str(), name.size()));
        setProgramName(name.c_str());
        // setProgramName returns early when the name is unchanged, though the values are new, so
        // the display is updated here in any case.
        updateDisplay();
    }
    engine->sendMessage(0, 79, static_cast<int32_t>(seconds), nullptr);
    return loaded ? 1 : 0;
}

// ---- pins and speakers ----

bool AM_VST_base::getInputProperties(int32_t index, VstPinProperties* props) {
    if (engine == nullptr)
        return true;
    const ProcessDescription* d = engine->getProcessDescription();
    // Pins run through the busses one after another: two stereo busses have the pins 0 to 3.
    if (index < 0 || index >= d->inputBusses * d->channelsPerBus)
        return false;
    if (props == nullptr)
        return true;
    // With two inputs and one output the second bus is the sidechain; in stereo its first pin is
    // pin 2, the one given this label.
    if (d->inputBusses == 2 && d->outputBusses == 1 && index == 2)
        std::snprintf(props->label, sizeof(props->label), "%s External Sidechain", d->displayName);
    else
        std::snprintf(props->label, sizeof(props->label), "%s-In%d", d->displayName, index);
    std::memset(props->shortLabel, 0, sizeof(props->shortLabel));
    std::memcpy(props->shortLabel, d->displayName, strnlen(d->displayName, 6));
    // At most six characters of the name, one digit and the terminator fill the eight bytes of a
    // VST short label. The remainder keeps it to one digit, so pin 12 shows 2.
    props->shortLabel[strnlen(d->displayName, 6)] = static_cast<char>('0' + index % 10);
    props->flags = AM_VST2::kVstPinIsActive | (d->channelsPerBus != 1 ? AM_VST2::kVstPinIsStereo : 0);
    return true;
}

bool AM_VST_base::getOutputProperties(int32_t index, VstPinProperties* props) {
    if (engine == nullptr)
        return true;
    const ProcessDescription* d = engine->getProcessDescription();
    if (index < 0 || index >= d->outputBusses * d->channelsPerBus)
        return false;
    if (props == nullptr)
        return true;
    // Output labels count from 1 where the input labels count from 0: pin 0 is "Out1", and pin 9
    // has 0 as its short digit.
    std::snprintf(props->label, sizeof(props->label), "%s-Out%d", d->displayName, index + 1);
    std::memset(props->shortLabel, 0, sizeof(props->shortLabel));
    std::memcpy(props->shortLabel, d->displayName, strnlen(d->displayName, 6));
    props->shortLabel[strnlen(d->displayName, 6)] = static_cast<char>('0' + (index + 1) % 10);
    props->flags = AM_VST2::kVstPinIsActive | (d->channelsPerBus != 1 ? AM_VST2::kVstPinIsStereo : 0);
    return true;
}

bool AM_VST_base::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    if (input != nullptr)
        *input = inputArrangement;
    if (output != nullptr)
        *output = outputArrangement;
    // Asking is enough: from the next block on, the buffers are routed by the arrangements and no
    // longer as plain stereo.
    surroundAware = 1;
    return true;
}

// Compares the host's arrangements with what the effect can take and answers false when one of
// them was not accepted. By then the effect's own arrangements may have changed, and
// getSpeakerArrangement gives the result.
bool AM_VST_base::setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    if (engine == nullptr)
        return true;
    if (input == nullptr || output == nullptr)
        return false;
    surroundAware = 1;
    const ProcessDescription* d = engine->getProcessDescription();
    const int32_t inputChannels = d->channelsPerBus * d->inputBusses;
    AM_STD::log("AM_VST_base::setSpeakerArrangement, pluginInput->numChannels = %d, "
                "ProcessDescription->channelsPerBus * ProcessDescription->inputBusses = %d",
                input->numChannels, inputChannels);
    bool answer = true;
    auto follow = [&](VstSpeakerArrangement** owned, const VstSpeakerArrangement* offered, int32_t capacity) {
        // Too many channels put the effect's own width back: with a stereo bus as the limit, an
        // offer of 6 channels leaves a 2-channel stereo arrangement and the answer false.
        if (offered->numChannels > capacity) {
            if (allocateArrangement(owned, std::clamp(d->channelsPerBus, 0, kMaxArrangementChannels)))
                (*owned)->type = speakerTypeFor(d->channelsPerBus);
            answer = false;
        } else if (!matchArrangement(owned, offered)) {
            answer = false;
        }
    };
    // The input limit counts the channels of all input busses, so a sidechain fits in; the output
    // limit is one bus.
    follow(&inputArrangement, input, inputChannels);
    follow(&outputArrangement, output, d->channelsPerBus);
    AM_STD::log("resulting in SpeakerArrangement plugInput->numChannels %d - plugOutput->numChannels %d",
                inputArrangement != nullptr ? inputArrangement->numChannels : 0,
                outputArrangement != nullptr ? outputArrangement->numChannels : 0);
    return answer;
}

// ---- MIDI ----

int32_t AM_VST_base::processEvents(VstEvents* events) {
    // The host hands the block's events over on the audio thread.
    AM_STD::RealTimeThread audioThread;
    if (engine == nullptr || events == nullptr)
        return 1;
    for (int32_t e = 0; e < events->numEvents; ++e) {
        const VstEvent* event = events->events[e];
        // Other event types, such as system exclusive, are skipped without ending the list.
        if (event == nullptr || event->type != AM_VST2::kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        const auto status = static_cast<uint8_t>(midi->midiData[0]);
        // Leaves channel messages from 0x80 to 0xEF; a first byte below that is data, one above it
        // a system message.
        if (status < 0x80 || status >= 0xF0)
            continue;
        const int32_t channel = status & 15;
        // Data bytes carry seven bits; a host's stray high bit must not reach per-key tables.
        const int32_t d1 = midi->midiData[1] & 0x7F, d2 = midi->midiData[2] & 0x7F;
        // A negative offset would lie before the block, so the event is moved to its first frame.
        const int32_t time = std::max(midi->deltaFrames, 0);
        switch (status & 0xF0) {
        case 0x80:
            // A note-off goes to the engine as a note with velocity 0, the same form that a
            // note-on with velocity 0 takes below. The release velocity is not passed on.
            engine->processEvent(0, channel, static_cast<float>(d1), 0.0f, time);
            break;
        case 0x90:
            engine->processEvent(0, channel, static_cast<float>(d1), static_cast<float>(d2), time);
            break;
        case 0xA0:
            // Pressure on a single key names that key and scales 0 to 127 to 0 to 1. Channel
            // pressure, further down, uses the same event with -1 in place of a key.
            engine->processEvent(4, channel, static_cast<float>(d1), static_cast<float>(d2) / 127.0f, time);
            break;
        case 0xB0:
            engine->handleControlChange(channel, d1, d2, time);
            break;
        case 0xC0: {
            // The main thread reads the program name: it takes the new one at its next call.
            char name[64] = {};
            // Name and view marks change only if the engine accepted the program number; otherwise
            // the former name stays.
            if (engine->setMidiProgram(d1, name)) {
                viewChanges_.markAll();
                name[sizeof(name) - 1] = '\0';
                // A sequence lock: odd while the name is written. The characters are stored with
                // release, so that a reader who sees one of them also sees the odd sequence.
                const uint32_t sequence = midiProgramSequence_.load(std::memory_order_relaxed);
                midiProgramSequence_.store(sequence + 1, std::memory_order_relaxed);
                for (size_t i = 0; i < midiProgramName_.size(); ++i)
                    midiProgramName_[i].store(name[i], std::memory_order_release);
                // Even again and stored with release: a reader that loads this number with acquire
                // sees the complete name.
                midiProgramSequence_.store(sequence + 2, std::memory_order_release);
            }
            break;
        }
        case 0xD0:
            engine->processEvent(4, channel, -1.0f, static_cast<float>(d1) / 127.0f, time);
            break;
        case 0xE0:
            // Joins two 7-bit halves, the low one first in the message. 64 and 0 give 8192, so the
            // bend is 0; the lowest value gives -1 and the highest, 16383, gives 8191 / 8192, just
            // below 1.
            engine->processEvent(2, channel, 0.0f, static_cast<float>(((d2 << 7) | d1) - 8192) / 8192.0f, time);
            break;
        default:
            break;
        }
    }
    return 1;
}

// ---- audio ----

void AM_VST_base::processReplacing(float** inputs, float** outputs, int32_t frames) {
    processReplacing12001(inputs, outputs, frames);
}

// Translates the host's process level into the engine's render mode. In VST 2.4 the levels 1 to 3
// are user, realtime and prefetch; they share mode 0. An unknown level gives -1.
void AM_VST_base::applyProcessLevel() {
    const int32_t level = getCurrentProcessLevel();
    if (level == AM_VST2::kProcessLevelOffline)
        engine->setRenderMode(1);
    else if (level >= 1 && level <= 3)
        engine->setRenderMode(0);
    else
        engine->setRenderMode(-1);
}

// Renders one block: it points the host info at the host's buffers, fills in tempo and position,
// lets the engine render and then publishes the held keys. It runs on the audio thread.
void AM_VST_base::processReplacing12001(float** inputs, float** outputs, int32_t frames) {
    // The thread's marks are looked up once and used both by the guard below and by the engine's
    // render call.
    AM_STD::ThreadMarks& marks = AM_STD::threadMarks();
    AM_STD::RealTimeThread audioThread(marks);
    // setChunk only asks whether two blocks have run: past that the count stays.
    if (blockCounter.load(std::memory_order_relaxed) < 2)
        blockCounter.fetch_add(1, std::memory_order_relaxed);
    // Nothing is written to the outputs on these early returns, though the block has been counted.
    if (engine == nullptr || frames <= 0 || outputs == nullptr)
        return;
    AM_HostInfo* hi = engine->getHostInfo();
    if (hi == nullptr)
        return;
    // In offline mode the level is asked with every block, so the change back to realtime is
    // noticed even when the host neither suspends nor restarts.
    if (levelDirty.load(std::memory_order_relaxed) != 0 || engine->getRenderMode() == 1) {
        applyProcessLevel();
        levelDirty.store(0, std::memory_order_relaxed);
    }
    // Very small floats are flushed until this method returns, as computing with denormals can be
    // many times slower.
    AM_Platform::ScopedFlushDenormals denormals;

    const ProcessDescription* d = engine->getProcessDescription();
    // At least 1, as the channel count is divided by it next.
    const int32_t perBus = std::max(d->channelsPerBus, 1);
    const int32_t inputBusses =
        isSynth != 0 || inputArrangement == nullptr ? 0 : inputArrangement->numChannels / perBus;
    // A null input array counts as no pins, which keeps the routing below from reading through it.
    const int32_t numInputs = inputs != nullptr ? getAeffect()->numInputs : 0;
    const int32_t numOutputs = getAeffect()->numOutputs;
    constexpr int32_t kSlots = AM_HostInfo::kMaxBusChannels;

    if (surroundAware != 0) {
        // Limited by the pins the host knows, so the loops do not read past the end of its pointer
        // array, whatever the arrangement claims.
        const int32_t inputChannels = inputArrangement != nullptr ? std::min(inputArrangement->numChannels, numInputs) : 0;
        const int32_t outputChannels = std::min(
            outputArrangement != nullptr ? outputArrangement->numChannels : numOutputs, numOutputs);
        // One log for the whole process, taken from the first such block, since this code runs for
        // every block.
        if (!g_routingLogged) {
            g_routingLogged = true;
            AM_STD::log("SurroundAware! numInputBusses = %d", inputBusses);
            AM_STD::log("plugOutput->numChannels = %d", outputChannels);
            if (inputBusses > 0) {
                AM_STD::log("VST2ProcessReplacing(): numInputBusses = %d, numChannels = %d", inputBusses,
                            inputChannels);
                if (inputChannels == 4 && inputBusses == 2)
                    AM_STD::logString("yo, stereo input + stereo sidechain");
                else if (inputChannels == 2 && inputBusses == 1)
                    AM_STD::logString("hm, stereo input.. and nothing else.. thanks host.");
            } else {
                AM_STD::logString(
                    "ERROR?: SurroundAware but busses == 0? not sure we cover that case at the moment?");
            }
        }
        // Host buffers may differ from block to block, so slots left from an earlier and wider
        // layout are emptied first.
        for (int32_t i = 0; i < kSlots; ++i) {
            hi->inputs[i] = nullptr;
            hi->sideChains[i] = nullptr;
        }
        if (inputBusses > 0) {
            // Channels per bus: 4 channels on 2 busses give 2, so inputs 0 and 1 are the main
            // input and 2 and 3 become sidechain slots 0 and 1.
            const int32_t c = inputChannels / inputBusses;
            for (int32_t i = 0; i < std::min(inputChannels, kSlots); ++i) {
                if (i < c)
                    hi->inputs[i] = inputs[i];
                else if (i - c < kSlots)
                    hi->sideChains[i - c] = inputs[i];
            }
            // Two mono busses: main input and sidechain got one channel each, and each is doubled
            // to serve as left and right.
            if (inputChannels == 2 && inputBusses == 2) {
                hi->inputs[1] = hi->inputs[0];
                hi->sideChains[1] = hi->sideChains[0];
            }
        }
        for (int32_t i = 0; i < kSlots; ++i)
            hi->outputs[i] = i < outputChannels ? outputs[i] : nullptr;
        // With a single output channel both slots share its buffer, as in the stereo routing
        // below.
        if (outputChannels == 1)
            hi->outputs[1] = hi->outputs[0];
    } else {
        hi->sideChains[0] = hi->sideChains[1] = nullptr;
        // The plain routing handles stereo alone; with fewer than two input pins the engine gets
        // null inputs.
        if (inputBusses > 0 && numInputs >= 2) {
            hi->inputs[0] = inputs[0];
            hi->inputs[1] = inputs[1];
            // The sidechain needs a second bus, four pins and a real buffer on the third.
            // Otherwise its slots keep the null set above.
            if (inputBusses > 1 && numInputs >= 4 && inputs[2] != nullptr) {
                hi->sideChains[0] = inputs[2];
                hi->sideChains[1] = inputs[3];
            }
        } else {
            hi->inputs[0] = hi->inputs[1] = nullptr;
        }
        hi->outputs[0] = numOutputs > 0 ? outputs[0] : nullptr;
        hi->outputs[1] = numOutputs > 1 ? outputs[1] : hi->outputs[0];
    }

    // Used when the host gives no time info: 4/4 at 120 beats per minute, stopped at position 0.
    int32_t numerator = 4, denominator = 4;
    double tempo = 120.0, quarter = 0.0, barStart = 0.0;
    uint8_t playing = 0;
    if (const VstTimeInfo* time = getTimeInfo(kTimeFilter)) {
        // A host may leave fields it does not fill at zero or worse; those keep the defaults.
        if (time->timeSigNumerator > 0 && time->timeSigDenominator > 0) {
            numerator = time->timeSigNumerator;
            denominator = time->timeSigDenominator;
        }
        if (std::isfinite(time->tempo))
            tempo = time->tempo;
        if (std::isfinite(time->ppqPos))
            quarter = time->ppqPos;
        if (std::isfinite(time->barStartPos))
            barStart = time->barStartPos;
        playing = (time->flags & AM_VST2::kVstTransportPlaying) != 0 ? 1 : 0;
        // With a position that is not finite, the loop range of the last block that had one stays
        // in force.
        if (std::isfinite(time->cycleStartPos) && std::isfinite(time->cycleEndPos)) {
            hi->cycleStart = time->cycleStartPos;
            hi->cycleEnd = time->cycleEndPos;
        }
        hi->cycleActive = (time->flags & AM_VST2::kVstTransportCycleActive) != 0 ? 1 : 0;
        if ((time->flags & AM_VST2::kVstTransportChanged) != 0)
            engine->setTransportChanged();
    }
    // A bar in quarter notes: 6/8 gives 6 * 4 / 8 = 3, and 7/8 gives 3.5.
    hi->QuartersPerBar = static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
    // The test above lets finite zero and negative tempos through; they are replaced by 120 here.
    hi->tempo = tempo > 0.0 ? tempo : 120.0;
    hi->framesInBlock = frames;
    setCurrentQuarter(hi, quarter, barStart, playing);
    hi->UpBeatQuarter = barStart;

    // Runs after the buffers, tempo and position are in the host info, which is how they reach the
    // engine; the call itself carries just the marks.
    engine->renderWith(marks);

    // The keys held now, for the main thread (the engine writes them on this thread only).
    if (keyStateParameterIndex > 0)
        if (const auto* keys = static_cast<const uint8_t*>(engine->getParameterValueComplex(keyStateParameterIndex))) {
            uint64_t words[2];
            // 16 bytes hold one bit for each of the 128 MIDI keys. They are copied, since the
            // engine's bytes need not be aligned for 64-bit reads.
            std::memcpy(words, keys, sizeof(words));
            bool changed = false;
            for (int i = 0; i < 2; ++i)
                if (heldKeys_[i].load(std::memory_order_relaxed) != words[i]) {
                    heldKeys_[i].store(words[i], std::memory_order_relaxed);
                    changed = true;
                }
            // One notification for the block, however many keys changed. AM_VST_Edit turns code 7
            // into a flag and sends the keys from the main thread.
            if (changed)
                handleEngineNotification(7, 0);
        }
}

// The two words are read one after the other, so a change may fall between them; the notification
// that follows it leads to another reading.
void AM_VST_base::heldKeys(uint8_t (&keys)[16]) const {
    const uint64_t words[2] = {heldKeys_[0].load(std::memory_order_relaxed), heldKeys_[1].load(std::memory_order_relaxed)};
    std::memcpy(keys, words, sizeof(keys));
}

void AM_VST_base::legacyProcess(float** inputs, float** outputs, int32_t frames) {
    if (!g_legacyProcessLogged) {
        g_legacyProcessLogged = true;
        AM_STD::logString("VST2.4 doesn't support process() anymore!");
    }
    processReplacing(inputs, outputs, frames);
}

// ---- engine notifications ----

void AM_VST_base::onMainThreadCall() {
    if (engine != nullptr) {
        // Deferred notifications come first: the flags they raise are then delivered within this
        // same call.
        engine->takeDeferredNotifications();
        deliverEngineChanges();
    }
    AM_VST2_EffectBase::onMainThreadCall();
}

// A plain function for the engine to call; userData is the instance given at registration. The
// virtual call lets AM_VST_Edit see the notification too.
int32_t AM_VST_base::notificationCallback(int32_t code, int32_t value, intptr_t userData) {
    if (auto* effect = reinterpret_cast<AM_VST_base*>(userData))
        effect->handleEngineNotification(code, value);
    return 0;
}

void AM_VST_base::handleEngineNotification(int32_t code, int32_t value) {
    if (engine == nullptr)
        return;
    // Any thread, the audio thread and host calls still under way included: only flags here.
    switch (code) {
    case AM_AudioMan::kNotifyParameter:
        // Parameter 200 is bit 8 of word 3. The range test keeps the write inside the allocated
        // words, and repeated changes set the same bit again.
        if (value >= 0 && value < changedWords_ * 64) {
            changedParameters_[static_cast<size_t>(value / 64)].fetch_or(uint64_t{1} << (value % 64),
                                                                         std::memory_order_relaxed);
            // Stored with release after the bit, so the main thread, which takes the flag with
            // acquire, finds the bit as well.
            changedAny_.store(true, std::memory_order_release);
        }
        viewChanges_.mark(value);
        return;
    case AM_AudioMan::kNotifyProgram:
        viewChanges_.markAll();
        presetChanged_.store(true, std::memory_order_release);
        return;
    case AM_AudioMan::kNotifyLatency: {
        const ProcessDescription* d = engine->getProcessDescription();
        AM_STD::log("%s VST telling %s about %d samples latency", d->displayName, engine->getHostName(), value);
        // A newer latency overwrites one not yet delivered. Negative values become 0, because -1
        // stands for nothing pending.
        pendingLatency_.store(std::max(value, 0), std::memory_order_release);
        return;
    }
    default:
        return;
    }
}

// Runs on the main thread and hands over what the flags have gathered: the MIDI program name, a
// changed preset, changed parameters and the latency.
void AM_VST_base::deliverEngineChanges() {
    // A program the audio thread changed to: its name, unless the audio thread is writing it.
    const uint32_t sequence = midiProgramSequence_.load(std::memory_order_acquire);
    // An odd number means the name is being written, and a number already taken means nothing new;
    // both wait for a later call.
    if (sequence != midiProgramTaken_.load(std::memory_order_relaxed) && sequence % 2 == 0) {
        char name[64];
        // Acquire on each character keeps the second look at the sequence below from moving ahead
        // of these reads.
        for (size_t i = 0; i < midiProgramName_.size(); ++i)
            name[i] = midiProgramName_[i].load(std::memory_order_acquire);
        // If the number moved, the copy may mix two names and is dropped. midiProgramTaken_ is
        // then not advanced, so the next call tries again.
        if (midiProgramSequence_.load(std::memory_order_relaxed) == sequence) {
            midiProgramTaken_.store(sequence, std::memory_order_relaxed);
            name[sizeof(name) - 1] = '\0';
            keepProgramName(name);
        }
    }
    // The flag is cleared before the name is read, so a preset change that arrives meanwhile
    // raises it again for the next call.
    if (presetChanged_.exchange(false, std::memory_order_acq_rel)) {
        char buffer[64] = {};
        engine->getPresetName(buffer, 63);
        buffer[63] = '\0';
        setProgramName(buffer);
        // A whole new set of values: the host reads them again.
        updateDisplay();
    }
    // Cleared before the words are scanned: a bit set during the scan is either taken now or has
    // its flag standing for the next call.
    if (changedAny_.exchange(false, std::memory_order_acq_rel)) {
        // Published parameters the engine changed itself (MIDI learn, scripts, a load) are the
        // host's automation as if the user had moved them.
        for (int32_t w = 0; w < changedWords_; ++w) {
            uint64_t bits = changedParameters_[static_cast<size_t>(w)].exchange(0, std::memory_order_relaxed);
            // Visits the set bits from the lowest up, and bits - 1 removes the one just handled:
            // in word 1, binary 1010 gives the parameters 65 and 67.
            while (bits != 0) {
                const int32_t index = w * 64 + std::countr_zero(bits);
                bits &= bits - 1;
                const ParamInfo* info = engine->getParamInfo(index, false);
                // Complex values, meters and parameters that are not automatable or not published
                // have no place in the host's automation and are passed over.
                if (info == nullptr || info->kind() == AM_ParamType::kComplex || info->kind() == AM_ParamType::kMeter ||
                    (info->flagBits() & AM_ParamFlag::kAutomatable) == 0 || info->publishedIndex < 0)
                    continue;
                // The value is read now and not when the change was noted, so several changes
                // between two calls reach the host as one, with the latest value.
                callHost(AM_VST2::audioMasterAutomate, info->publishedIndex, 0, nullptr,
                         normalised(*info, engine->getDisplayedValue(index, false)));
            }
        }
    }
    if (const int32_t latency = pendingLatency_.exchange(-1, std::memory_order_acq_rel); latency >= 0) {
        // The delay is stored before ioChanged() tells the host to look at it. A latency of 0 is
        // delivered too, as -1 alone means none.
        setInitialDelay(latency);
        ioChanged();
    }
}

// ---- names, versions, abilities ----

bool AM_VST_base::getEffectName(char* name) {
    AM_VST2_copyText(name, AM_VST2::kMaxEffectNameLength,
                     engine != nullptr ? engine->getProcessDescription()->displayName : "empty fx");
    return true;
}

bool AM_VST_base::getVendorString(char* text) {
    if (engine == nullptr) {
        AM_VST2_copyText(text, AM_VST2::kMaxVendorTextLength, "Ovra fx");
        return true;
    }
    AM_STD::logString("AM_VST_base::getVendorString (char* text)");
    AM_VST2_copyText(text, AM_VST2::kMaxVendorTextLength, engine->getProcessDescription()->makerName);
    AM_STD::logString("/ AM_VST_base::getVendorString (char* text)");
    return true;
}

bool AM_VST_base::getProductString(char* text) {
    AM_VST2_copyText(text, AM_VST2::kMaxProductTextLength,
                     engine != nullptr ? engine->getProcessDescription()->productName : "empty fx");
    return true;
}

int32_t AM_VST_base::getVendorVersion() {
    return engine != nullptr ? engine->getProcessDescription()->packedVersion : 0;
}

intptr_t AM_VST_base::vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }

int32_t AM_VST_base::canDo(const char* text) {
    // resume() asks for receiveVstMidiEvent through this list, so removing it would also stop the
    // request for events from effects that are no synth.
    static constexpr std::array<const char*, 6> kAbilities = {
        "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo", "2in2out", "plugAsChannelInsert", "plugAsSend"};
    if (text == nullptr)
        return 0;
    for (const char* ability : kAbilities)
        if (std::strcmp(text, ability) == 0)
            return 1;
    // In VST 2.4 an answer of 0 means not known, whereas a definite no is -1.
    return 0;
}

int32_t AM_VST_base::getPlugCategory() {
    return isSynth != 0 ? AM_VST2::kPlugCategSynth : AM_VST2::kPlugCategEffect;
}

// ---- editor sizes ----

float AM_VST_base::guiScale() {
    // Without the services or the parameter the editor keeps its natural size, as it does for a
    // value that matches no entry of the scale table.
    const ParamInfo* info = services != nullptr ? services->findParameter("PCore", "GScale") : nullptr;
    if (info == nullptr)
        return 1.0f;
    const std::optional<int32_t> index = AM_GuiScale::indexFromGScale(engine->getParameterValue(info->ParamID));
    return index ? AM_GuiScale::kScales[static_cast<size_t>(*index)] : 1.0f;
}

int32_t AM_VST_base::getSizedWidth() {
    const float scale = guiScale();
    // The fraction is cut off: 761 at a scale of 1.5 is 1141.5 and becomes 1141. The height is
    // worked out in the same way.
    const auto width = static_cast<int32_t>(static_cast<float>(editorWidth) * scale);
    AM_STD::log("AM_VST_base::getSizedWidth GUIScale %f -> %d", scale, width);
    return width;
}

int32_t AM_VST_base::getSizedHeight() { return static_cast<int32_t>(static_cast<float>(editorHeight) * guiScale()); }

// ---- the library's folder ----

bool AM_VST_base::findLibraryFolder(char* buffer) {
    std::memset(buffer, 0, 512);
    Dl_info info{};
    // The address of a function inside this library makes dladdr report the library's own file and
    // not the host's program.
    if (::dladdr(reinterpret_cast<void*>(&AM_VST_base::notificationCallback), &info) == 0 ||
        info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        AM_STD::logString("alternative Method failed!");
        AM_STD::logString(kErrorNoLocation);
        return false;
    }
    const std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    // The folder with its slash must fit in 255 bytes, because the readers of the buffer look for
    // its end within that length.
    if (slash == std::string::npos || slash + 1 > 255) {
        AM_STD::logString("scanning path for .so did not succeed!");
        AM_STD::logString(path);
        AM_STD::logString(kErrorNoLocation);
        return false;
    }
    // The folder with its separator in the first half, the file name without its first
    // character after the terminator.
    std::memcpy(buffer, path.data(), slash + 1);
    buffer[slash + 1] = '\0';
    // "/usr/lib/Synth.so" has its last slash at 8: the folder takes the bytes 0 to 8, the
    // terminator 9, and "ynth.so" starts at 10. The minimum covers a path that ends with its
    // slash.
    const std::string rest = path.substr(std::min(slash + 2, path.size()));
    AM_VST2_copyText(buffer + slash + 2, 512 - (slash + 2), rest.c_str());
    AM_STD::log("%s", buffer);
    AM_STD::log("%s", path.c_str());
    return true;
}

// Copies the folder and returns the place just behind its terminator. dst needs room for up to 256
// bytes.
char* AM_VST_base::copyLibraryFolder(char* dst) {
    const size_t length = strnlen(libraryFolder, 255);
    std::memcpy(dst, libraryFolder, length);
    dst[length] = '\0';
    return dst + length + 1;
}

// Finds the second text in the buffer by stepping over the folder and its terminator. The name
// comes without its first letter, so search it for a part, as the constructor does, and do not
// compare it whole.
const char* AM_VST_base::getLibraryFileName() {
    const size_t length = strnlen(libraryFolder, 255);
    return libraryFolder + std::min<size_t>(length + 1, sizeof(libraryFolder) - 1);
}

void AM_VST_base::setInputConnected(int32_t index, int32_t state) {
    AM_STD::log("inputConnected %d %d", index, state);
    if (index >= 1 && index < 16)
        inputConnected[index] = state;
}

void AM_VST_base::setOutputConnected(int32_t index, int32_t state) {
    if (index >= 1 && index < 16)
        outputConnected[index] = state;
}

// ---- the product's effect ----

// The editor is installed with the effect; effFlagsHasEditor tells the host to offer it.
AM_VST_Edit::AM_VST_Edit(AM_VST2_HostCallback master, int32_t plugInId)
    : AM_VST_base(master, plugInId), vstEditor_(std::make_unique<AM_VST_Editor>(this)) {
    // The base gets a plain pointer; vstEditor_ remains the owner.
    setEditor(vstEditor_.get());
    setFlag(AM_VST2::effFlagsHasEditor, true);
}

// Runs before the base destructor, which deletes the engine. The base's pointer is cleared first,
// so it does not refer to an editor that is gone.
AM_VST_Edit::~AM_VST_Edit() {
    // Closed while the engine still exists.
    setEditor(nullptr);
    vstEditor_.reset();
}

intptr_t AM_VST_Edit::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Answered ahead of the base, as this ability is not in the list that canDo searches. Other
    // questions and opcodes go on to the base.
    if (opcode == AM_VST2::kCanDo && ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "NKSCallbacks") == 0) {
        AM_STD::logString("nks::vse::effect_can_nks_string()");
        return 1;
    }
    return AM_VST_base::dispatcher(opcode, index, value, ptr, opt);
}

intptr_t AM_VST_Edit::vendorSpecific(int32_t index, intptr_t value, void* ptr, float) {
    // The index packs two numbers: 0x0002000D is request 2 for property 13. The unsigned cast
    // keeps the shift from carrying a sign bit down.
    const int32_t request = static_cast<int32_t>(static_cast<uint32_t>(index) >> 16);
    const int32_t property = index & 0xFFFF;
    auto missingPointer = [&](const char* what) {
        AM_STD::log("nks::vse::%s %d without a pointer, nothing done", what, property);
        return intptr_t{0};
    };
    switch (request) {
    case kNksGet: {
        AM_STD::logString("nks::vse::PROPERTY_GET");
        int32_t answer = 0;
        switch (property) {
        case 12: answer = 3; break;
        case 13: answer = 0; break;
        case 32: answer = 1; break;
        // This property is a single byte and accepts a missing pointer, while the others write
        // four bytes and need one.
        case 28:
            if (ptr != nullptr)
                *static_cast<uint8_t*>(ptr) = 1;
            return 1;
        default: return 0;
        }
        if (ptr == nullptr)
            return missingPointer("PROPERTY_GET");
        // Copied bytewise, since nothing is known about the alignment of the host's pointer.
        std::memcpy(ptr, &answer, sizeof(answer));
        return 1;
    }
    case kNksInfo: {
        AM_STD::logString("nks::vse::PROPERTY_INFO");
        int32_t type = 0;
        uint8_t flag = 0;
        // The type number equals the bytes PROPERTY_GET writes, 4 or 1. The flag is 1 for 13 and
        // 32, the properties whose value PROPERTY_SET reads.
        switch (property) {
        case 12: type = 4; break;
        case 13:
        case 32: type = 4, flag = 1; break;
        case 28: type = 1; break;
        default: return 0;
        }
        // The host's buffer receives five bytes, the type in the first four and the flag in the
        // fifth. Without a pointer the answer still says that the property exists.
        if (ptr != nullptr) {
            std::memcpy(ptr, &type, sizeof(type));
            static_cast<uint8_t*>(ptr)[sizeof(type)] = flag;
        }
        return 1;
    }
    case kNksSet: {
        AM_STD::logString("nks::vse::PROPERTY_SET");
        switch (property) {
        case 13:
        case 32: {
            if (ptr == nullptr)
                return missingPointer("PROPERTY_SET");
            // value is the size of the data, which must be the four bytes copied below.
            if (value != 4)
                return 0;
            int32_t setting = 0;
            std::memcpy(&setting, ptr, sizeof(setting));
            if (property == 13)
                AM_STD::log("Set the plugin to %s view", setting == 2 ? "compact" : setting == 1 ? "big" : "not embedded");
            else
                AM_STD::log("Current nks version of the host is: %d", setting);
            return 1;
        }
        case 34:
            if (value != 0)
                AM_STD::log("nks::vse::CONTROLLER_ASSIGNMENTS_CHANGED %d", static_cast<int32_t>(value));
            // The host asks for the pages again: sent from its next call.
            handleEngineNotification(5, static_cast<int32_t>(value));
            return 1;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// May run on the audio thread, so like the base it only stores atomics; onMainThreadCall does the
// sending.
void AM_VST_Edit::handleEngineNotification(int32_t code, int32_t value) {
    AM_VST_base::handleEngineNotification(code, value);
    switch (code) {
    // The latest level replaces one not yet sent. It is kept at 0 or more, since -1 means none is
    // waiting.
    case 4: pendingKeyColour_.store(std::max(value, 0), std::memory_order_release); break;
    case 5: pendingAssignments_.store(true, std::memory_order_release); break;
    case 7: pendingKeyStates_.store(true, std::memory_order_release); break;
    default: break;
    }
}

// Goes through the flag, so the pages are sent with the next main-thread call and not while the
// editor is still opening.
void AM_VST_Edit::editorOpened() { handleEngineNotification(5, 0); }

void AM_VST_Edit::onMainThreadCall() {
    // The base goes first, as the deferred notifications it takes may raise the flags read below.
    AM_VST_base::onMainThreadCall();
    if (engine == nullptr)
        return;
    if (const int32_t level = pendingKeyColour_.exchange(-1, std::memory_order_acq_rel); level >= 0)
        sendKeyColours(level);
    if (pendingAssignments_.exchange(false, std::memory_order_acq_rel))
        sendControllerAssignments();
    if (pendingKeyStates_.exchange(false, std::memory_order_acq_rel))
        sendKeyStates();
}

// Asks the host for the ability before each message, so a host without it gets none and the caller
// gets false.
bool AM_VST_Edit::sendToNksHost(int32_t index, intptr_t value, void* ptr) {
    if (!canHostDo("NIMKPIVendorSpecificCallbacks"))
        return false;
    callHost(AM_VST2::audioMasterVendorSpecific, index, value, ptr, 0.0f);
    return true;
}

void AM_VST_Edit::sendKeyColours(int32_t level) {
    // Scales a level of 0 to 100 to 0 to 15 in whole numbers: 50 gives 750 / 100 = 7, and 100
    // gives 15.
    const auto colour = static_cast<uint8_t>(level * 15 / 100);
    for (int32_t key = 0; key < 128; ++key) {
        uint8_t message[2] = {static_cast<uint8_t>(key), colour};
        sendToNksHost(kNksKeyColour, 2, message);
    }
}

void AM_VST_Edit::sendControllerAssignments() {
    std::vector<AM_ControllerLayoutPage> pages;
    engine->getControllerLayout(5, ControllerAssignmentChunk::kSlotsPerPage, pages);
    std::string block;
    // Without pages the block stays empty and is sent with size 0. If packing fails, nothing is
    // sent and the former block is kept.
    if (!pages.empty()) {
        try {
            ControllerAssignmentChunk::buildFromLayout(pages).pack(block);
        } catch (const std::exception& e) {
            AM_STD::log("nks: the controller pages could not be written: %s", e.what());
            return;
        }
    }
    // Kept in a member, so the pointer handed to the host stays valid after the call, until the
    // next block replaces it.
    nksBlock_ = std::move(block);
    sendToNksHost(kNksControllers, static_cast<intptr_t>(nksBlock_.size()), nksBlock_.data());
}

// Sends the keys that differ from the last report, one message for each, and remembers what was
// reported.
void AM_VST_Edit::sendKeyStates() {
    if (keyStateParameterIndex <= 0)
        return;
    uint8_t held[16];
    heldKeys(held);
    for (int32_t byte = 0; byte < 16; ++byte) {
        // The exclusive or leaves the changed bits: bit 4 in byte 7 is key 7 * 8 + 4 = 60, sent
        // with 127 when held and 0 when released.
        const uint8_t changed = static_cast<uint8_t>(held[byte] ^ keyStates[byte]);
        for (int32_t bit = 0; bit < 8; ++bit)
            if ((changed >> bit) & 1) {
                uint8_t message[2] = {static_cast<uint8_t>(byte * 8 + bit), static_cast<uint8_t>((held[byte] >> bit) & 1 ? 127 : 0)};
                sendToNksHost(kNksKeyState, 2, message);
            }
        // Taken over whether or not the host accepts these messages, so a change is reported once.
        keyStates[byte] = held[byte];
    }
}
