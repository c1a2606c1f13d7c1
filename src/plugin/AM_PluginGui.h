#pragma once
// Start-up of the editors: before the first editor of the process is built, the control types of
// every GUI library are registered and their hooks installed, once. A module that carries more
// control types (a test module) adds its registration before the first editor opens.
// GUI thread.
#include <functional>

class AM_View_ControlsRegistrar;

namespace AM_PluginGui {

using Registration = std::function<void(AM_View_ControlsRegistrar&)>;

// Runs the registrations once per process; later calls return at once.
void prepare();
// Adds a registration that prepare runs after the libraries' own (when prepare has run already,
// it runs at once).
void addRegistration(Registration registration);

}  // namespace AM_PluginGui
