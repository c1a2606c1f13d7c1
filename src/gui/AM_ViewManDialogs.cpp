#include "gui/AM_ViewMan.h"

#include "foundation/AM_Native.h"

int32_t AM_ViewMan::askOverwritePreset(const char*) {
    const std::string answer = AM_Native::messageBox("Preset exists", nullptr, "A preset with that filename already exists!\nWhat do you want me to do?",
                                                     {"Backup + Save", "Overwrite", "Cancel"}, 0);
    if (answer == "Backup + Save")
        return 1;
    if (answer == "Overwrite")
        return 2;
    return 0;
}

AM_Platform::TextClipboard& AM_ViewMan::getTextClipboard() { return AM_Platform::memoryClipboard(); }
