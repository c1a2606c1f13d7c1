#include "instrument/VexaKT.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "effects/chorus/AM_VChorus.h"
#include "effects/delay/AM_VDelay.h"
#include "effects/reverb/AM_VRev.h"
#include "engine/objects/AM_GridCircuit.h"
#include "engine/voices/AM_VoiceCircuitMin.h"
#include "foundation/AM_InstallerExports.h"
#include "foundation/AM_Log.h"
#include "synth/envelope/AM_EnvelopeVexa.h"
#include "synth/filter/AM_VexaFilter.h"
#include "synth/lfo/AM_VexaLFO.h"
#include "synth/master/AM_VexaMaster.h"
#include "synth/mixer/AM_VexaVoiceMixer.h"
#include "synth/noise/AM_VNoise.h"
#include "synth/oscillator/CurveOsc.h"

namespace {

constexpr std::array<PlugInDefinition, VexaKTIds::kDefinitionCount> kDefinitions = {{
    {0, VexaKTIds::kPlugInId, 2, "VexaKT", VexaKTIds::kMakerCode, "Ovra", 0, 2, 1, 760, 512, 0},
}};

const char* definitionName(int32_t index) {
    if (index < 0 || index >= VexaKTIds::kDefinitionCount)
        return nullptr;
    return kDefinitions[static_cast<size_t>(index)].name;
}

// The installer asks for names before any instance exists, so the table is installed as the
// library loads.
const bool kNamesInstalled = [] {
    AM_STD::setPlugNameSource(&definitionName);
    return true;
}();

}  // namespace

std::span<const PlugInDefinition> plugInDefinitions() { return kDefinitions; }

const PlugInDefinition* findPlugInDefinitionByName(const char* name) {
    if (name == nullptr)
        return nullptr;
    for (const PlugInDefinition& d : kDefinitions) {
        if (d.plugInId == 0)
            break;
        if (d.name != nullptr && std::strcmp(d.name, name) == 0)
            return &d;
    }
    return nullptr;
}

const PlugInDefinition* findPlugInDefinitionById(int32_t plugInId) {
    for (const PlugInDefinition& d : kDefinitions) {
        if (d.plugInId == 0)
            break;
        if (d.plugInId == plugInId)
            return &d;
    }
    return nullptr;
}

const char* VexaKT_versionText() {
    static const std::array<char, 16> text = [] {
        std::array<char, 16> t{};
        std::snprintf(t.data(), t.size(), "%d.%d.%d", VexaKTIds::kVersionMajor, VexaKTIds::kVersionMinor,
                      VexaKTIds::kVersionPatch);
        return t;
    }();
    return text.data();
}

// ---- construction ----

VexaKT::VexaKT(int32_t id) : AM_ParaManServices(nullptr, VexaKTIds::kWorkChannels, this) {
    (void)kNamesInstalled;
    // Stores the ID, counts the instance in the instance records and copies the definition's
    // buses (through lookUpPlugInDefinition), or reports an ID the table does not know.
    setPlugInID(id);
    std::strcpy(processDescription.productName, "VexaKT");
    std::strcpy(processDescription.makerName, "Ovra");
    if (id == VexaKTIds::kPlugInId) {
        std::snprintf(processDescription.displayName, sizeof processDescription.displayName, "VexaKT %s",
                      VexaKT_versionText());
        std::strcpy(processDescription.folderName, "VexaKT");
        processDescription.packedVersion = VexaKTIds::kPackedVersion;
    }
    // A fresh instance starts from the product's preferences and its starting sound.
    setStartUpSequenceEnabled(true);
}

VexaKT::~VexaKT() = default;

bool VexaKT::lookUpPlugInDefinition(int32_t id, PlugInBuses& buses) {
    const PlugInDefinition* d = findPlugInDefinitionById(id);
    if (d == nullptr)
        return false;
    buses.inputBusses = d->inputBusses;
    buses.channelsPerBus = d->channelsPerBus;
    buses.outputBusses = d->outputBusses;
    return true;
}

void VexaKT::engage() {
    // The definition's category decides what the engine declares; the engine itself does not
    // know the product's table.
    if (const PlugInDefinition* d = findPlugInDefinitionByName(processDescription.folderName)) {
        processDescription.isInstrument = d->category == 0 ? 1 : 0;
        if (d->category == 0)
            processDescription.hasModSources = 1;
    }
    AM_ParaManServices::engage();
}

// ---- the module tree ----

void VexaKT::createModules() {
    if (getPlugInID() != VexaKTIds::kPlugInId)
        return;
    addModule(new AM_VexaLFO(this, "LFOG: LfoG1", AM_Lfo::kGlobal));

    // The circuit comes with the instrument's full voice-parameter set (29 parameters, 8 voice
    // modulation sources). Flag word 1 goes on the circuit; its modules take it over from it as
    // they are added.
    auto* voices = new AM_VoiceCircuitMin(this, "VCC: VoiceCircuit");
    addModule(voices);
    voices->setModuleTag(1, false, false);
    voices->add(new AM_EnvelopeVexa(this, "ENV1: Env1"));
    voices->add(new AM_EnvelopeVexa(this, "ENV2: Env2"));
    voices->add(new AM_VexaLFO(this, "LFO1: Lfo1", AM_Lfo::kVoice));
    voices->add(new AM_VexaLFO(this, "LFO2: Lfo2", AM_Lfo::kVoice));
    voices->add(new CurveOsc(this, "OSC1: Oscillator1", 0));
    voices->add(new CurveOsc(this, "OSC2: Oscillator2", 1));
    voices->add(new AM_VNoise(this, "Noise1: Noise1"));
    voices->add(new AM_VexaFilter(this, "VCF1: Filter1"));
    voices->add(new AM_VexaVoiceMixer(this, "VCA1: VoiceMix"));

    // Two lanes, three rows, every cell empty until the effects take their places.
    auto* grid = new AM_GridCircuit(this, "GridFX: FXGrid", 8, 0, 2, 3);
    addModule(grid);
    grid->add(new AM_VChorus(this, "ModFX1: ModFX1"));
    grid->add(new AM_VDelay(this, "Delay1: Delay1"));
    grid->add(new AM_VRev(this, "Rev1: Rev1"));

    addModule(new AM_VexaMaster(this, "VMas: Master"));
}

// ---- parameter shaping ----

namespace {

enum class Shape { kRange, kOrder, kHide, kHideFromLearn };

struct ShapeCall {
    Shape op;
    const char* module;
    const char* parameter;
    float a = 0.0f, b = 0.0f, c = 0.0f;
};

// One call per module and parameter pair, in this order.
const ShapeCall kShaping[] = {
    {Shape::kRange, "VCC", "Voicing", 1, 1, 1},
    {Shape::kOrder, "VCC", "PB", 11263},
    {Shape::kOrder, "VCC", "PBD", 11263},
    {Shape::kOrder, "VCC", "Trsp", 11819},
    {Shape::kOrder, "VCC", "FTun", 11819},
    {Shape::kHide, "VCC", "PortaM"},
    {Shape::kHide, "VCC", "Porta2"},
    {Shape::kHide, "VCC", "PRange"},
    {Shape::kHide, "VCA1", "PanDpt"},
    {Shape::kHideFromLearn, "PCore", "Swing"},
    {Shape::kHideFromLearn, "PCore", "SBase"},
    {Shape::kHideFromLearn, "main", "#LFOG"},
    {Shape::kHideFromLearn, "VMas", "Pn3"},
    {Shape::kHideFromLearn, "VMas", "Pn4"},
    {Shape::kHideFromLearn, "VMas", "Pn5"},
    {Shape::kHideFromLearn, "VMas", "Pn6"},
    {Shape::kHideFromLearn, "VMas", "Pn7"},
    {Shape::kHideFromLearn, "VMas", "Pn8"},
    {Shape::kHideFromLearn, "VMas", "Pn9"},
    {Shape::kHideFromLearn, "VMas", "Pn10"},
    {Shape::kHideFromLearn, "VMas", "Pn11"},
    {Shape::kHideFromLearn, "Delay1", "Mode"},
    {Shape::kHideFromLearn, "Delay1", "Drv"},
    {Shape::kHideFromLearn, "Delay1", "Pan3"},
    {Shape::kHideFromLearn, "Delay1", "Pan4"},
    {Shape::kHideFromLearn, "Delay1", "T2"},
    {Shape::kHideFromLearn, "Delay1", "T3"},
    {Shape::kHideFromLearn, "Delay1", "Sync3"},
    {Shape::kHideFromLearn, "Delay1", "Sync4"},
    {Shape::kHideFromLearn, "ENV1", "K2S2"},
    {Shape::kHideFromLearn, "ENV1", "Sus2"},
    {Shape::kHideFromLearn, "ENV1", "sMode"},
    {Shape::kHideFromLearn, "ENV1", "V2S2"},
    {Shape::kHideFromLearn, "ENV2", "K2S2"},
    {Shape::kHideFromLearn, "ENV2", "Sus2"},
    {Shape::kHideFromLearn, "ENV2", "sMode"},
    {Shape::kHideFromLearn, "ENV2", "V2S2"},
    {Shape::kHideFromLearn, "LFOG", "Slew"},
    {Shape::kHideFromLearn, "LFO1", "Slew"},
    {Shape::kHideFromLearn, "LFO2", "Slew"},
    {Shape::kHideFromLearn, "ModFX1", "Quad"},
    {Shape::kHideFromLearn, "ModFX1", "Qphs"},
    {Shape::kHideFromLearn, "Noise1", "PolW"},
    {Shape::kHideFromLearn, "OSC1", "Fmtze"},
    {Shape::kHideFromLearn, "OSC2", "Fmtze"},
    {Shape::kHideFromLearn, "Rev1", "DFB"},
    {Shape::kHideFromLearn, "Rev1", "EMix"},
    {Shape::kHideFromLearn, "Rev1", "DMod"},
    {Shape::kHideFromLearn, "Rev1", "DSize"},
    {Shape::kHideFromLearn, "Rev1", "DSpd"},
    {Shape::kHideFromLearn, "Rev1", "Pre"},
    {Shape::kHideFromLearn, "VCC", "#LFO1"},
    {Shape::kHideFromLearn, "VCC", "#LFO2"},
    {Shape::kHideFromLearn, "VCC", "#Noise1"},
    {Shape::kHideFromLearn, "VCC", "#OSC1"},
    {Shape::kHideFromLearn, "VCC", "#OSC2"},
    {Shape::kHideFromLearn, "VCC", "#VCF1"},
    {Shape::kHideFromLearn, "VCC", "ContEn"},
    {Shape::kHideFromLearn, "VCC", "Drft"},
    {Shape::kHideFromLearn, "VCC", "MuCore"},
    {Shape::kHideFromLearn, "VCC", "Prior"},
    {Shape::kHideFromLearn, "VCC", "RNote"},
    {Shape::kHideFromLearn, "VCC", "RVel"},
    {Shape::kHideFromLearn, "VCC", "MTunS"},
    {Shape::kHideFromLearn, "VCC", "Vc1"},
    {Shape::kHideFromLearn, "VCC", "Vc2"},
    {Shape::kHideFromLearn, "VCC", "Vc3"},
    {Shape::kHideFromLearn, "VCC", "Vc4"},
    {Shape::kHideFromLearn, "VCC", "Vc5"},
    {Shape::kHideFromLearn, "VCC", "Vc6"},
    {Shape::kHideFromLearn, "VCC", "Vc7"},
    {Shape::kHideFromLearn, "VCC", "Vc8"},
    {Shape::kHideFromLearn, "VCA1", "AttS"},
};

}  // namespace

void VexaKT::setupParameters() {
    if (getPlugInID() != VexaKTIds::kPlugInId)
        return;
    for (const ShapeCall& call : kShaping) {
        switch (call.op) {
        case Shape::kRange:
            setParameterRange(call.module, call.parameter, call.a, call.b, call.c);
            break;
        case Shape::kOrder:
            setParameterOrder(call.module, call.parameter, static_cast<int32_t>(call.a));
            break;
        case Shape::kHide:
            hideParameter(call.module, call.parameter);
            break;
        case Shape::kHideFromLearn:
            hideParameterFromMIDILearn(call.module, call.parameter);
            break;
        }
    }
}

// ---- built-in presets ----

std::string VexaKT::defaultPresetText(const char* author) {
    const std::string_view preset = builtInPreset(0);
    if (author == nullptr)
        return std::string(preset);
    // The author lands inside a quoted line of a comment block: anything that could close the
    // quote, the line or the block would let the caller write preset lines of its own.
    std::string clean;
    for (const char* s = author; *s != 0; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c < 0x20 || c == 0x7f || c == '\'' || c == '"')
            continue;
        // A character that would end the comment or open or close embedded script code with
        // the one kept before it is dropped.
        const char previous = clean.empty() ? '\0' : clean.back();
        if ((previous == '*' && c == '/') || (previous == '<' && c == '?') || (previous == '?' && c == '>'))
            continue;
        clean += static_cast<char>(c);
    }
    std::string text = "\n/*@meta\nAuthor:\n'" + clean + "'\n*/\n";
    text += preset;
    return text;
}

void VexaKT::loadDefaultPreset(const char* author) {
    const std::string text = defaultPresetText(author);
    loadBuiltInText(text, 0);
}

void VexaKT::initPluginState() { loadBuiltInText(builtInPreset(1), 1); }

bool VexaKT::loadBuiltInText(std::string_view text, int32_t loadFlag) {
    if (paraMan == nullptr)
        return false;
    return setStateInfo(text.data(), static_cast<int32_t>(text.size()), loadFlag);
}
