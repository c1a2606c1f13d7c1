/*
 * Answers questions about an instance by finding the parameter in the parameter manager and
 * passing the call on to it. A value asked for through SetParameterNormalizedValue goes to the
 * automation delegate, and the host's answer comes back through UpdateParameterNormalizedValue,
 * which stores it and raises the change count. Initialize has to run before parameters are added,
 * since it gives the manager the delegate that new parameters receive. The algorithm, chunk and
 * custom-data operations are neutral defaults for a data model without such data.
 */
#include "plugin/aax/sdk/AAX_CEffectParameters.h"

namespace {
// Shared by the data models of the process and read by the unload check; atomic, so instances made
// and destroyed on different threads still leave the right count.
std::atomic<int32_t> g_liveInstances{0};
}

AAX_CEffectParameters::AAX_CEffectParameters() { g_liveInstances.fetch_add(1); }

// After Uninitialize the list is already empty and the removal does nothing. Without it, the
// parameters unregister from the automation delegate here, so that delegate must still be alive.
AAX_CEffectParameters::~AAX_CEffectParameters() {
    mParameterManager.RemoveAllParameters();
    g_liveInstances.fetch_sub(1);
}

int32_t AAX_CEffectParameters::LiveInstances() { return g_liveInstances.load(); }

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller, AAX_IAutomationDelegate* automation) {
    mController = controller;
    mAutomationDelegate = automation;
    // Must precede EffectInit: AddParameter gives a parameter the delegate the manager holds at
    // that moment. With none, SetNormalizedValue would store values directly instead of asking the
    // host.
    mParameterManager.Initialize(automation);
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::Uninitialize() {
    // Each parameter that has a delegate calls UnregisterParameter on it here, so the host's
    // delegate must still be alive when this runs.
    mParameterManager.RemoveAllParameters();
    mPacketDispatcher.Clear();
    mController = nullptr;
    mAutomationDelegate = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::NotificationReceived(AAX_CTypeID, const void*, uint32_t) { return AAX_SUCCESS; }

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* count) const {
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIndex(AAX_CParamID identifier, int32_t* index) const {
    if (index == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *index = mParameterManager.GetParameterIndex(identifier);
    // An unknown or null identifier leaves -1 in *index as well as returning the error.
    return *index >= 0 ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterIDFromIndex(int32_t index, AAX_CString* identifier) const {
    const AAX_IParameter* p = mParameterManager.GetParameter(index);
    if (p == nullptr || identifier == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Set copies the text, so the caller's string stays valid after the parameter is removed.
    identifier->Set(p->Identifier());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterName(AAX_CParamID identifier, AAX_CString* name) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    // A null output pointer gets the same error code as an unknown identifier, here and in the
    // by-identifier getters that follow.
    if (p == nullptr || name == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *name = p->Name();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterIsAutomatable(AAX_CParamID identifier, bool* automatable) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || automatable == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *automatable = p->Automatable();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNumberOfSteps(AAX_CParamID identifier, int32_t* steps) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || steps == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *steps = static_cast<int32_t>(p->GetNumberOfSteps());
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterType(AAX_CParamID identifier, AAX_EParameterType* type) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || type == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *type = p->GetType();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID identifier, double normalizedValue,
                                                          AAX_CString* text, int32_t maxLength) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || text == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The value is the caller's and need not be the parameter's current one; a maxLength of 0 or
    // less sets no limit.
    return p->GetNormalizedValueString(normalizedValue, maxLength, text) ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString(AAX_CParamID identifier, double* normalizedValue,
                                                              const AAX_CString& text) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || normalizedValue == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return p->GetNormalizedValueFromString(text, normalizedValue) ? AAX_SUCCESS : AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(AAX_CParamID identifier, double* value) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || value == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *value = p->GetNormalizedDefaultValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID identifier, double* value) const {
    const AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr || value == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    *value = p->GetNormalizedValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID identifier, double value) {
    AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // With a delegate this only posts a request, so a read straight after may still give the old
    // value. The change is not counted here; that happens when the host answers with
    // UpdateParameterNormalizedValue.
    p->SetNormalizedValue(value);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID identifier, double value,
                                                                 AAX_EUpdateSource) {
    AAX_IParameter* p = mParameterManager.GetParameterByID(identifier);
    if (p == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    p->UpdateNormalizedValue(value);
    // Counts updates, not differences: setting 0.5 twice raises it by 2. An unknown identifier
    // returns earlier and doesn't count.
    ++mNumPlugInChanges;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID identifier) {
    if (mParameterManager.GetParameterByID(identifier) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The identifier was checked first, so no gesture is posted for an unknown parameter. Without
    // a delegate there is nobody to tell, and the gesture simply succeeds.
    return mAutomationDelegate != nullptr ? mAutomationDelegate->PostTouchRequest(identifier) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID identifier) {
    if (mParameterManager.GetParameterByID(identifier) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return mAutomationDelegate != nullptr ? mAutomationDelegate->PostReleaseRequest(identifier) : AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChanges(int32_t* changes) const {
    if (changes == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *changes = mNumPlugInChanges;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients() { return AAX_SUCCESS; }

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void*, uint32_t) const {
    return AAX_ERROR_INVALID_FIELD_INDEX;
}

// Zero chunks goes with the invalid-index answers of the next four operations. A subclass that
// saves state has to override the group together, or the count and the chunk calls contradict each
// other.
AAX_Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const {
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t, AAX_CTypeID*) const {
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID, uint32_t*) const { return AAX_ERROR_INVALID_CHUNK_INDEX; }

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID, AAX_SPlugInChunk*) const {
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*) {
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::CompareActiveChunk(const AAX_SPlugInChunk*, AAX_CBoolean* isEqual) const {
    // With no state of its own to compare, the base reports any chunk as equal; a null isEqual is
    // tolerated.
    if (isEqual != nullptr)
        *isEqual = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetCustomData(AAX_CTypeID, uint32_t, void*, uint32_t* written) {
    // Success with 0 bytes written tells the caller there was no data for the block.
    if (written != nullptr)
        *written = 0;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetCustomData(AAX_CTypeID, uint32_t, const void*) { return AAX_SUCCESS; }

AAX_Result AAX_CEffectParameters::TimerWakeup() { return AAX_SUCCESS; }
