/*
 * Puts a question to the user and returns the text of the chosen label. The free messageBox
 * forwards to an installed service or, when none is set, to the native box.
 */
#include "soundsets/AM_SoundsetDialogs.h"

#include <atomic>
#include <optional>

#include "foundation/AM_Log.h"
#include "platform/AM_NativeDialogs.h"

namespace AM_FileArchive {

namespace {

class NativeMessageBox final : public MessageBoxService {
public:
    // Without a usable answer the last label is returned, so the order of the labels decides what
    // a failed box means.
    std::string messageBox(const std::string& message, const std::string& informative,
                           const std::vector<std::string>& labels, int style) override {
        if (labels.empty())
            return {};
        using namespace AM_Platform;
        const int icon = style == 3 ? kIconWarning : style == 4 ? kIconError : kIconNone;
        NativeDialogs& dialogs = nativeDialogs();
        // A box with the labels themselves where the desktop offers one.
        if (dialogs.questionsAvailable()) {
            const std::optional<int> chosen = dialogs.messageBoxWithLabels(message, informative, labels, icon);
            if (chosen && *chosen >= 0 && static_cast<size_t>(*chosen) < labels.size())
                return labels[static_cast<size_t>(*chosen)];
            AM_STD::log("AM_Dialog ended unexpectedly, fallback to option \"%s\"", labels.back());
            return labels.back();
        }
        // Standard buttons stand for labels by position: Yes, No and Cancel for three, OK and
        // Cancel for two.
        const int buttons = labels.size() >= 3 ? kButtonsYesNoCancel : labels.size() == 2 ? kButtonsOKCancel : kButtonsOK;
        const std::optional<int> answer = dialogs.messageBox(message, informative, buttons, icon);
        if (answer == kAnswerOK || answer == kAnswerYes)
            return labels[0];
        if ((answer == kAnswerCancel && labels.size() == 2) || (answer == kAnswerNo && labels.size() >= 3))
            return labels[1];
        if (answer == kAnswerCancel && labels.size() >= 3)
            return labels[2];
        AM_STD::log("AM_Dialog ended unexpectedly, fallback to option \"%s\"", labels.back());
        return labels.back();
    }
};

NativeMessageBox gNative;
std::atomic<MessageBoxService*> gService{nullptr};

}  // namespace

// Takes no ownership, so the service must stay alive while it is installed; null brings the native
// box back.
void setMessageBoxService(MessageBoxService* service) { gService.store(service); }

std::string messageBox(const std::string& message, const std::string& informative,
                       const std::vector<std::string>& labels, int style) {
    // Loaded once, so that a change from another thread cannot fall between the test and the call.
    MessageBoxService* service = gService.load();
    return (service ? *service : static_cast<MessageBoxService&>(gNative)).messageBox(message, informative, labels, style);
}

}  // namespace AM_FileArchive
