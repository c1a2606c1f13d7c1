#pragma once
// Questions with several answers, asked through the native labelled message box. Blocking; GUI
// thread.
#include <string>
#include <vector>

namespace AM_Dialog {

// Shows the title, the headline and the details joined by a line feed, with buttons labelled in
// order and no icon; answers the chosen label, or the last label when the box ends without one.
std::string askChoice(const std::string& title, const std::string& headline, const std::string& details,
                      const std::vector<std::string>& labels);

}  // namespace AM_Dialog
