#pragma once
// The native dialogs the framework shows without an owner window: message boxes, the folder and
// file pickers and a text question. They go to the platform's installed dialog implementation (AM_Platform::NativeDialogs);
// when no dialog can be shown the call is logged and answered as cancelled. Blocking; call from
// the GUI thread or a thread that may wait for the user.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AM_Native {

// Buttons: 3 OK and Cancel, 12 Yes and No, 14 Yes, No and Cancel, anything else OK. Icons: 3
// warning, 4 error, anything else none. Answers OK 1, Cancel 2, Yes 4, No 8; nothing when the
// box ended any other way.
std::optional<int> runDialog(const std::string& title, const std::string& text, int buttons, int icon);

// A folder picked by the user, opening in the start folder when one is given; nothing when he
// cancelled or no picker could be shown.
std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::optional<std::filesystem::path>& startFolder);

// A box whose buttons carry the labels; answers the chosen label. Icons: 4 error, 3 warning, any
// other value none. A box that ends without one of its buttons, or that cannot be shown, answers
// the last label, with a log line.
std::string messageBox(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                       int icon);
// The same box titled by the message, with the informative text as its body: two labels are its
// OK and Cancel buttons, three its Yes, No and Cancel buttons, relabelled in order. Style 0 to 2 no
// icon, 3 warning, 4 error. The answer is also stored in *result when result is not null.
std::string messageBox(const std::string& message, std::string* result, const std::string& informativeText,
                       const std::vector<std::string>& labels, int style);

// One existing file, with filters of (name, extension) pairs, opening in the initial folder when
// one is given; nothing when cancelled or no picker could be shown.
std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::vector<std::pair<std::string, std::string>>& types,
                                                    const std::optional<std::filesystem::path>& initialFolder);

// A line of text asked for with the prompt, starting from the initial text and at most limit
// characters long (no limit when 0); nothing when cancelled or no question could be shown.
std::optional<std::string> askText(const std::string& title, const std::string& prompt, const std::string& initial,
                                   int limit);

}  // namespace AM_Native
