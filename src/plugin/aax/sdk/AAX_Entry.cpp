/*
 * Asks the host's unknown for the collection the effects are described into, hands that same host
 * object back as the definition, and answers the unload check from the count of live data models.
 */
#include "plugin/aax/sdk/AAX_Entry.h"

#include "foundation/AM_Log.h"
#include "plugin/aax/sdk/AAX_CEffectParameters.h"
#include "plugin/aax/sdk/AAX_Host.h"

extern "C" {

ACFRESULT ACFRegisterPlugin(IACFUnknown* host, IACFPluginDefinition** definition) {
    // Cleared before the checks, so a failed registration doesn't leave a stale pointer with the
    // host.
    if (definition != nullptr)
        *definition = nullptr;
    if (host == nullptr || definition == nullptr)
        return ACF_E_POINTER;
    void* object = nullptr;
    if (host->QueryInterface(IID_AAX_ICollection, &object) != ACF_OK || object == nullptr) {
        AM_STD::logString("ACFRegisterPlugin: the host gave no effect collection");
        return ACF_E_NOINTERFACE;
    }
    // The query took a reference; the definition handed back keeps it.
    if (GetEffectDescriptions(static_cast<AAX_ICollection*>(object)) != AAX_SUCCESS) {
        // No definition goes out on this path, so the query's reference has to be returned here.
        host->Release();
        return ACF_E_FAIL;
    }
    *definition = host;
    return ACF_OK;
}

ACFRESULT ACFRegisterComponent(IACFUnknown*, uint32_t, IACFComponentDefinition** definition) {
    if (definition != nullptr)
        *definition = nullptr;
    return ACF_E_NOTIMPL;
}

ACFRESULT ACFGetClassFactory(IACFUnknown*, const acfUID&, const acfUID&, void** factory) {
    // Instances come from the procedures registered with the descriptions, not from class factories.
    if (factory != nullptr)
        *factory = nullptr;
    return ACF_E_CLASSNOTREG;
}

// A live data model still needs the library's code, so ACF_FALSE asks the host to keep it loaded.
ACFRESULT ACFCanUnloadNow(IACFUnknown*) { return AAX_CEffectParameters::LiveInstances() == 0 ? ACF_OK : ACF_FALSE; }

ACFRESULT ACFStartup(IACFUnknown*) { return ACF_OK; }

ACFRESULT ACFShutdown(IACFUnknown*) { return ACF_OK; }

}  // extern "C"
