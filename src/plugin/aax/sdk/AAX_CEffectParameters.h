#pragma once
// The base of an AAX data model: one per plug-in instance, made by the factory the plug-in
// registered under procedure 0. It keeps the instance's parameters (parameter manager), which
// parameters feed which algorithm fields (packet dispatcher), the host's controller and automation
// delegate, and the count of changes the host uses to mark a session as edited. The adapter
// overrides what its plug-in does; the rest keeps the behaviour written here.
//
// Threads: the host calls Initialize, Uninitialize, the chunk, custom-data and timer operations on
// its main thread, the parameter updates and GenerateCoefficients on the thread on which it
// delivers parameter changes. Nothing here locks.
#include <atomic>
#include <cstdint>

#include "plugin/aax/sdk/AAX.h"
#include "plugin/aax/sdk/AAX_CString.h"
#include "plugin/aax/sdk/AAX_Host.h"
#include "plugin/aax/sdk/AAX_Parameters.h"

class AAX_CEffectParameters {
public:
    AAX_CEffectParameters();
    virtual ~AAX_CEffectParameters();
    AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;

    // Data models alive in the process (the library may unload at 0).
    static int32_t LiveInstances();

    // ---- life cycle ----
    // Keeps the host's objects and runs EffectInit.
    virtual AAX_Result Initialize(AAX_IController* controller, AAX_IAutomationDelegate* automation);
    // Drops the parameters and the host's objects.
    virtual AAX_Result Uninitialize();
    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, uint32_t size);

    // ---- parameters (by identifier) ----
    virtual AAX_Result GetNumberOfParameters(int32_t* count) const;
    virtual AAX_Result GetParameterIndex(AAX_CParamID identifier, int32_t* index) const;
    virtual AAX_Result GetParameterIDFromIndex(int32_t index, AAX_CString* identifier) const;
    virtual AAX_Result GetParameterName(AAX_CParamID identifier, AAX_CString* name) const;
    virtual AAX_Result GetParameterIsAutomatable(AAX_CParamID identifier, bool* automatable) const;
    virtual AAX_Result GetParameterNumberOfSteps(AAX_CParamID identifier, int32_t* steps) const;
    virtual AAX_Result GetParameterType(AAX_CParamID identifier, AAX_EParameterType* type) const;
    virtual AAX_Result GetParameterValueString(AAX_CParamID identifier, double normalizedValue, AAX_CString* text,
                                               int32_t maxLength) const;
    virtual AAX_Result GetParameterValueFromString(AAX_CParamID identifier, double* normalizedValue,
                                                   const AAX_CString& text) const;
    virtual AAX_Result GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const;
    // A request from the plug-in's own side (an editor): goes to the host as automation.
    virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID identifier, double value);
    // The host sets a value: stored and counted as a change.
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID identifier, double value, AAX_EUpdateSource source);
    virtual AAX_Result TouchParameter(AAX_CParamID identifier);
    virtual AAX_Result ReleaseParameter(AAX_CParamID identifier);
    virtual AAX_Result GetNumberOfChanges(int32_t* changes) const;

    // ---- algorithm ----
    virtual AAX_Result GenerateCoefficients();
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const;

    // ---- state ----
    virtual AAX_Result GetNumberOfChunks(int32_t* count) const;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk);
    virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const;

    // ---- custom data between the editor and the data model ----
    virtual AAX_Result GetCustomData(AAX_CTypeID blockId, uint32_t size, void* data, uint32_t* written);
    virtual AAX_Result SetCustomData(AAX_CTypeID blockId, uint32_t size, const void* data);

    // The host's periodic call on its main thread, for work that must not run elsewhere.
    virtual AAX_Result TimerWakeup();

    AAX_IController* Controller() const { return mController; }
    AAX_IAutomationDelegate* AutomationDelegate() const { return mAutomationDelegate; }

protected:
    // The plug-in builds its parameters here (from Initialize).
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;
    // Changes the host counts towards "the session was edited".
    int32_t mNumPlugInChanges = 0;
    AAX_IController* mController = nullptr;
    AAX_IAutomationDelegate* mAutomationDelegate = nullptr;
};
