/*
 * Supplies a whole skin as text held in the program, so that an editor can be laid out without
 * reading a file.
 */
#include "gui/AM_BuiltInSkin.h"

namespace AM_BuiltInSkin {

std::string_view layoutText() {
    // The size 760 512 stands in editorSize and in the bounds of Root, and again as kWidth and
    // kHeight in the header; change them together. The returned view stays valid for the whole
    // run.
    static constexpr std::string_view kText =
        "THEME name='Built-in'\n"
        "VIEW_PROPERTY name='editorSize' value='760 512'\n"
        "COLOUR name='defaultBackground' rgba='202328FF'\n"
        "COLOUR name='defaultText' rgba='D8DCE2FF'\n"
        "COLOUR name='defaultBorder' rgba='4A505AFF'\n"
        "CONTROL type='Pane' name='Root' bounds='0 0 760 512'\n"
        "PROPERTY control='Root' name='colour' id='0' value='defaultBackground'\n"
        "CONTROL type='StaticText' name='FallbackNotice' bounds='20 226 720 60' parent='Root'\n"
        "PROPERTY control='FallbackNotice' name='FontSize' id='0' value='14'\n"
        "PROPERTY control='FallbackNotice' name='text' id='0' value='VexaKT: no skin found in the data folder. "
        "Sound and host automation work as usual.'\n";
    return kText;
}

}  // namespace AM_BuiltInSkin
