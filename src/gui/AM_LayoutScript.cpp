// Reading and writing layout scripts.
#include "gui/AM_LayoutScript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <system_error>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_ScriptLine.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Interface.h"
#include "engine/objects/ParamInfo.h"
#include "engine/params/AM_ValueFormatters.h"
#include "platform/AM_NaturalCompare.h"
#include "render/AM_Colour.h"
#include "render/AM_Filters.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"

namespace {

// The index is the adjustment kind given to setAdjustment and getAdjustment, and the same strings
// are the GR_PROPERTY names in scripts. Reordering them changes which adjustment a name sets, and
// respelling one makes scripts that use the old name refuse that line.
const char* const kAdjustmentNames[AM_Filters::kAdjustmentCount] = {"Exposure", "Offset", "Gamma", "Hue", "Saturation", "Brightness"};

// A single file name without folders, dots only inside it.
bool isSafeFileName(const std::string& name) {
    // The leading dot test also catches "." and "..", and the search for ".." refuses a name such
    // as "a..png", while "a.b.png" passes. The length counts bytes, not characters.
    if (name.empty() || name.size() > 255 || name[0] == '.' || name.find("..") != std::string::npos)
        return false;
    // Both kinds of slash and the colon are refused whatever the platform, so a script is judged
    // the same way everywhere.
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':' || c == '\0'; });
}

// A relative path of safe names (image file names may name a sub-folder).
bool isSafeRelativePath(const std::string& path) {
    if (path.empty())
        return false;
    // Splitting at '/' turns a leading or doubled slash into an empty part, which isSafeFileName
    // refuses: "/a.png" and "a//b.png" both fail.
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (!isSafeFileName(part))
            return false;
    // getline gives no empty last part for a trailing slash, so "knobs/" yields just "knobs" and
    // would pass the loop; the last character has to be checked here.
    return path.back() != '/';
}

bool readWholeFile(const std::filesystem::path& path, std::string& text) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The limit of 64 MiB also keeps script positions far inside the int32_t range that readText
    // counts in.
    if (ec || size > 64u * 1024 * 1024)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(size_t(size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A read shorter than the measured size fails, for example when the file shrank in between. An
    // empty file succeeds with empty text.
    return in.gcount() == std::streamsize(text.size());
}

// Accepts exactly one integer. The "%c" catches anything left over: "12 " converts one field and
// passes, "12px" converts two and fails, and an empty string converts none. On failure out keeps
// its value.
bool parseInt(const std::string& text, int32_t& out) {
    int v = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d %c", &v, &extra) != 1)
        return false;
    out = v;
    return true;
}

// Works like parseInt with hex digits; an optional "0x" in front is accepted by "%x".
bool parseHex(const std::string& text, uint32_t& out) {
    unsigned v = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%x %c", &v, &extra) != 1)
        return false;
    out = v;
    return true;
}

// Reads exactly count finite numbers separated by white space: "0 0 100 20" suits a count of 4,
// while three or five numbers fail. On failure out may already hold the first values, so callers
// must not use it then.
bool parseFloats(const std::string& text, float* out, int count) {
    std::istringstream in(text);
    // The classic locale fixes '.' as the decimal sign; under another global locale "0.5" might
    // not parse.
    in.imbue(std::locale::classic());
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i]))
            return false;
    std::string rest;
    // Another token after the last number means too many values; trailing spaces are accepted.
    return !(in >> rest);
}

}  // namespace

// ---- writer

std::string AM_LayoutWriter::clean(const char* value, const AM_ViewControl* control) {
    // Values are written between single quotes, so a quote inside one would close it early. Null
    // becomes an empty string.
    std::string text = value != nullptr ? value : "";
    bool changed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool pair = c == '/' && i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '*');
        if (c == '\'' || c == '\t' || c == '\n' || c == '\r' || c == '=' || pair) {
            text[i] = ' ';
            if (pair)
                text[i + 1] = ' ';
            changed = true;
        }
    }
    // insert reports true the first time a control is seen, which limits the log to one warning
    // per control however many of its values change. The null key stands for the skin as a whole.
    if (changed && warned_.insert(control).second)
        AM_STD::log("WARNING: layout writer replaced characters it cannot write in values of %s",
                    control != nullptr ? control->getName() : "the skin");
    return text;
}

// ---- reader

AM_LayoutReader::AM_LayoutReader(AM_ViewMan& viewMan, const char* parentName, bool globalScope)
    : viewMan_(viewMan), parentName_(parentName != nullptr ? parentName : ""), globalScope_(globalScope) {}

// False means the file could not be read. Refused lines are logged and counted but still give
// true, so the result says nothing about the quality of the script.
bool AM_LayoutReader::readFile(const std::filesystem::path& path) {
    std::string text;
    if (!readWholeFile(path, text)) {
        AM_STD::logString("ERROR: layout " + path.string() + ": cannot read the file");
        return false;
    }
    // The path is made canonical in the same way as in readInclude, so a script that includes
    // itself is recognised. The entry must be popped after reading, because the stack stands for
    // the files being read at this moment.
    includeStack_.push_back(std::filesystem::weakly_canonical(path));
    readText(text, path.filename().string(), 0);
    includeStack_.pop_back();
    return true;
}

// Text read this way has no entry on the include stack; just the files it includes are tracked for
// cycles.
void AM_LayoutReader::readText(std::string_view text, const std::string& fileName) { readText(text, fileName, 0); }

void AM_LayoutReader::readText(std::string_view text, const std::string& fileName, int32_t depth) {
    // One line object is reused for the whole text. An include calls readText again and gets its
    // own object, so the outer line's tokens are not overwritten meanwhile.
    auto line = std::make_unique<AM_ScriptLine>();
    int32_t position = 0;
    int32_t lineNumber = 0;
    // Positions are int32_t, so longer text is cut at INT32_MAX rather than overflowing the
    // counter.
    const int32_t length = int32_t(std::min<size_t>(text.size(), size_t(INT32_MAX)));
    while (position < length) {
        ++lineNumber;
        line->clear();
        // tokenize must move position past the line it read; nothing else advances the loop. Each
        // call counts as one line for the messages.
        line->tokenize(position, text.substr(0, size_t(length)));
        applyLine(*line, fileName, lineNumber, depth);
    }
}

// Counts and logs a line that cannot be applied. It does not stop the reader: the caller returns
// and the next line is read, so one bad line costs just itself.
void AM_LayoutReader::refuse(const std::string& fileName, int32_t lineNumber, const std::string& reason) {
    ++refused_;
    AM_STD::log("ERROR: layout %s line %d: %s", fileName.c_str(), lineNumber, reason.c_str());
}

// Controls made by this reader win over controls of the same name already in the view, so lines of
// a script address their own controls first. Without a match there, the tree below the root is
// searched.
AM_ViewControl* AM_LayoutReader::findControl(const std::string& name) const {
    if (const auto it = created_.find(name); it != created_.end())
        return it->second;
    AM_ViewControl* root = viewMan_.getRootControl();
    // The cast gives null for an object that is no view control, so callers treat it like an
    // unknown name.
    return root != nullptr ? dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, name.c_str())) : nullptr;
}

// One line of a script as its handler sees it: the attributes by name and where it stands.
struct AM_LayoutReader::Line {
    // The members refer to the caller's strings and map, so a Line is valid during the handler
    // call alone; a handler that keeps a value must copy it.
    const std::string& keyword;
    const std::map<std::string, std::string>& attributes;
    const std::string& fileName;
    int32_t number;
    int32_t depth;

    bool has(const char* name) const { return attributes.count(name) != 0; }
    // Answers an empty string both for a missing and for an empty attribute. Handlers that must
    // tell the two apart ask has first.
    std::string get(const char* name) const {
        const auto it = attributes.find(name);
        return it != attributes.end() ? it->second : std::string();
    }
    // An integer attribute; 0 when it is missing, false when it is no integer.
    bool id(const char* name, int32_t& out) const {
        out = 0;
        const auto it = attributes.find(name);
        return it == attributes.end() || parseInt(it->second, out);
    }
};

// Answers the table row for an exact, case-sensitive keyword, or null. A new keyword needs a row
// here with its permitted attributes and its handler; applyLine drops attributes that the row does
// not list.
const AM_LayoutReader::KeywordHandler* AM_LayoutReader::findKeyword(std::string_view keyword) {
    // Being static, the table is built once and the returned pointer stays valid after the call.
    static const KeywordHandler kHandlers[] = {
        {"CONTROL", {"type", "name", "bounds", "parent", "layerMask", "inset", "prototype"}, &AM_LayoutReader::readControl},
        {"PROPERTY", {"control", "name", "id", "value"}, &AM_LayoutReader::readControlProperty},
        {"PARAMETER", {"control", "port", "module", "parameter", "valuestring"}, &AM_LayoutReader::readParameter},
        {"LISTENER", {"control", "port", "listento", "extport"}, &AM_LayoutReader::readListener},
        {"COLOUR", {"name", "rgba", "location"}, &AM_LayoutReader::readColour},
        {"COL_ELEMENT", {"name", "parent", "rgba", "location"}, &AM_LayoutReader::readColourElement},
        {"GRAPHIC", {"name", "path", "type", "filename"}, &AM_LayoutReader::readGraphic},
        {"GR_PROPERTY", {"graphic", "name", "id", "value"}, &AM_LayoutReader::readGraphicProperty},
        {"INCLUDE", {"filename"}, &AM_LayoutReader::readInclude},
        {"ALTERNATIVE", {"filename", "name"}, &AM_LayoutReader::readAlternative},
        {"THEME", {"name"}, &AM_LayoutReader::readTheme},
        {"DEFAULT", {"type", "property", "id", "value"}, &AM_LayoutReader::readDefault},
        {"VIEW_PROPERTY", {"name", "id", "value"}, &AM_LayoutReader::readViewProperty},
    };
    for (const KeywordHandler& handler : kHandlers)
        if (keyword == handler.name)
            return &handler;
    return nullptr;
}

void AM_LayoutReader::refuse(const Line& line, const std::string& reason) { refuse(line.fileName, line.number, reason); }

void AM_LayoutReader::applyLine(AM_ScriptLine& line, const std::string& fileName, int32_t lineNumber, int32_t depth) {
    const char* first = line.token(0);
    // A line without a first token is skipped and does not count as refused.
    if (first == nullptr || first[0] == '\0')
        return;
    const std::string keyword = first;
    // This keyword gives a warning and not a refusal, so it leaves the refused count alone.
    if (keyword == "V_PROPERTY") {
        AM_STD::log("WARNING: layout %s line %d: V_PROPERTY belongs to preference files", fileName.c_str(), lineNumber);
        return;
    }
    const KeywordHandler* handler = findKeyword(keyword);
    if (handler == nullptr) {
        refuse(fileName, lineNumber, "unknown keyword " + keyword);
        return;
    }
    // Names and values alternate after the keyword.
    std::map<std::string, std::string> attributes;
    // Tokens are taken in pairs, and a last name without a value is dropped: with the four tokens
    // CONTROL, type, Knob, name, the loop takes "type" at 1 and stops at 3.
    for (int32_t i = 1; i + 1 < line.tokenCount(); i += 2) {
        const char* name = line.token(i);
        const char* value = line.token(i + 1);
        if (name == nullptr || value == nullptr || name[0] == '\0')
            continue;
        // An attribute the keyword does not take is logged and left out, and the rest of the line
        // still applies.
        if (std::none_of(handler->attributes.begin(), handler->attributes.end(), [&](const char* n) { return std::strcmp(n, name) == 0; })) {
            AM_STD::log("WARNING: layout %s line %d: %s takes no attribute %s", fileName.c_str(), lineNumber, keyword.c_str(), name);
            continue;
        }
        // When a name is repeated on one line, the last value wins.
        attributes[name] = value;
    }
    (this->*handler->read)(Line{keyword, attributes, fileName, lineNumber, depth});
}

void AM_LayoutReader::readInclude(const Line& l) {
    std::string name = l.get("filename");
    // "knobs" becomes "knobs.txt", while "knobs.inc" keeps its extension. A missing filename
    // becomes ".txt", which the leading dot test refuses below.
    if (std::filesystem::path(name).extension().empty())
        name += ".txt";
    const auto scripts = viewMan_.getFolderPath(AM_ViewMan::kScriptsFolder);
    if (!scripts || !isSafeFileName(name)) {
        refuse(l, "include '" + name + "' is not a file of the Scripts folder");
        return;
    }
    // Resolving links and relative parts gives one spelling per file, which the comparison with
    // the include stack relies on.
    const std::filesystem::path path = std::filesystem::weakly_canonical(*scripts / name);
    // The stack holds just the files still being read, so including the same file twice in a row
    // is allowed, while including it from within itself is refused.
    if (std::find(includeStack_.begin(), includeStack_.end(), path) != includeStack_.end()) {
        refuse(l, "include cycle through " + name);
        return;
    }
    // The first script has depth 0 and each include adds 1, so text at depth kMaximumIncludeDepth
    // may still be read but may include nothing further. This bounds the recursion.
    if (l.depth + 1 > kMaximumIncludeDepth) {
        refuse(l, "includes nested too deep at " + name);
        return;
    }
    std::string text;
    if (!readWholeFile(path, text)) {
        refuse(l, "cannot read include " + name);
        return;
    }
    // Push and pop must enclose readText; a leftover entry would make a later include of this file
    // look like a cycle.
    includeStack_.push_back(path);
    readText(text, name, l.depth + 1);
    includeStack_.pop_back();
}

// Parses and checks the attributes before the control is created, so a refused line leaves no
// control behind without a parent. The parent is looked up at once, which means that its own
// CONTROL line has to come earlier.
void AM_LayoutReader::readControl(const Line& l) {
    const std::string type = l.get("type");
    AM_ViewControl* parent = nullptr;
    if (l.has("parent")) {
        parent = findControl(l.get("parent"));
        if (parent == nullptr) {
            refuse(l, "unknown parent " + l.get("parent"));
            return;
        }
    }
    float b[4] = {0, 0, 0, 0};
    if (l.has("bounds") && !parseFloats(l.get("bounds"), b, 4)) {
        refuse(l, "bounds are not four numbers: " + l.get("bounds"));
        return;
    }
    // The mask is hex without a prefix, as writeControl prints it: "1F" means 31. A line without
    // one gets 1.
    uint32_t layerMask = 1;
    if (l.has("layerMask") && !parseHex(l.get("layerMask"), layerMask)) {
        refuse(l, "layerMask is not a hex number");
        return;
    }
    const AM_Rect bounds{b[0], b[1], b[2], b[3]};
    // The type is looked up first, so an unknown one does not reach createControl. Missing bounds
    // are passed as null and not as an empty rectangle, which lets the two cases be told apart.
    AM_ViewControl* control = AM_View_ControlsRegistrar::get().findType(type.c_str()) != nullptr
                                  ? AM_View_ControlsRegistrar::get().createControl(type.c_str(), &viewMan_, l.has("bounds") ? &bounds : nullptr)
                                  : nullptr;
    if (control == nullptr) {
        refuse(l, "unknown control type " + type);
        return;
    }
    // The name must be set before the control is entered in created_ below, since that entry is
    // keyed by it.
    if (l.has("name"))
        control->setName(l.get("name").c_str());
    // The parent is chosen in this order: the line's own attribute, the reader's parent name, then
    // the root. A parent name that is not found falls through to the root without a refusal.
    if (parent == nullptr && !parentName_.empty())
        parent = findControl(parentName_);
    if (parent == nullptr && viewMan_.getRootControl() == nullptr) {
        // The first control read into an empty view becomes the root; its layerMask is then not
        // used.
        viewMan_.setRootControl(control);
    } else {
        if (parent == nullptr)
            parent = viewMan_.getRootControl();
        parent->addChild(control, layerMask, true);
    }
    // emplace keeps an existing entry, so when two controls of one script share a name, later
    // lines address the first.
    created_.emplace(control->getName(), control);
    // Defaults reach a control at its creation, in the order they were recorded. A DEFAULT line
    // therefore affects just the controls created after it, and a later PROPERTY line can still
    // override it.
    for (const AM_SkinRecord::Default& d : viewMan_.getSkinRecord().defaults)
        if (d.type == type)
            control->readProperty(d.property.c_str(), d.id, d.value.c_str());
}

void AM_LayoutReader::readControlProperty(const Line& l) {
    AM_ViewControl* control = findControl(l.get("control"));
    if (control == nullptr) {
        refuse(l, "unknown control " + l.get("control"));
        return;
    }
    int32_t propertyId = 0;
    // A missing id counts as 0. A malformed id and a property the control does not accept are
    // refused with the same message.
    if (!l.id("id", propertyId) || !control->readProperty(l.get("name").c_str(), propertyId, l.get("value").c_str()))
        refuse(l, "unknown property " + l.get("name") + " of " + control->getName());
}

void AM_LayoutReader::readParameter(const Line& l) {
    AM_ViewControl* control = findControl(l.get("control"));
    if (control == nullptr) {
        refuse(l, "unknown control " + l.get("control"));
        return;
    }
    // The port is checked on its own so that a failure of connectParameter below can be reported
    // as an unknown parameter.
    if (control->findPort(l.get("port").c_str()) < 0) {
        refuse(l, "unknown port " + l.get("port") + " of " + control->getName());
        return;
    }
    if (!control->connectParameter(l.get("port").c_str(), l.get("module").c_str(), l.get("parameter").c_str(), l.get("valuestring").c_str()))
        refuse(l, "unknown parameter " + l.get("module") + " " + l.get("parameter"));
}

// Both controls must exist when the line is read, so a LISTENER line belongs after the CONTROL
// lines of both ends.
void AM_LayoutReader::readListener(const Line& l) {
    AM_ViewControl* control = findControl(l.get("control"));
    AM_ViewControl* other = findControl(l.get("listento"));
    if (control == nullptr || other == nullptr) {
        refuse(l, "unknown control " + (control == nullptr ? l.get("control") : l.get("listento")));
        return;
    }
    // A negative index means not found. The two ends use different lookups: a listener port on
    // this control, an ordinary port on the other.
    const int32_t listener = control->findListenerPort(l.get("port").c_str());
    const int32_t port = other->findPort(l.get("extport").c_str());
    if (listener < 0 || port < 0 || !control->connectListener(listener, other, port))
        refuse(l, "unknown port " + (listener < 0 ? l.get("port") : l.get("extport")));
}

// Shared by COLOUR and COL_ELEMENT. It reports the refusal itself, so callers simply return on
// false. The rgba value and a name are required, since a missing rgba gives an empty string that
// parseHex rejects; location is optional and defaults to 0.
bool AM_LayoutReader::readColourValues(const Line& l, uint32_t& rgba, float& location) {
    rgba = 0;
    location = 0.0f;
    if (!parseHex(l.get("rgba"), rgba) || (l.has("location") && !parseFloats(l.get("location"), &location, 1))) {
        refuse(l, "bad colour values");
        return false;
    }
    if (l.get("name").empty()) {
        refuse(l, "a colour needs a name");
        return false;
    }
    return true;
}

void AM_LayoutReader::readColour(const Line& l) {
    uint32_t rgba = 0;
    float location = 0.0f;
    if (!readColourValues(l, rgba, location))
        return;
    const std::string name = l.get("name");
    // A colour read again takes the new values in place, so that controls keep pointing at it.
    const auto& list = globalScope_ ? viewMan_.getGlobalColours() : viewMan_.getSkinColours();
    for (AM_Colour* existing : list)
        if (name == existing->getName()) {
            // The new state is built apart and then assigned over the existing object, whose
            // address stays the same. It is marked persistent because layoutScriptText skips
            // colours that are not.
            AM_Colour fresh(name.c_str(), rgba);
            fresh.setPosition(location);
            fresh.setPersistent(true);
            *existing = fresh;
            return;
        }
    auto* colour = new AM_Colour(name.c_str(), rgba);
    colour->setPosition(location);
    if (globalScope_) {
        colour->setPersistent(true);
        viewMan_.addGlobalColour(colour);
    } else {
        viewMan_.addColour(colour);
    }
}

void AM_LayoutReader::readColourElement(const Line& l) {
    uint32_t rgba = 0;
    float location = 0.0f;
    if (!readColourValues(l, rgba, location))
        return;
    // A missing parent attribute and an unknown parent name end in the same refusal. The parent
    // colour must have been read before its elements.
    AM_Colour* parent = l.has("parent") ? viewMan_.findColour(l.get("parent").c_str()) : nullptr;
    if (parent == nullptr) {
        refuse(l, "unknown parent colour " + l.get("parent"));
        return;
    }
    auto* element = new AM_Colour(l.get("name").c_str(), rgba);
    element->setPosition(location);
    // Each line appends another element; no existing element is looked up by name, unlike in
    // readColour.
    parent->addElement(element);
}

// Handles the built-in types "png", "multi" and "set" here and passes other names to the
// registered graphic types. Refusals come before a built-in graphic is allocated, so none is left
// over. The source record kept at the end lets layoutScriptText write the line again.
void AM_LayoutReader::readGraphic(const Line& l) {
    const std::string name = l.get("name"), type = l.has("type") ? l.get("type") : "png";
    int32_t path = 0;
    if (name.empty() || !l.id("path", path)) {
        refuse(l, "a graphic needs a name and a folder index");
        return;
    }
    // The folder index is checked for registered types too, so a bad index refuses the line
    // whatever the type. A missing path means index 0.
    const auto folder = viewMan_.getImageSubFolder(path);
    if (!folder) {
        refuse(l, "no image folder " + std::to_string(path));
        return;
    }
    if (type != "png" && type != "multi" && type != "set") {
        const AM_GraphicTypeRecord* record = AM_View_ControlsRegistrar::get().findGraphicType(type);
        // A type may be registered without a create function, so that is tested before the call.
        AM_Graphic* graphic = record != nullptr && record->create ? record->create(name.c_str()) : nullptr;
        if (graphic == nullptr) {
            refuse(l, "unknown graphic type " + type);
            return;
        }
        viewMan_.addGraphic(graphic);
        viewMan_.getSkinRecord().graphicSources[graphic].path = path;
        return;
    }
    // For "multi" and "set" the graphic's name is also the name of its image folder, so it must be
    // a single folder name. A "png" name is checked below as part of its file path.
    if (type != "png" && !isSafeFileName(name)) {
        refuse(l, "image folder " + name + " lies outside the Images folder");
        return;
    }
    AM_SkinRecord::GraphicSource source;
    source.path = path;
    AM_Graphic* graphic = nullptr;
    if (type == "png") {
        // Without a filename the name gives the path: "knobs/big" loads "knobs/big.png" below the
        // chosen folder.
        const std::string file = l.has("filename") ? l.get("filename") : name + ".png";
        if (!isSafeRelativePath(file)) {
            refuse(l, "image " + file + " lies outside the Images folder");
            return;
        }
        auto* png = new AM_PNGGraphic(name.c_str());
        loadImage(*png, *folder / file);
        // A filename equal to the derived one is not recorded, so the writer leaves the attribute
        // out and the reader derives it again.
        if (l.has("filename") && file != name + ".png")
            source.filename = file;
        graphic = png;
    } else if (type == "multi") {
        graphic = readFrameFolder(name, *folder / name);
    } else {
        // A set starts empty; its images are added by "member" properties on later lines.
        graphic = new AM_GraphicSet(name.c_str());
    }
    viewMan_.addGraphic(graphic);
    viewMan_.getSkinRecord().graphicSources[graphic] = source;
}

// The view manager's image loader takes the file when there is one; otherwise the graphic loads it
// directly. readFrame and readMember do not use this path and load directly in either case.
void AM_LayoutReader::loadImage(AM_PNGGraphic& graphic, const std::filesystem::path& path) {
    if (AM_ImageLoader* loader = viewMan_.getImageLoader())
        loader->load(&graphic, path);
    else
        graphic.load(path);
}

AM_Graphic* AM_LayoutReader::readFrameFolder(const std::string& name, const std::filesystem::path& folder) {
    // The frames are the folder's PNG files in natural order ("2" before "10").
    auto* graphic = new AM_MultiFrameGraphic(name.c_str());
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overloads report problems without exceptions, so a missing folder gives a
    // graphic with no frames. The extension must match exactly: "1.PNG" is passed over.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".png" && it->is_regular_file(ec))
            files.push_back(it->path());
    // Directory order is unspecified, and frames are added in the order of this list, so without
    // the sort the animation order could differ between machines.
    std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) {
        return AM_Platform::compareLogicalUTF8(x.filename().string(), y.filename().string()) < 0;
    });
    for (const auto& file : files) {
        auto* frame = new AM_PNGGraphic(file.stem().string().c_str());
        loadImage(*frame, file);
        graphic->addFrame(frame);
    }
    return graphic;
}

// A registered type that has a readProperty function takes all of its properties itself; the names
// below are tried for other graphics alone. The GRAPHIC line must have come first.
void AM_LayoutReader::readGraphicProperty(const Line& l) {
    AM_Graphic* graphic = viewMan_.findGraphic(l.get("graphic").c_str());
    int32_t propertyId = 0;
    if (graphic == nullptr || !l.id("id", propertyId)) {
        refuse(l, "unknown graphic " + l.get("graphic"));
        return;
    }
    const std::string name = l.get("name");
    if (const AM_GraphicTypeRecord* record = AM_View_ControlsRegistrar::get().findGraphicType(graphic->getKindName());
        record != nullptr && record->readProperty) {
        std::string reason;
        // The reason serves two purposes: on failure it is the text of the refusal, and on success
        // a non-empty one is logged as a warning while the property still applies.
        if (!record->readProperty(viewMan_, *graphic, AM_GraphicTypeRecord::Property{name, propertyId, l.get("value")}, reason))
            refuse(l, reason.empty() ? "bad graphic property " + name : reason);
        else if (!reason.empty())
            AM_STD::log("WARNING: layout %s line %d: %s", l.fileName.c_str(), l.number, reason.c_str());
        return;
    }
    for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k)
        if (name == kAdjustmentNames[k]) {
            readAdjustment(l, *graphic, k);
            return;
        }
    if (name == "frame")
        readFrame(l, *graphic, propertyId);
    else if (name == "member")
        readMember(l, *graphic, propertyId);
    else if (name == "parent")
        readGraphicParent(l, *graphic);
    else if (name == "scale")
        readSourceScale(l, *graphic);
    else
        refuse(l, "unknown graphic property " + name);
}

void AM_LayoutReader::readAdjustment(const Line& l, AM_Graphic& graphic, int32_t kind) {
    float v = 0.0f;
    if (!parseFloats(l.get("value"), &v, 1)) {
        refuse(l, "bad adjustment value");
        return;
    }
    // The value is set before the view manager is told, so whatever it updates in response sees
    // the new adjustment.
    graphic.setAdjustment(kind, v);
    viewMan_.graphicAdjusted(&graphic);
}

void AM_LayoutReader::readFrame(const Line& l, AM_Graphic& graphic, int32_t propertyId) {
    auto* multi = dynamic_cast<AM_MultiFrameGraphic*>(&graphic);
    const std::string file = l.get("value");
    // The folder index is the one that the GRAPHIC line stored for this graphic; a graphic without
    // a record gets a fresh one here.
    const auto folder = viewMan_.getImageSubFolder(viewMan_.getSkinRecord().graphicSources[&graphic].path);
    if (multi == nullptr || !folder || !isSafeFileName(file)) {
        refuse(l, "bad frame " + file);
        return;
    }
    auto* frame = new AM_PNGGraphic(std::filesystem::path(file).stem().string().c_str());
    // Frame files lie in a folder named after the graphic, the same place that readFrameFolder
    // scans.
    frame->load(*folder / multi->getName() / file);
    multi->addFrame(frame);
    // Just the frames named by a property are recorded. Those found by scanning the folder return
    // through the GRAPHIC line and need no lines of their own. The id is kept for writing and does
    // not choose the frame's position.
    viewMan_.getSkinRecord().graphicSources[&graphic].frames.emplace_back(propertyId, file);
}

void AM_LayoutReader::readMember(const Line& l, AM_Graphic& graphic, int32_t propertyId) {
    auto* set = dynamic_cast<AM_GraphicSet*>(&graphic);
    const std::string file = l.get("value");
    const auto folder = viewMan_.getImageSubFolder(viewMan_.getSkinRecord().graphicSources[&graphic].path);
    const std::string member = std::filesystem::path(file).stem().string();
    // Members are found by their file name without extension, so "on.png" followed by "on.jpg" in
    // one set is refused as a duplicate.
    if (set == nullptr || !folder || !isSafeFileName(file) || member.empty() || set->findMember(member.c_str()) != nullptr) {
        refuse(l, "bad member " + file);
        return;
    }
    auto* image = new AM_PNGGraphic(member.c_str());
    image->load(*folder / set->getName() / file);
    set->addMember(image);
    viewMan_.getSkinRecord().graphicSources[&graphic].members.emplace_back(propertyId, file);
}

void AM_LayoutReader::readSourceScale(const Line& l, AM_Graphic& graphic) {
    float scale = 0.0f;
    if (!parseFloats(l.get("value"), &scale, 1) || !graphic.setSourceScale(scale))
        refuse(l, "bad image scale " + l.get("value"));
}

void AM_LayoutReader::readGraphicParent(const Line& l, AM_Graphic& graphic) {
    // A line without a value removes the parent, while a name that matches no graphic is refused.
    AM_Graphic* parent = l.has("value") ? viewMan_.findGraphic(l.get("value").c_str()) : nullptr;
    if (parent == nullptr && !l.get("value").empty()) {
        refuse(l, "unknown parent graphic " + l.get("value"));
        return;
    }
    // setAdjustmentParent turns down a parent whose own chain leads back to this graphic;
    // following the parents would then not end.
    if (!graphic.setAdjustmentParent(parent)) {
        refuse(l, "parent graphic " + l.get("value") + " leads back to " + graphic.getName());
        return;
    }
    viewMan_.graphicAdjusted(&graphic);
}

// A later THEME line replaces an earlier one, whereas ALTERNATIVE lines add up in the order read.
void AM_LayoutReader::readTheme(const Line& l) { viewMan_.getSkinRecord().theme = l.get("name"); }

void AM_LayoutReader::readAlternative(const Line& l) { viewMan_.getSkinRecord().alternatives.emplace_back(l.get("filename"), l.get("name")); }

// Type and property are required, but the value may be empty. The entry is just recorded here;
// readControl applies it to controls whose type string is equal.
void AM_LayoutReader::readDefault(const Line& l) {
    AM_SkinRecord::Default d;
    d.type = l.get("type");
    d.property = l.get("property");
    d.value = l.get("value");
    if (!l.id("id", d.id) || d.type.empty() || d.property.empty()) {
        refuse(l, "a default needs a type and a property");
        return;
    }
    viewMan_.getSkinRecord().defaults.push_back(d);
}

void AM_LayoutReader::readViewProperty(const Line& l) {
    const std::string name = l.get("name");
    int32_t propertyId = 0;
    if (name == "editorSize") {
        float size[2];
        // Two positive numbers are needed, such as "800 600"; zero or a negative size is refused.
        if (!parseFloats(l.get("value"), size, 2) || !(size[0] > 0 && size[1] > 0)) {
            refuse(l, "bad editor size");
            return;
        }
        viewMan_.getSkinRecord().editorSize = vec2{size[0], size[1]};
    } else if (name == "imageFolder" && l.id("id", propertyId) && propertyId > 0 && isSafeFileName(l.get("value"))) {
        // Index 0 cannot be set from a script, and a missing id reads as 0, so an imageFolder line
        // needs an explicit positive id.
        viewMan_.setImageSubFolder(propertyId, l.get("value"));
    } else {
        // An imageFolder line with a bad id or folder name also ends here, with the same message
        // as an unknown name.
        refuse(l, "unknown view property " + name);
    }
}

// ---- the view manager's script operations

namespace {

// Pads to eight digits so that leading zeros stay visible: 255 gives "000000FF", which parseHex
// reads back as 255.
std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(v));
    return text;
}

}  // namespace

bool AM_ViewMan::readLayoutScript(const std::filesystem::path& path) {
    AM_LayoutReader reader(*this);
    if (!reader.readFile(path))
        return false;
    // Sent after the whole script, includes as well, so that receivers meet the finished tree.
    // Refused lines do not hold it back.
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kLayoutLoaded, 0, nullptr);
    return true;
}

// Unlike readLayoutScript this sends no kLayoutLoaded message.
void AM_ViewMan::loadSetupText(const std::string& text, const char* parentName) {
    static constexpr std::string_view kPlaceholder = "*placeholder*";
    std::string expanded = text;
    const std::string parent = parentName != nullptr ? parentName : "";
    // This is just a warning: the text is still read, and its controls without a parent attribute
    // still go below the named parent.
    if (!parent.empty() && expanded.find(kPlaceholder) == std::string::npos)
        AM_STD::log("'*placeholder*' not found but parent set in loadSetup!");
    // The search resumes behind the inserted name, so a parent name that itself contains the
    // placeholder cannot keep the loop going. Without a parent the placeholders are replaced by
    // nothing.
    for (size_t at = expanded.find(kPlaceholder); at != std::string::npos; at = expanded.find(kPlaceholder, at + parent.size()))
        expanded.replace(at, kPlaceholder.size(), parent);
    AM_LayoutReader reader(*this, parentName);
    reader.readText(expanded, "setup text");
}

// The sections follow the order in which the reader resolves names: image folders before graphics,
// parent colours before elements, and colours, graphics and defaults before controls. Moving a
// section can make lines refused or without effect on reading. Each line starts with its newline,
// so attributes can still be appended to it.
std::string AM_ViewMan::layoutScriptText() {
    AM_LayoutWriter w;
    const AM_SkinRecord& skin = skinRecord_;
    w.add("// VexaKT layout script");
    if (!skin.theme.empty())
        w.add("\nTHEME name='%s'", w.clean(skin.theme.c_str(), nullptr).c_str());
    for (const auto& [file, name] : skin.alternatives)
        w.add("\nALTERNATIVE filename='%s' name='%s'", w.clean(file.c_str(), nullptr).c_str(), w.clean(name.c_str(), nullptr).c_str());
    if (skin.editorSize)
        w.add("\nVIEW_PROPERTY name='editorSize' id='0' value='%.2f %.2f'", skin.editorSize->x, skin.editorSize->y);
    for (const auto& [index, folder] : getImageSubFolders())
        w.add("\nVIEW_PROPERTY name='imageFolder' id='%d' value='%s'", index, w.clean(folder.c_str(), nullptr).c_str());
    for (const AM_Colour* c : getSkinColours()) {
        if (!c->isPersistent())
            continue;
        w.add("\nCOLOUR name='%s' rgba='%s' location='%.3f'", w.clean(c->getName(), nullptr).c_str(), hex8(c->toRGBA32()).c_str(), c->position);
        // Counting starts at 1 because the COLOUR line above already carries the colour itself.
        for (int32_t i = 1; i < c->getNumElements(); ++i) {
            const AM_Colour* e = c->getElement(i);
            w.add("\nCOL_ELEMENT name='%s' parent='%s' rgba='%s' location='%.3f'", w.clean(e->getName(), nullptr).c_str(),
                  w.clean(c->getName(), nullptr).c_str(), hex8(e->toRGBA32()).c_str(), e->position);
        }
    }
    for (const AM_Graphic* g : getSkinGraphics()) {
        const auto source = skin.graphicSources.find(g);
        // A graphic that has no source record, for example one not made by a script, is written
        // with folder index 0.
        const int32_t path = source != skin.graphicSources.end() ? source->second.path : 0;
        w.add("\nGRAPHIC name='%s' path='%d' type='%s'", w.clean(g->getName(), nullptr).c_str(), path, g->getKindName());
        if (source != skin.graphicSources.end() && !source->second.filename.empty())
            w.add(" filename='%s'", w.clean(source->second.filename.c_str(), nullptr).c_str());
        // A graphic without a scale of its own gets no scale line, so reading the script back does
        // not turn it into one that has.
        if (g->hasOwnSourceScale())
            w.add("\nGR_PROPERTY graphic='%s' name='scale' id='0' value='%.2f'", w.clean(g->getName(), nullptr).c_str(),
                  g->getSourceScale());
        for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k)
            if (g->getAdjustment(k) != 0.0f)
                w.add("\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%.3f'", w.clean(g->getName(), nullptr).c_str(),
                      kAdjustmentNames[k], g->getAdjustment(k));
        if (source != skin.graphicSources.end()) {
            for (const auto& [index, file] : source->second.frames)
                w.add("\nGR_PROPERTY graphic='%s' name='frame' id='%d' value='%s'", w.clean(g->getName(), nullptr).c_str(), index,
                      w.clean(file.c_str(), nullptr).c_str());
            for (const auto& [index, file] : source->second.members)
                w.add("\nGR_PROPERTY graphic='%s' name='member' id='%d' value='%s'", w.clean(g->getName(), nullptr).c_str(), index,
                      w.clean(file.c_str(), nullptr).c_str());
        }
    }
    // After every graphic, so that a parent named by a later line exists when it is read back.
    for (const AM_Graphic* g : getSkinGraphics())
        if (const AM_Graphic* parent = g->getAdjustmentParent())
            w.add("\nGR_PROPERTY graphic='%s' name='parent' id='0' value='%s'", w.clean(g->getName(), nullptr).c_str(),
                  w.clean(parent->getName(), nullptr).c_str());
    // The lines of graphic types of their own (stacks, filter layers): they may name any graphic.
    for (const AM_Graphic* g : getSkinGraphics())
        if (const AM_GraphicTypeRecord* record = AM_View_ControlsRegistrar::get().findGraphicType(g->getKindName());
            record != nullptr && record->writeProperties)
            for (const AM_GraphicTypeRecord::Property& p : record->writeProperties(*g))
                w.add("\nGR_PROPERTY graphic='%s' name='%s' id='%d' value='%s'", w.clean(g->getName(), nullptr).c_str(),
                      w.clean(p.name.c_str(), nullptr).c_str(), p.id, w.clean(p.value.c_str(), nullptr).c_str());
    // Defaults go before the controls because readControl applies just the defaults recorded so
    // far.
    for (const AM_SkinRecord::Default& d : skin.defaults)
        w.add("\nDEFAULT type='%s' property='%s' id='%d' value='%s'", w.clean(d.type.c_str(), nullptr).c_str(),
              w.clean(d.property.c_str(), nullptr).c_str(), d.id, w.clean(d.value.c_str(), nullptr).c_str());
    if (AM_ViewControl* root = getRootControl()) {
        // A std::function lets the lambda call itself. A control is written before its children,
        // so each parent attribute names a control that the reader has already created.
        std::function<void(AM_ViewControl*)> writeTree = [&](AM_ViewControl* control) {
            control->writeControl(w);
            control->writeProperties(w);
            for (AM_ViewControl* child = control->getFirstChildControl(); child != nullptr; child = child->getNextControl())
                writeTree(child);
        };
        writeTree(root);
    }
    return w.text() + "\n";
}

bool AM_ViewMan::writeLayoutScript(const std::filesystem::path& path) {
    std::string error;
    // The whole text is composed before the file is written, so building it cannot leave a
    // half-written layout.
    if (!AM_STD::writeFileAtomically(path, layoutScriptText(), &error)) {
        AM_STD::logString("ERROR: cannot write layout " + path.string() + ": " + error);
        return false;
    }
    return true;
}

// ---- the control base's lines

namespace {

// Compares addresses, not values: another colour object with the same rgba counts as the control's
// own choice and is written.
bool isDefaultColour(AM_ViewMan* viewMan, const AM_ViewControl& control, int32_t slot) {
    return control.getColour(slot) == AM_ViewControl::defaultColourFor(viewMan, control.getColourSlotName(slot));
}

}  // namespace

void AM_ViewControl::writeControl(AM_LayoutWriter& w) {
    AM_ViewMan* viewMan = getViewMan();
    const std::string name = w.clean(getName(), this);
    const AM_ViewControl* parent = getParentControl();
    // Bounds are written relative to the parent: a control at x 130 in a parent at x 100 is
    // written with 30.00. The root keeps its own coordinates.
    const float x = bounds_.x - (parent != nullptr ? parent->getBounds().x : 0.0f);
    const float y = bounds_.y - (parent != nullptr ? parent->getBounds().y : 0.0f);
    w.add("\nCONTROL type='%s' name='%s' bounds='%.2f %.2f %.2f %.2f'", getTypeName(), name.c_str(), x, y, bounds_.width, bounds_.height);
    // The root gets neither parent nor layerMask, which matches readControl, where the root is set
    // without a mask.
    if (parent != nullptr)
        w.add(" parent='%s' layerMask='%X'", w.clean(parent->getName(), this).c_str(), getLayerMask());
    // Without a view manager the defaults cannot be looked up, so the colour, parameter and
    // graphic lines are all left out.
    for (int32_t slot = 0; viewMan != nullptr && slot < getNumColours(); ++slot)
        if (!isDefaultColour(viewMan, *this, slot) && getColour(slot) != nullptr)
            w.add("\nPROPERTY control='%s' name='colour' id='%d' value='%s'", name.c_str(), slot,
                  w.clean(getColour(slot)->getName(), this).c_str());
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    for (int32_t port = 0; viewInterface != nullptr && port < getNumPorts(); ++port) {
        const AM_PortRecord* record = getPort(port);
        // A port without a connected parameter needs no line.
        if (record->param == nullptr)
            continue;
        const AM_ModuleEntry* module = viewInterface->getModule(record->param->ownerIndex);
        w.add("\nPARAMETER control='%s' port='%s' module='%s' parameter='%s' valuestring='%s'", name.c_str(), record->descriptor->name,
              module != nullptr ? module->shortName : "", record->param->shortName,
              record->formatter != nullptr ? record->formatter->getName() : "");
    }
    for (int32_t slot = 0; viewMan != nullptr && slot < getNumGraphics(); ++slot) {
        AM_Graphic* graphic = getGraphic(slot);
        // The default graphic of a slot is found by name, "default" followed by the slot name: for
        // a slot "Back" that is "defaultBack". A slot still showing it needs no line.
        if (graphic != nullptr && graphic != viewMan->findGraphic(("default" + getGraphicSlotName(slot)).c_str()))
            w.add("\nPROPERTY control='%s' name='graphic' id='%d' value='%s'", name.c_str(), slot,
                  w.clean(graphic->getName(), this).c_str());
    }
}

// Writes what differs from the defaults, going by the control's property table. Lines that name
// another control are handed to addDeferred, because that control may come later in the tree and
// must exist when the line is read.
void AM_ViewControl::writeProperties(AM_LayoutWriter& w) {
    const std::string name = w.clean(getName(), this);
    if (prototype_ != nullptr)
        w.addDeferred("\nPROPERTY control='%s' name='prototype' id='0' value='%s'", name.c_str(), w.clean(prototype_->getName(), this).c_str());
    for (size_t i = 0; i < listenerPorts_.size(); ++i) {
        const AM_ListenerPort& l = listenerPorts_[i];
        if (l.listened == nullptr)
            continue;
        const AM_PortRecord* port = l.listened->getPort(l.port);
        w.addDeferred("\nLISTENER control='%s' port='%s' listento='%s' extport='%s'", name.c_str(), l.name,
                      w.clean(l.listened->getName(), this).c_str(), port != nullptr ? port->descriptor->name : "");
    }
    std::vector<Descriptor> table;
    // The table holds pointers to the live values, and each cast below relies on the descriptor's
    // kind matching the real type of the member. A wrong kind would read the memory as something
    // else.
    getPropertyTable(table);
    for (const Descriptor& d : table) {
        if (d.value == nullptr)
            continue;
        std::string value;
        switch (d.kind) {
        case kFloat: {
            const float v = *static_cast<const float*>(d.value);
            // The continue goes on to the next descriptor, not just out of the switch, so no line
            // is written for a value at its default.
            if (v == d.defaultValue)
                continue;
            // Fine steps need more digits: with a step of 0.001 the value 0.256 is written as
            // "0.25600", with a step of 0.1 as "0.26".
            value = AM_STD::formatString(d.step < 0.01f ? "%.5f" : "%.2f", v);
            break;
        }
        case kInteger: {
            const int32_t v = *static_cast<const int32_t*>(d.value);
            if (float(v) == d.defaultValue)
                continue;
            // A value with a name is written by name; one outside the names falls back to the
            // number. With two names, 1 gives the second name and 5 gives "5".
            value = d.valueNames != nullptr && v >= 0 && v < d.valueNameCount ? std::string(d.valueNames[v]) : std::to_string(v);
            break;
        }
        case kYesNo: {
            const bool v = *static_cast<const bool*>(d.value);
            // The default is a float, so yes compares as 1 and no as 0.
            if ((v ? 1.0f : 0.0f) == d.defaultValue)
                continue;
            value = v ? "YES" : "NO";
            break;
        }
        case kText:
            // Text has no default to compare with, so it is written even when empty.
            value = static_cast<const char*>(d.value);
            break;
        default:
            continue;
        }
        w.add("\nPROPERTY control='%s' name='%s' id='0' value='%s'", name.c_str(), d.name, w.clean(value.c_str(), this).c_str());
    }
}
