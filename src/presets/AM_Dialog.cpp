/*
 * A stateless wrapper: the native box's answer goes back unchanged, so callers compare it with
 * their own label texts.
 */
#include "presets/AM_Dialog.h"

#include "foundation/AM_Native.h"

namespace AM_Dialog {

std::string askChoice(const std::string& title, const std::string& headline, const std::string& details,
                      const std::vector<std::string>& labels) {
    return AM_Native::messageBox(title, headline + "\n" + details, labels, 0);
}

}  // namespace AM_Dialog
