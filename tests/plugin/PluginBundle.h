#pragma once
// The built bundle as the plug-in tests load it: a copy in the test program's temporary home.
// The plug-in finds its data folder beside its library and writes there (preferences, MIDI
// assignments), so the tests must not load the bundle that the build installs.
namespace vexa_plugin_test {

// The copy's VexaKT.so, made on the first call.
const char* bundleLibrary();

// The bundle and its VexaKT.so as this build made them.
const char* builtBundle();
const char* builtLibrary();

}  // namespace vexa_plugin_test
