#include "foundation/AM_Native.h"

#include "foundation/AM_Log.h"
#include "platform/AM_NativeDialogs.h"

namespace AM_Native {

std::optional<int> runDialog(const std::string& title, const std::string& text, int buttons, int icon) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.available()) {
        AM_STD::logFormat("AM_Native::runDialog: no dialog program (zenity or kdialog) found - '{}' counts as cancelled.",
                          title);
        return std::nullopt;
    }
    return dialogs.messageBox(title, text, buttons, icon);
}

std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::optional<std::filesystem::path>& startFolder) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.available()) {
        AM_STD::logFormat(
            "AM_Native::openFileDialog: no dialog program (zenity or kdialog) found - '{}' counts as cancelled.", title);
        return std::nullopt;
    }
    return dialogs.pickFolder(title, startFolder);
}

}  // namespace AM_Native
