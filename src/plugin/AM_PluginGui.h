#pragma once
// Start-up of the editors: before the first editor of the process is built, the control types of
// every GUI library are registered and their hooks installed, once. A module that carries more
// control types (a test module) adds its registration before the first editor opens.
// GUI thread.
#include <functional>

class AM_ViewMan;
class AM_View_ControlsRegistrar;
class AM_View_Interface;

namespace AM_PluginGui {

using Registration = std::function<void(AM_View_ControlsRegistrar&)>;

// Runs the registrations once per process; later calls return at once.
void prepare();
// Adds a registration that prepare runs after the libraries' own (when prepare has run already,
// it runs at once).
void addRegistration(Registration registration);

// Gives a new editor's view manager the engine's processing description and the "Scripts",
// "Images" and "Fonts" folders of the product's data folder (none when it is not found).
void setUpViewMan(AM_ViewMan& viewMan, AM_View_Interface& view);

}  // namespace AM_PluginGui
