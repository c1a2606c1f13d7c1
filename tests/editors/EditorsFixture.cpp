/*
 * Builds the editor that the curve-editor tests run against and keeps its engine values and
 * connected controls in agreement. A record asked for through addRecord is only noted at first;
 * start creates it, zero-filled, in the view interface, so record and its helpers are for use
 * after start.
 */
#include "editors/EditorsFixture.h"

#include <mutex>

#include "editors/AM_Editors.h"
#include "gui/AM_View_ControlsRegistrar.h"

namespace vexa_test {

void registerEditorTypesOnce() {
    registerControlTypesOnce();
    static std::once_flag once;
    std::call_once(once, [] { AM_Editors::registerControlTypes(AM_View_ControlsRegistrar::get()); });
}

EditorsEditor::EditorsEditor() {
    registerEditorTypesOnce();
    module = engine.addModule("Seq");
}

void EditorsEditor::start(float width, float height) {
    Editor::start(width, height);
    for (const auto& [id, bytes] : pendingRecords_)
        viewInterface->records[id].assign(bytes, 0);
}

int32_t EditorsEditor::addRecord(const char* name, uint32_t type, size_t bytes) {
    const int32_t id = engine.addParameter(module, name, type, 0, float(bytes), 0);
    pendingRecords_.emplace_back(id, bytes);
    return id;
}

void EditorsEditor::hostSets(int32_t id, float value) {
    // Written before the controls are told, so the engine already holds the new value while they
    // react.
    engine.values[size_t(id)] = value;
    viewInterface->extern_setParameter(id, &value, false);
}

void EditorsEditor::hostSetsRecord(int32_t id) {
    viewInterface->extern_setParameter(id, reinterpret_cast<const float*>(record(id).data()), false);
}

}  // namespace vexa_test
