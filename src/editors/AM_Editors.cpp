/*
 * Makes the curve, envelope and skin editor controls available by name, giving the registrar one
 * record for each, with the function that constructs the control. Nothing is created here; the
 * records only carry the means to do so. Registration is unconditional, so the skin editor's types
 * are registered outside edit mode as well.
 */
#include "editors/AM_Editors.h"

#include "editors/AM_SplineWaveEditor.h"
#include "editors/AM_View_GenericStep.h"
#include "editors/AM_View_MultiStage.h"
#include "editors/AM_View_Multipoint.h"
#include "editors/AM_View_SegmentEnvelope.h"
#include "editors/AM_View_SegmentSelector.h"
#include "gui/AM_View_ControlsRegistrar.h"

#include "editors/AM_UnorderedSplineEditor.h"
#include "editors/AM_View_Palette.h"
#include "editors/AM_View_WavetableSelector.h"

#include "editors/AM_ViewGraphicControl.h"
#include "editors/AM_View_ColourView.h"

namespace AM_Editors {

// The registered string is separate from the class name: "GenericStep" builds an
// AM_View_GenericStep. Renaming a class therefore leaves its registered name alone, while changing
// a string changes the name the type is known by.
void registerControlTypes(AM_View_ControlsRegistrar& registrar) {
    registrar.registerType(AM_ControlTypeRecord::make("GenericStep", 132, 68, 0x1700, AM_makeControl<AM_View_GenericStep>));
    registrar.registerType(AM_ControlTypeRecord::make("SegmentEnvelope", 256, 64, 0x1700, AM_makeControl<AM_View_SegmentEnvelope>));
    registrar.registerType(AM_ControlTypeRecord::make("SegmentSelector", 256, 64, 0x1700, AM_makeControl<AM_View_SegmentSelector>));
    registrar.registerType(AM_ControlTypeRecord::make("MultiStage", 200, 100, 0x1700, AM_makeControl<AM_View_MultiStage>));
    // This record and "UnoSplineWave" pass 0x1100, where the others pass 0x1700; keep the
    // difference when copying a line.
    registrar.registerType(AM_ControlTypeRecord::make("SplineWave", 256, 64, 0x1100, AM_makeControl<AM_SplineWaveEditor>));

    // Tool palette, free spline editor and wavetable selector.
    registrar.registerType(AM_ControlTypeRecord::make("Palette", 24, 103, 0x1700, AM_makeControl<AM_View_Palette>));
    registrar.registerType(AM_ControlTypeRecord::make("UnoSplineWave", 256, 64, 0x1100, AM_makeControl<AM_UnorderedSplineEditor>));
    // The space and the hyphen are part of the registered name.
    registrar.registerType(AM_ControlTypeRecord::make("WavetableSelector On-Off", 26, 12, 0x1700, AM_makeControl<AM_View_WavetableSelector>));

    // The oscillator's wave editor.
    registrar.registerType(AM_ControlTypeRecord::make("MultiPoint", 200, 100, 0x1700, AM_makeControl<AM_View_Multipoint>));

    // The skin editor's colour view and graphic-stack canvas (placed only in an edit-mode skin-editor pane).
    registrar.registerType(AM_ControlTypeRecord::make("ColourView", 100, 100, 0x1700, AM_makeControl<AM_View_ColourView>));
    registrar.registerType(AM_ControlTypeRecord::make("GraphicControl", 128, 128, 0x1700, AM_makeControl<AM_ViewGraphicControl>));
}

}  // namespace AM_Editors
