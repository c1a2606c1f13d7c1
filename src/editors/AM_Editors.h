#pragma once
// The control types of the curve and envelope editors.
class AM_View_ControlsRegistrar;

namespace AM_Editors {

// Registers "GenericStep", "SegmentEnvelope", "SegmentSelector", "MultiStage", "SplineWave" and
// "MultiPoint", and the skin editor's "ColourView" and "GraphicControl".
void registerControlTypes(AM_View_ControlsRegistrar& registrar);

}  // namespace AM_Editors
