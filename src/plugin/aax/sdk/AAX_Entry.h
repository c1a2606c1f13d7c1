#pragma once
// The library's AAX entry points, which an AAX host calls by name: registration of the plug-in
// (the host's collection is filled through GetEffectDescriptions), component and class-factory
// requests, start-up, shut-down and the unload check. The host's side is reached through a
// COM-style unknown that answers the collection interface. Main thread of the host.
#include <cstdint>

#include "plugin/aax/sdk/AAX.h"

class AAX_ICollection;

using ACFRESULT = int32_t;
inline constexpr ACFRESULT ACF_OK = 0;
inline constexpr ACFRESULT ACF_FALSE = 1;
inline constexpr ACFRESULT ACF_E_NOTIMPL = static_cast<ACFRESULT>(0x80004001u);
inline constexpr ACFRESULT ACF_E_NOINTERFACE = static_cast<ACFRESULT>(0x80004002u);
inline constexpr ACFRESULT ACF_E_POINTER = static_cast<ACFRESULT>(0x80004003u);
inline constexpr ACFRESULT ACF_E_FAIL = static_cast<ACFRESULT>(0x80004005u);
inline constexpr ACFRESULT ACF_E_CLASSNOTREG = static_cast<ACFRESULT>(0x80040154u);

struct acfUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
    bool operator==(const acfUID&) const = default;
};

class IACFUnknown {
public:
    virtual ACFRESULT QueryInterface(const acfUID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};
using IACFPluginDefinition = IACFUnknown;
using IACFComponentDefinition = IACFUnknown;

// The interface ID under which the host's unknown hands out its AAX_ICollection.
inline constexpr acfUID IID_AAX_ICollection = {0x4f767261u, 0xa0a1, 0x4c01,
                                               {0x9e, 0x51, 0x43, 0x6f, 0x6c, 0x6c, 0x65, 0x63}};

// The plug-in describes its effects into the collection (written by the adapter).
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);

extern "C" {
// Fills the host's collection; the definition is the host's own object, with one more reference.
__attribute__((visibility("default"))) ACFRESULT ACFRegisterPlugin(IACFUnknown* host,
                                                                    IACFPluginDefinition** definition);
__attribute__((visibility("default"))) ACFRESULT ACFRegisterComponent(IACFUnknown* host, uint32_t index,
                                                                       IACFComponentDefinition** definition);
__attribute__((visibility("default"))) ACFRESULT ACFGetClassFactory(IACFUnknown* host, const acfUID& classId,
                                                                     const acfUID& iid, void** factory);
// ACF_OK when no instance of the plug-in is alive, else ACF_FALSE.
__attribute__((visibility("default"))) ACFRESULT ACFCanUnloadNow(IACFUnknown* host);
__attribute__((visibility("default"))) ACFRESULT ACFStartup(IACFUnknown* host);
__attribute__((visibility("default"))) ACFRESULT ACFShutdown(IACFUnknown* host);
}
