/*
 * Implements the knob that the GUI tests use as a probe and registers it with the other test
 * types. The knob behaves like an ordinary control with ports, a listener, colours and properties,
 * but notes what reaches it in public lists that a test reads afterwards. registerTestTypes has to
 * run before a script names one of these types, since the registrar's factories are what turns a
 * type name into a control.
 */
#include "gui/GuiTestTypes.h"

#include <cstdio>
#include <mutex>

#include "engine/objects/ParamInfo.h"
#include "gui/AM_Gui.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"

namespace vexa_test {

namespace {

// The third entry of a row is the number of parameter kinds that follow: the value port takes
// three, the menu port only stepped ones.
const AM_PortDescriptor kKnobPorts[] = {
    {0, "Knob Value", 3, {AM_ParamType::kStepped, AM_ParamType::kContinuous, AM_ParamType::kParamReference}},
    {1, "Menu", 1, {AM_ParamType::kStepped}},
};
const char* const kKnobListeners[] = {"Follow"};
const char* const kKnobColours[] = {"Background", "Text"};

AM_ControlTypeRecord record(const char* name, float w, float h, uint32_t flags, AM_ControlFactory factory) {
    AM_ControlTypeRecord r;
    // snprintf cuts a name that is too long for the record and still ends it with a zero.
    std::snprintf(r.typeName, sizeof(r.typeName), "%s", name);
    r.defaultWidth = w;
    r.defaultHeight = h;
    r.flags = flags;
    r.factory = factory;
    return r;
}

}  // namespace

TestKnob::TestKnob(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
    // The counts stand apart from the arrays: 2 ports, 1 listener and 2 colours must be changed
    // together with the tables above.
    initPorts(0x200, 2, kKnobPorts, 1, kKnobListeners, 2, kKnobColours, 0, nullptr, false);
}

void TestKnob::listenerValueChanged(int32_t listener, const float* value) {
    // A null value is noted as -1, so the call still counts in the list.
    heard.emplace_back(listener, value != nullptr ? *value : -1.0f);
}

void TestKnob::receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) {
    // The pointer is kept for comparing only; the control it names is being destroyed and must not
    // be used later.
    if (message == AM_ViewMessage::kControlDestroyed)
        destroyedNotices.push_back(static_cast<AM_ViewControl*>(record));
    if (message == AM_ViewMessage::kRefresh) {
        // Whether a refresh is running is asked at the moment the message arrives, as it can be
        // over when the test looks. Without an interface the entry is false.
        AM_View_Interface* viewInterface = getViewMan() != nullptr ? getViewMan()->getViewInterface() : nullptr;
        refreshes.push_back(viewInterface != nullptr && viewInterface->isRefreshing());
    }
    if (message >= 1000)  // the carried message of a selection visit in these tests
        visits.emplace_back(sender, message);
    // Recording takes nothing away: each message goes on to the base class.
    AM_ViewControl::receiveMessage(sender, message, argument, record);
}

int32_t TestKnob::getPropertyTable(std::vector<Descriptor>& table) {
    // The base class puts its rows first and the knob adds four of its own, which is the number
    // returned, not the size of the table.
    AM_ViewControl::getPropertyTable(table);
    // Static, so the names still exist when the table is used after this call.
    static const ValueName stepNames[] = {"off", "coarse", "fine"};
    table.push_back(describe(kFloat, "Sensitivity", &sensitivity, 0, 10, 1, 0.001f));
    table.push_back(describe(kInteger, "Steps", &steps, 0, 2, 0, 1, stepNames, 3));
    table.push_back(describe(kYesNo, "Inverted", &inverted, 0, 1, 0, 1));
    table.push_back(describe(kText, "Caption", caption, 0, sizeof(caption), 0, 0));
    return 4;
}

void registerTestTypes() {
    // Each editor of a test run may ask for the types; only the first call registers them.
    static std::once_flag once;
    std::call_once(once, [] {
        AM_View_ControlsRegistrar& registrar = AM_View_ControlsRegistrar::get();
        AM_Gui::registerControlTypes(registrar);
        registrar.registerType(record("TestKnob", 40, 40, 0x1700, AM_makeControl<TestKnob>));
        registrar.registerType(record("TestLabel", 60, 12, 0x1100, AM_makeControl<TestLabel>));
        registrar.registerType(record("Label", 60, 12, 0x1100, AM_makeControl<TestLabel>));
    });
}

}  // namespace vexa_test
