#pragma once
// The control types of the patch, modulation and table views.
class AM_View_ControlsRegistrar;

namespace AM_Views {

// Registers "Wire Out" and "Wire In".
void registerControlTypes(AM_View_ControlsRegistrar& registrar);

}  // namespace AM_Views
