#pragma once
// The product: one VexaKT object per plug-in instance. It fixes the product's identity (the
// plug-in definition table and the process description), builds the instrument's fixed module
// tree, shapes its parameter set and supplies the two built-in preset texts a fresh instance
// starts from.
//
// Threads: as AM_AudioMan. Construction, engage, loadDefaultPreset and initPluginState run on
// the thread that owns the instance; the definition table is constant and may be read anywhere.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/params/AM_ParaManServices.h"

// Four-character codes as 32-bit values, first character in the most significant byte.
constexpr int32_t AM_fourCC(const char (&code)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

// One plug-in the library can present. A record whose plugInId is 0 ends the table.
struct PlugInDefinition {
    int32_t category = 0;  // 0: instrument (software generator)
    int32_t plugInId = 0;
    int32_t spare = 0;
    const char* name = nullptr;
    int32_t makerCode = 0;
    const char* makerName = nullptr;
    int32_t inputBusses = 0;
    int32_t channelsPerBus = 0;
    int32_t outputBusses = 0;
    int32_t editorWidth = 0;
    int32_t editorHeight = 0;
    int32_t last = 0;
};

namespace VexaKTIds {
inline constexpr int32_t kPlugInId = AM_fourCC("VeKT");
inline constexpr int32_t kMakerCode = AM_fourCC("OvMf");
inline constexpr int32_t kChunkId = AM_fourCC("Ovra");
inline constexpr int32_t kVersionMajor = 1, kVersionMinor = 1, kVersionPatch = 1;
inline constexpr int32_t kPackedVersion = (kVersionMajor << 16) + (kVersionMinor << 8) + kVersionPatch;
inline constexpr int32_t kDefinitionCount = 32;
inline constexpr int32_t kWorkChannels = 14;
}  // namespace VexaKTIds

// The table of kDefinitionCount records; only the first is filled.
std::span<const PlugInDefinition> plugInDefinitions();
// The record whose name equals the text, or null.
const PlugInDefinition* findPlugInDefinitionByName(const char* name);
const PlugInDefinition* findPlugInDefinitionById(int32_t plugInId);
// The version text "1.1.1", shared with the VST 3 factory.
const char* VexaKT_versionText();

class VexaKT : public AM_ParaManServices {
public:
    explicit VexaKT(int32_t plugInId = VexaKTIds::kPlugInId);
    ~VexaKT() override;

    // Loads the first built-in preset. A non-null author is recorded in a metadata block in
    // front of the preset; the author text is reduced to what cannot end or break that block.
    void loadDefaultPreset(const char* author) override;
    void loadDefaultPreset() override { loadDefaultPreset(nullptr); }
    // Loads the second built-in preset, the playable starting sound.
    void initPluginState() override;
    bool lookUpPlugInDefinition(int32_t id, PlugInBuses& buses) override;

    void createModules() override;
    void setupParameters() override;
    void engage() override;

    // The built-in preset texts (0: neutral initial sound, 1: the starting sound; empty for any
    // other number).
    static std::string_view builtInPreset(int32_t which);
    // The text loadDefaultPreset hands to the state loader for an author (null: the bare preset).
    static std::string defaultPresetText(const char* author);

protected:
    // Hands a built-in text to the state loader; false when it was refused.
    virtual bool loadBuiltInText(std::string_view text, int32_t loadFlag);
};
