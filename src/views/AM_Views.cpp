/*
 * Ties the type names of controls to the view classes that implement them. The single function
 * runs through a fixed list and hands the registrar one record per type, made from the name, three
 * numbers and a factory instantiated for the class. The factories are passed, not called, so the
 * list itself builds no control.
 */
#include "views/AM_Views.h"

#include "gui/AM_View_ControlsRegistrar.h"
#include "views/AM_View_WireIn.h"
#include "views/AM_View_WireOut.h"
// Routing and container views.
#include "views/AM_View_Grid.h"
#include "views/AM_View_MidiLearnPane.h"
#include "views/AM_View_ModAssigner.h"
#include "views/AM_View_Rack.h"
// Data graphs and EQ views.
#include "views/AM_View_DataGraph.h"
#include "views/AM_View_EQ6_View.h"
#include "views/AM_View_EQView.h"
#include "views/AM_View_GenericEQ_View.h"
#include "views/AM_View_MultiDataGraph.h"
#include "views/AM_View_SplineEQ.h"
// Tables.
#include "views/AM_View_MidiAssignMenu.h"
#include "views/AM_View_ModulationTable.h"

namespace AM_Views {

void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    // The text is the same one AM_View_WireOut sets with setTypeName in its constructor, so a
    // change to either has to be made in both.
    registrar.registerType(AM_ControlTypeRecord::make("Wire Out", 24, 24, 0x1700, AM_makeControl<AM_View_WireOut>));
    registrar.registerType(AM_ControlTypeRecord::make("Wire In", 24, 24, 0x1700, AM_makeControl<AM_View_WireIn>));
    // Routing and container views.
    registrar.registerType(AM_ControlTypeRecord::make("Rack", 200, 400, 0x0, AM_makeControl<AM_View_Rack>));
    registrar.registerType(AM_ControlTypeRecord::make("Grid", 200, 100, 0x1700, AM_makeControl<AM_View_Grid>));
    registrar.registerType(AM_ControlTypeRecord::make("MidiLearnPane", 200, 200, 0x0, AM_makeControl<AM_View_MidiLearnPane>));
    registrar.registerType(AM_ControlTypeRecord::make("ModAssigner", 64, 12, 0x0, AM_makeControl<AM_View_ModAssigner>));

    // Data graphs and EQ views.
    registrar.registerType(AM_ControlTypeRecord::make("DataGraph", 128, 128, 0x1700, AM_makeControl<AM_View_DataGraph>));
    registrar.registerType(AM_ControlTypeRecord::make("MultiDataGraph", 128, 128, 0x1700, AM_makeControl<AM_View_MultiDataGraph>));
    registrar.registerType(AM_ControlTypeRecord::make("GenericEQ_View", 221, 117, 0x1700, AM_makeControl<AM_View_GenericEQ_View>));
    // Type name and class name differ here: the registered text is "SplineEQ_View", the class is
    // AM_View_SplineEQ. A new type needs its own record like these, plus the include for its class
    // above.
    registrar.registerType(AM_ControlTypeRecord::make("SplineEQ_View", 221, 117, 0x1700, AM_makeControl<AM_View_SplineEQ>));
    registrar.registerType(AM_ControlTypeRecord::make("EQ6_View", 221, 117, 0x1700, AM_makeControl<AM_View_EQ6_View>));
    registrar.registerType(AM_ControlTypeRecord::make("EQView", 221, 117, 0x1700, AM_makeControl<AM_View_EQView>));

    // Tables.
    registrar.registerType(AM_ControlTypeRecord::make("MidiAssignMenu", 430, 12, 0x1100, AM_makeControl<AM_View_MidiAssignMenu>));
    registrar.registerType(AM_ControlTypeRecord::make("ModulationTable", 430, 12, 0x1100, AM_makeControl<AM_View_ModulationTable>));
}

}  // namespace AM_Views
