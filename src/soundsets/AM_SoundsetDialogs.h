#pragma once
// The message box through which the sound-set tasks ask their questions (from a GUI step, on the
// GUI thread). The editor installs the box of its windowing layer; tests install a double.
// Without one the platform's native dialogs are used, answering with the first label for OK (or
// Yes), the second for Cancel (or No) and the last when the box ends without an answer.
#include <string>
#include <vector>

namespace AM_FileArchive {

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows a box titled `message` with `informative` as its text and a button per label; answers
    // the label of the pressed button. Style 0 to 2: no icon, 3 warning, 4 error.
    virtual std::string messageBox(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& labels, int style) = 0;
};

// Installs a service that the caller keeps alive; null restores the native one.
void setMessageBoxService(MessageBoxService* service);
// Asks through the installed service.
std::string messageBox(const std::string& message, const std::string& informative,
                       const std::vector<std::string>& labels, int style);

}  // namespace AM_FileArchive
