#pragma once
// The editor the curve-editor tests run against: the controls' fixture editor with this folder's
// control types, a module "Seq" whose parameters the editors connect to, and small helpers to
// read and write the records the fake engine holds.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "guisupport/ControlsFixture.h"

namespace vexa_test {

// Registers the framework's, the controls' and this folder's control types once.
void registerEditorTypesOnce();

struct EditorsEditor : Editor {
    EditorsEditor();
    // The fixture editor's start, then the records of addRecord in the view interface.
    void start(float width = 400, float height = 300);
    // A complex parameter of that type and size whose record the fake engine holds (zeros).
    int32_t addRecord(const char* name, uint32_t type, size_t bytes);
    std::vector<uint8_t>& record(int32_t id) { return viewInterface->records[id]; }
    template <class T>
    T field(int32_t id, size_t offset) {
        T value{};
        std::memcpy(&value, record(id).data() + offset, sizeof(T));
        return value;
    }
    template <class T>
    void setField(int32_t id, size_t offset, T value) {
        std::memcpy(record(id).data() + offset, &value, sizeof(T));
    }
    // The parameter's value set as the host does: the engine, then every connected control.
    void hostSets(int32_t id, float value);
    // The record changed by the engine (a preset), then shown on the connected controls.
    void hostSetsRecord(int32_t id);
    int32_t module = -1;

private:
    std::vector<std::pair<int32_t, size_t>> pendingRecords_;
};

}  // namespace vexa_test
