#pragma once
// The editor's window on the engine: parameters and modules by index and name, the value of a
// parameter, and the table of control ports connected to each parameter (at most eight), through
// which values that change outside the editor reach the controls. The plug-in adapters derive
// their view interfaces from it; without a replacement every query answers from the engine given
// at construction. GUI thread only.
#include <cstdint>
#include <vector>

#include "engine/params/AM_IParameterProvider.h"

class AM_ViewMan;
struct AM_PortRecord;

class AM_View_Interface : public AM_IParameterProvider {
public:
    static constexpr int32_t kConnectionsPerParameter = 8;

    explicit AM_View_Interface(AM_IParameterProvider* engine = nullptr) : engine_(engine) {}
    ~AM_View_Interface() override = default;

    // ---- parameter provider, answered from the engine
    const ParamInfo* getParamInfo(int32_t index, bool published) override;
    int32_t getNumParameters(bool published) override;
    int32_t getNumAllParameters() override;
    int32_t getNumModules() override;
    const AM_ModuleEntry* findModule(const char* name) override;
    const AM_ModuleEntry* getModule(int32_t objectIndex) override;
    float getParameterValue(int32_t index, bool published) override;

    // Stores the view manager and prepares eight empty connection slots per parameter.
    virtual void attachViewMan(AM_ViewMan* viewMan);
    AM_ViewMan* getViewMan() const { return viewMan_; }

    const ParamInfo* getParameterInfo(int32_t index, bool published = false) { return getParamInfo(index, published); }
    // The entry whose long name equals the text before its first "/".
    const AM_ModuleEntry* findModuleByName(const char* text);
    // The module by short name (alias lists included), then its parameter by short name.
    const ParamInfo* findParameter(const char* moduleName, const char* parameterName);
    // Where the parameter's current value can be read; null outside the range.
    virtual const float* getValuePointer(int32_t id);
    // The value name for stepped parameters with names, else "%d" or "%.2f"; "void" without a
    // value.
    virtual void getParameterText(int32_t id, const float* value, char (&text)[32]);

    // Adds (on) or removes the port of the parameter's slots; (-1, off) removes it everywhere.
    // A ninth port of one parameter is refused with a log line.
    bool connect(AM_PortRecord* port, int32_t id, bool on);
    bool hasConnection(int32_t index) const;
    // Passes a value that changed outside the editor to every connected port.
    virtual void extern_setParameter(int32_t id, const float* value, bool published);

private:
    AM_IParameterProvider* engine_;
    AM_ViewMan* viewMan_ = nullptr;
    std::vector<AM_PortRecord*> connections_;  // kConnectionsPerParameter per parameter
    std::vector<float> values_;                // what getValuePointer hands out
};
