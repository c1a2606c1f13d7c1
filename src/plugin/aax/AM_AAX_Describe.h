#pragma once
// The AAX descriptions of the plug-in, one effect per named record of the plug-in definition
// table (names, category, a mono and a stereo component with their fields and properties, the
// factories, the meters), and the factories the host calls to make an instance's data model and
// editor. Host's main thread.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/aax/sdk/AAX_Host.h"

class AAX_CEffectParameters;
class AAX_CEffectGUI;
struct PlugInDefinition;

namespace AM_AAX_Describe {

inline constexpr int32_t kFactoryCount = 16;
using ParametersFactory = AAX_CEffectParameters* (*)();
using GuiFactory = AAX_CEffectGUI* (*)();

// The AAX category of a definition record's category.
uint32_t categoryOf(int32_t category);
// "com.ovra.<name>.aax.effect.id".
void effectIdOf(const char* name, char* out, size_t size);
// Factory k makes the data model of record k (k = 0..15).
ParametersFactory parametersFactory(int32_t k);
GuiFactory guiFactory();
// Describes record `index` into the descriptor.
AAX_Result describe(AAX_IEffectDescriptor& descriptor, const PlugInDefinition& record, int32_t index);
// Every named record of the table, in order, then the package. GetEffectDescriptions passes the
// product's table.
AAX_Result describeAll(AAX_ICollection& collection, std::span<const PlugInDefinition> table);

}  // namespace AM_AAX_Describe
