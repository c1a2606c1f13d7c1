#pragma once
// The native dialogs the framework shows without an owner window: a message box and a folder
// picker. They go to the platform's installed dialog implementation (AM_Platform::NativeDialogs);
// when no dialog can be shown the call is logged and answered as cancelled. Blocking; call from
// the GUI thread or a thread that may wait for the user.
#include <filesystem>
#include <optional>
#include <string>

namespace AM_Native {

// Buttons: 3 OK and Cancel, 12 Yes and No, 14 Yes, No and Cancel, anything else OK. Icons: 3
// warning, 4 error, anything else none. Answers OK 1, Cancel 2, Yes 4, No 8; nothing when the
// box ended any other way.
std::optional<int> runDialog(const std::string& title, const std::string& text, int buttons, int icon);

// A folder picked by the user, opening in the start folder when one is given; nothing when he
// cancelled or no picker could be shown.
std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::optional<std::filesystem::path>& startFolder);

}  // namespace AM_Native
