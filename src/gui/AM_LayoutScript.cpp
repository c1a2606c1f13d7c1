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

// The attributes each keyword takes, by name.
struct Keyword {
    const char* name;
    std::vector<const char*> attributes;
};

const Keyword kKeywords[] = {
    {"CONTROL", {"type", "name", "bounds", "parent", "layerMask", "inset", "prototype"}},
    {"PROPERTY", {"control", "name", "id", "value"}},
    {"PARAMETER", {"control", "port", "module", "parameter", "valuestring"}},
    {"LISTENER", {"control", "port", "listento", "extport"}},
    {"COLOUR", {"name", "rgba", "location"}},
    {"COL_ELEMENT", {"name", "parent", "rgba", "location"}},
    {"GRAPHIC", {"name", "path", "type", "filename"}},
    {"GR_PROPERTY", {"graphic", "name", "id", "value"}},
    {"INCLUDE", {"filename"}},
    {"ALTERNATIVE", {"filename", "name"}},
    {"THEME", {"name"}},
    {"DEFAULT", {"type", "property", "id", "value"}},
    {"VIEW_PROPERTY", {"name", "id", "value"}},
};

const char* const kAdjustmentNames[AM_Filters::kAdjustmentCount] = {"Exposure", "Offset", "Gamma", "Hue", "Saturation", "Brightness"};

// A single file name without folders, dots only inside it.
bool isSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name[0] == '.' || name.find("..") != std::string::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c == ':' || c == '\0'; });
}

// A relative path of safe names (image file names may name a sub-folder).
bool isSafeRelativePath(const std::string& path) {
    if (path.empty())
        return false;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (!isSafeFileName(part))
            return false;
    return path.back() != '/';
}

bool readWholeFile(const std::filesystem::path& path, std::string& text) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > 64u * 1024 * 1024)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(size_t(size), '\0');
    in.read(text.data(), std::streamsize(text.size()));
    return in.gcount() == std::streamsize(text.size());
}

bool parseInt(const std::string& text, int32_t& out) {
    int v = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%d %c", &v, &extra) != 1)
        return false;
    out = v;
    return true;
}

bool parseHex(const std::string& text, uint32_t& out) {
    unsigned v = 0;
    char extra = 0;
    if (std::sscanf(text.c_str(), "%x %c", &v, &extra) != 1)
        return false;
    out = v;
    return true;
}

bool parseFloats(const std::string& text, float* out, int count) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]) || !std::isfinite(out[i]))
            return false;
    std::string rest;
    return !(in >> rest);
}

}  // namespace

// ---- writer

std::string AM_LayoutWriter::clean(const char* value, const AM_ViewControl* control) {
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
    if (changed && warned_.insert(control).second)
        AM_STD::log("WARNING: layout writer replaced characters it cannot write in values of %s",
                    control != nullptr ? control->getName() : "the skin");
    return text;
}

// ---- reader

AM_LayoutReader::AM_LayoutReader(AM_ViewMan& viewMan, const char* parentName, bool globalScope)
    : viewMan_(viewMan), parentName_(parentName != nullptr ? parentName : ""), globalScope_(globalScope) {}

bool AM_LayoutReader::readFile(const std::filesystem::path& path) {
    std::string text;
    if (!readWholeFile(path, text)) {
        AM_STD::logString("ERROR: layout " + path.string() + ": cannot read the file");
        return false;
    }
    includeStack_.push_back(std::filesystem::weakly_canonical(path));
    readText(text, path.filename().string(), 0);
    includeStack_.pop_back();
    return true;
}

void AM_LayoutReader::readText(std::string_view text, const std::string& fileName) { readText(text, fileName, 0); }

void AM_LayoutReader::readText(std::string_view text, const std::string& fileName, int32_t depth) {
    auto line = std::make_unique<AM_ScriptLine>();
    int32_t position = 0;
    int32_t lineNumber = 0;
    const int32_t length = int32_t(std::min<size_t>(text.size(), size_t(INT32_MAX)));
    while (position < length) {
        ++lineNumber;
        line->clear();
        line->tokenize(position, text.substr(0, size_t(length)));
        applyLine(*line, fileName, lineNumber, depth);
    }
}

void AM_LayoutReader::refuse(const std::string& fileName, int32_t lineNumber, const std::string& reason) {
    ++refused_;
    AM_STD::log("ERROR: layout %s line %d: %s", fileName.c_str(), lineNumber, reason.c_str());
}

AM_ViewControl* AM_LayoutReader::findControl(const std::string& name) const {
    if (const auto it = created_.find(name); it != created_.end())
        return it->second;
    AM_ViewControl* root = viewMan_.getRootControl();
    return root != nullptr ? dynamic_cast<AM_ViewControl*>(AM_GuiObject::findControl(root, name.c_str())) : nullptr;
}

void AM_LayoutReader::applyLine(AM_ScriptLine& line, const std::string& fileName, int32_t lineNumber, int32_t depth) {
    const char* first = line.token(0);
    if (first == nullptr || first[0] == '\0')
        return;
    const std::string keyword = first;
    const Keyword* spec = nullptr;
    for (const Keyword& k : kKeywords)
        if (keyword == k.name)
            spec = &k;
    if (keyword == "V_PROPERTY") {
        AM_STD::log("WARNING: layout %s line %d: V_PROPERTY belongs to preference files", fileName.c_str(), lineNumber);
        return;
    }
    if (spec == nullptr) {
        refuse(fileName, lineNumber, "unknown keyword " + keyword);
        return;
    }
    // Names and values alternate after the keyword.
    std::map<std::string, std::string> a;
    for (int32_t i = 1; i + 1 < line.tokenCount(); i += 2) {
        const char* name = line.token(i);
        const char* value = line.token(i + 1);
        if (name == nullptr || value == nullptr || name[0] == '\0')
            continue;
        if (std::none_of(spec->attributes.begin(), spec->attributes.end(), [&](const char* n) { return std::strcmp(n, name) == 0; })) {
            AM_STD::log("WARNING: layout %s line %d: %s takes no attribute %s", fileName.c_str(), lineNumber, keyword.c_str(), name);
            continue;
        }
        a[name] = value;
    }
    auto has = [&](const char* n) { return a.count(n) != 0; };
    auto get = [&](const char* n) { return has(n) ? a[n] : std::string(); };
    auto id = [&](const char* n, int32_t& out) { out = 0; return !has(n) || parseInt(a[n], out); };

    if (keyword == "INCLUDE") {
        std::string name = get("filename");
        if (std::filesystem::path(name).extension().empty())
            name += ".txt";
        const auto scripts = viewMan_.getFolderPath(AM_ViewMan::kScriptsFolder);
        if (!scripts || !isSafeFileName(name)) {
            refuse(fileName, lineNumber, "include '" + name + "' is not a file of the Scripts folder");
            return;
        }
        const std::filesystem::path path = std::filesystem::weakly_canonical(*scripts / name);
        if (std::find(includeStack_.begin(), includeStack_.end(), path) != includeStack_.end()) {
            refuse(fileName, lineNumber, "include cycle through " + name);
            return;
        }
        if (depth + 1 > kMaximumIncludeDepth) {
            refuse(fileName, lineNumber, "includes nested too deep at " + name);
            return;
        }
        std::string text;
        if (!readWholeFile(path, text)) {
            refuse(fileName, lineNumber, "cannot read include " + name);
            return;
        }
        includeStack_.push_back(path);
        readText(text, name, depth + 1);
        includeStack_.pop_back();
        return;
    }

    if (keyword == "CONTROL") {
        const std::string type = get("type");
        AM_ViewControl* parent = nullptr;
        if (has("parent")) {
            parent = findControl(get("parent"));
            if (parent == nullptr) {
                refuse(fileName, lineNumber, "unknown parent " + get("parent"));
                return;
            }
        }
        float b[4] = {0, 0, 0, 0};
        if (has("bounds") && !parseFloats(get("bounds"), b, 4)) {
            refuse(fileName, lineNumber, "bounds are not four numbers: " + get("bounds"));
            return;
        }
        uint32_t layerMask = 1;
        if (has("layerMask") && !parseHex(get("layerMask"), layerMask)) {
            refuse(fileName, lineNumber, "layerMask is not a hex number");
            return;
        }
        if (AM_View_ControlsRegistrar::get().findType(type.c_str()) == nullptr) {
            refuse(fileName, lineNumber, "unknown control type " + type);
            return;
        }
        const AM_Rect bounds{b[0], b[1], b[2], b[3]};
        AM_ViewControl* control = AM_View_ControlsRegistrar::get().createControl(type.c_str(), &viewMan_, has("bounds") ? &bounds : nullptr);
        if (control == nullptr) {
            refuse(fileName, lineNumber, "unknown control type " + type);
            return;
        }
        if (has("name"))
            control->setName(get("name").c_str());
        if (parent == nullptr && !parentName_.empty())
            parent = findControl(parentName_);
        if (parent == nullptr && viewMan_.getRootControl() == nullptr) {
            viewMan_.setRootControl(control);
        } else {
            if (parent == nullptr)
                parent = viewMan_.getRootControl();
            parent->addChild(control, layerMask, true);
        }
        created_.emplace(control->getName(), control);
        for (const AM_SkinRecord::Default& d : viewMan_.getSkinRecord().defaults)
            if (d.type == type)
                control->readProperty(d.property.c_str(), d.id, d.value.c_str());
        return;
    }

    if (keyword == "PROPERTY") {
        AM_ViewControl* control = findControl(get("control"));
        int32_t propertyId = 0;
        if (control == nullptr) {
            refuse(fileName, lineNumber, "unknown control " + get("control"));
            return;
        }
        if (!id("id", propertyId) || !control->readProperty(get("name").c_str(), propertyId, get("value").c_str()))
            refuse(fileName, lineNumber, "unknown property " + get("name") + " of " + control->getName());
        return;
    }

    if (keyword == "PARAMETER") {
        AM_ViewControl* control = findControl(get("control"));
        if (control == nullptr) {
            refuse(fileName, lineNumber, "unknown control " + get("control"));
            return;
        }
        if (control->findPort(get("port").c_str()) < 0) {
            refuse(fileName, lineNumber, "unknown port " + get("port") + " of " + control->getName());
            return;
        }
        if (!control->connectParameter(get("port").c_str(), get("module").c_str(), get("parameter").c_str(), get("valuestring").c_str()))
            refuse(fileName, lineNumber, "unknown parameter " + get("module") + " " + get("parameter"));
        return;
    }

    if (keyword == "LISTENER") {
        AM_ViewControl* control = findControl(get("control"));
        AM_ViewControl* other = findControl(get("listento"));
        if (control == nullptr || other == nullptr) {
            refuse(fileName, lineNumber, "unknown control " + (control == nullptr ? get("control") : get("listento")));
            return;
        }
        const int32_t listener = control->findListenerPort(get("port").c_str());
        const int32_t port = other->findPort(get("extport").c_str());
        if (listener < 0 || port < 0 || !control->connectListener(listener, other, port))
            refuse(fileName, lineNumber, "unknown port " + (listener < 0 ? get("port") : get("extport")));
        return;
    }

    if (keyword == "COLOUR" || keyword == "COL_ELEMENT") {
        uint32_t rgba = 0;
        float location = 0.0f;
        if (!parseHex(get("rgba"), rgba) || (has("location") && !parseFloats(get("location"), &location, 1))) {
            refuse(fileName, lineNumber, "bad colour values");
            return;
        }
        const std::string name = get("name");
        if (name.empty()) {
            refuse(fileName, lineNumber, "a colour needs a name");
            return;
        }
        if (keyword == "COL_ELEMENT") {
            AM_Colour* parent = viewMan_.findColour(get("parent").c_str());
            if (parent == nullptr || !has("parent")) {
                refuse(fileName, lineNumber, "unknown parent colour " + get("parent"));
                return;
            }
            auto* element = new AM_Colour(name.c_str(), rgba);
            element->setPosition(location);
            parent->addElement(element);
            return;
        }
        const auto& list = globalScope_ ? viewMan_.getGlobalColours() : viewMan_.getSkinColours();
        for (AM_Colour* existing : list)
            if (name == existing->getName()) {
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
        return;
    }

    if (keyword == "GRAPHIC") {
        const std::string name = get("name"), type = has("type") ? get("type") : "png";
        int32_t path = 0;
        if (name.empty() || !id("path", path)) {
            refuse(fileName, lineNumber, "a graphic needs a name and a folder index");
            return;
        }
        const auto folder = viewMan_.getImageSubFolder(path);
        if (!folder) {
            refuse(fileName, lineNumber, "no image folder " + std::to_string(path));
            return;
        }
        AM_SkinRecord::GraphicSource source;
        source.path = path;
        if (type == "png") {
            const std::string file = has("filename") ? get("filename") : name + ".png";
            if (!isSafeRelativePath(file)) {
                refuse(fileName, lineNumber, "image " + file + " lies outside the Images folder");
                return;
            }
            auto* graphic = new AM_PNGGraphic(name.c_str());
            if (AM_ImageLoader* loader = viewMan_.getImageLoader())
                loader->load(graphic, *folder / file);
            else
                graphic->load(*folder / file);
            if (has("filename") && file != name + ".png")
                source.filename = file;
            viewMan_.addGraphic(graphic);
            viewMan_.getSkinRecord().graphicSources[graphic] = source;
            return;
        }
        if (type == "multi") {
            if (!isSafeFileName(name)) {
                refuse(fileName, lineNumber, "image folder " + name + " lies outside the Images folder");
                return;
            }
            auto* graphic = new AM_MultiFrameGraphic(name.c_str());
            std::vector<std::filesystem::path> files;
            std::error_code ec;
            for (std::filesystem::directory_iterator it(*folder / name, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().extension() == ".png" && it->is_regular_file(ec))
                    files.push_back(it->path());
            std::sort(files.begin(), files.end(), [](const auto& x, const auto& y) {
                return AM_Platform::compareLogicalUTF8(x.filename().string(), y.filename().string()) < 0;
            });
            for (const auto& file : files) {
                auto* frame = new AM_PNGGraphic(file.stem().string().c_str());
                if (AM_ImageLoader* loader = viewMan_.getImageLoader())
                    loader->load(frame, file);
                else
                    frame->load(file);
                graphic->addFrame(frame);
            }
            viewMan_.addGraphic(graphic);
            viewMan_.getSkinRecord().graphicSources[graphic] = source;
            return;
        }
        if (type == "set") {
            if (!isSafeFileName(name)) {
                refuse(fileName, lineNumber, "image folder " + name + " lies outside the Images folder");
                return;
            }
            auto* graphic = new AM_GraphicSet(name.c_str());
            viewMan_.addGraphic(graphic);
            viewMan_.getSkinRecord().graphicSources[graphic] = source;
            return;
        }
        refuse(fileName, lineNumber, "unknown graphic type " + type);
        return;
    }

    if (keyword == "GR_PROPERTY") {
        AM_Graphic* graphic = viewMan_.findGraphic(get("graphic").c_str());
        int32_t propertyId = 0;
        if (graphic == nullptr || !id("id", propertyId)) {
            refuse(fileName, lineNumber, "unknown graphic " + get("graphic"));
            return;
        }
        const std::string name = get("name");
        for (int32_t k = 0; k < AM_Filters::kAdjustmentCount; ++k)
            if (name == kAdjustmentNames[k]) {
                float v = 0.0f;
                if (!parseFloats(get("value"), &v, 1)) {
                    refuse(fileName, lineNumber, "bad adjustment value");
                    return;
                }
                graphic->setAdjustment(k, v);
                viewMan_.graphicAdjusted(graphic);
                return;
            }
        if (name == "frame") {
            auto* multi = dynamic_cast<AM_MultiFrameGraphic*>(graphic);
            const std::string file = get("value");
            const auto folder = viewMan_.getImageSubFolder(viewMan_.getSkinRecord().graphicSources[graphic].path);
            if (multi == nullptr || !folder || !isSafeFileName(file)) {
                refuse(fileName, lineNumber, "bad frame " + file);
                return;
            }
            auto* frame = new AM_PNGGraphic(std::filesystem::path(file).stem().string().c_str());
            frame->load(*folder / multi->getName() / file);
            multi->addFrame(frame);
            viewMan_.getSkinRecord().graphicSources[graphic].frames.emplace_back(propertyId, file);
            return;
        }
        if (name == "member") {
            auto* set = dynamic_cast<AM_GraphicSet*>(graphic);
            const std::string file = get("value");
            const auto folder = viewMan_.getImageSubFolder(viewMan_.getSkinRecord().graphicSources[graphic].path);
            const std::string member = std::filesystem::path(file).stem().string();
            if (set == nullptr || !folder || !isSafeFileName(file) || member.empty() || set->findMember(member.c_str()) != nullptr) {
                refuse(fileName, lineNumber, "bad member " + file);
                return;
            }
            auto* image = new AM_PNGGraphic(member.c_str());
            image->load(*folder / set->getName() / file);
            set->addMember(image);
            viewMan_.getSkinRecord().graphicSources[graphic].members.emplace_back(propertyId, file);
            return;
        }
        if (name == "parent") {
            AM_Graphic* parent = has("value") ? viewMan_.findGraphic(get("value").c_str()) : nullptr;
            if (parent == nullptr && !get("value").empty()) {
                refuse(fileName, lineNumber, "unknown parent graphic " + get("value"));
                return;
            }
            if (!graphic->setAdjustmentParent(parent)) {
                refuse(fileName, lineNumber, "parent graphic " + get("value") + " leads back to " + graphic->getName());
                return;
            }
            viewMan_.graphicAdjusted(graphic);
            return;
        }
        refuse(fileName, lineNumber, "unknown graphic property " + name);
        return;
    }

    AM_SkinRecord& skin = viewMan_.getSkinRecord();
    if (keyword == "THEME") {
        skin.theme = get("name");
    } else if (keyword == "ALTERNATIVE") {
        skin.alternatives.emplace_back(get("filename"), get("name"));
    } else if (keyword == "DEFAULT") {
        AM_SkinRecord::Default d;
        d.type = get("type");
        d.property = get("property");
        d.value = get("value");
        if (!id("id", d.id) || d.type.empty() || d.property.empty()) {
            refuse(fileName, lineNumber, "a default needs a type and a property");
            return;
        }
        skin.defaults.push_back(d);
    } else if (keyword == "VIEW_PROPERTY") {
        const std::string name = get("name");
        int32_t propertyId = 0;
        if (name == "editorSize") {
            float size[2];
            if (!parseFloats(get("value"), size, 2) || !(size[0] > 0 && size[1] > 0)) {
                refuse(fileName, lineNumber, "bad editor size");
                return;
            }
            skin.editorSize = vec2{size[0], size[1]};
        } else if (name == "imageFolder" && id("id", propertyId) && propertyId > 0 && isSafeFileName(get("value"))) {
            viewMan_.setImageSubFolder(propertyId, get("value"));
        } else {
            refuse(fileName, lineNumber, "unknown view property " + name);
        }
    }
}

// ---- the view manager's script operations

namespace {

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
    sendMessage(AM_ViewMessage::kControlMask, AM_ViewMessage::kLayoutLoaded, 0, nullptr);
    return true;
}

void AM_ViewMan::loadSetupText(const std::string& text, const char* parentName) {
    static constexpr std::string_view kPlaceholder = "*placeholder*";
    std::string expanded = text;
    const std::string parent = parentName != nullptr ? parentName : "";
    if (!parent.empty() && expanded.find(kPlaceholder) == std::string::npos)
        AM_STD::log("'*placeholder*' not found but parent set in loadSetup!");
    for (size_t at = expanded.find(kPlaceholder); at != std::string::npos; at = expanded.find(kPlaceholder, at + parent.size()))
        expanded.replace(at, kPlaceholder.size(), parent);
    AM_LayoutReader reader(*this, parentName);
    reader.readText(expanded, "setup text");
}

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
        for (int32_t i = 1; i < c->getNumElements(); ++i) {
            const AM_Colour* e = c->getElement(i);
            w.add("\nCOL_ELEMENT name='%s' parent='%s' rgba='%s' location='%.3f'", w.clean(e->getName(), nullptr).c_str(),
                  w.clean(c->getName(), nullptr).c_str(), hex8(e->toRGBA32()).c_str(), e->position);
        }
    }
    for (const AM_Graphic* g : getSkinGraphics()) {
        const auto source = skin.graphicSources.find(g);
        const int32_t path = source != skin.graphicSources.end() ? source->second.path : 0;
        w.add("\nGRAPHIC name='%s' path='%d' type='%s'", w.clean(g->getName(), nullptr).c_str(), path, g->getKindName());
        if (source != skin.graphicSources.end() && !source->second.filename.empty())
            w.add(" filename='%s'", w.clean(source->second.filename.c_str(), nullptr).c_str());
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
    for (const AM_SkinRecord::Default& d : skin.defaults)
        w.add("\nDEFAULT type='%s' property='%s' id='%d' value='%s'", w.clean(d.type.c_str(), nullptr).c_str(),
              w.clean(d.property.c_str(), nullptr).c_str(), d.id, w.clean(d.value.c_str(), nullptr).c_str());
    if (AM_ViewControl* root = getRootControl()) {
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
    if (!AM_STD::writeFileAtomically(path, layoutScriptText(), &error)) {
        AM_STD::logString("ERROR: cannot write layout " + path.string() + ": " + error);
        return false;
    }
    return true;
}

// ---- the control base's lines

namespace {

bool isDefaultColour(AM_ViewMan* viewMan, const AM_ViewControl& control, int32_t slot) {
    return control.getColour(slot) == AM_ViewControl::defaultColourFor(viewMan, control.getColourSlotName(slot));
}

}  // namespace

void AM_ViewControl::writeControl(AM_LayoutWriter& w) {
    AM_ViewMan* viewMan = getViewMan();
    const std::string name = w.clean(getName(), this);
    const AM_ViewControl* parent = getParentControl();
    const float x = bounds_.x - (parent != nullptr ? parent->getBounds().x : 0.0f);
    const float y = bounds_.y - (parent != nullptr ? parent->getBounds().y : 0.0f);
    w.add("\nCONTROL type='%s' name='%s' bounds='%.2f %.2f %.2f %.2f'", getTypeName(), name.c_str(), x, y, bounds_.width, bounds_.height);
    if (parent != nullptr)
        w.add(" parent='%s' layerMask='%X'", w.clean(parent->getName(), this).c_str(), getLayerMask());
    for (int32_t slot = 0; viewMan != nullptr && slot < getNumColours(); ++slot)
        if (!isDefaultColour(viewMan, *this, slot) && getColour(slot) != nullptr)
            w.add("\nPROPERTY control='%s' name='colour' id='%d' value='%s'", name.c_str(), slot,
                  w.clean(getColour(slot)->getName(), this).c_str());
    AM_View_Interface* viewInterface = viewMan != nullptr ? viewMan->getViewInterface() : nullptr;
    for (int32_t port = 0; viewInterface != nullptr && port < getNumPorts(); ++port) {
        const AM_PortRecord* record = getPort(port);
        if (record->param == nullptr)
            continue;
        const AM_ModuleEntry* module = viewInterface->getModule(record->param->ownerIndex);
        w.add("\nPARAMETER control='%s' port='%s' module='%s' parameter='%s' valuestring='%s'", name.c_str(), record->descriptor->name,
              module != nullptr ? module->shortName : "", record->param->shortName,
              record->formatter != nullptr ? record->formatter->getName() : "");
    }
    for (int32_t slot = 0; viewMan != nullptr && slot < getNumGraphics(); ++slot) {
        AM_Graphic* graphic = getGraphic(slot);
        if (graphic != nullptr && graphic != viewMan->findGraphic(("default" + getGraphicSlotName(slot)).c_str()))
            w.add("\nPROPERTY control='%s' name='graphic' id='%d' value='%s'", name.c_str(), slot,
                  w.clean(graphic->getName(), this).c_str());
    }
}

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
    getPropertyTable(table);
    for (const Descriptor& d : table) {
        if (d.value == nullptr)
            continue;
        std::string value;
        switch (d.kind) {
        case kFloat: {
            const float v = *static_cast<const float*>(d.value);
            if (v == d.defaultValue)
                continue;
            value = AM_STD::formatString(d.step < 0.01f ? "%.5f" : "%.2f", v);
            break;
        }
        case kInteger: {
            const int32_t v = *static_cast<const int32_t*>(d.value);
            if (float(v) == d.defaultValue)
                continue;
            value = d.valueNames != nullptr && v >= 0 && v < d.valueNameCount ? std::string(d.valueNames[v]) : std::to_string(v);
            break;
        }
        case kYesNo: {
            const bool v = *static_cast<const bool*>(d.value);
            if ((v ? 1.0f : 0.0f) == d.defaultValue)
                continue;
            value = v ? "YES" : "NO";
            break;
        }
        case kText:
            value = static_cast<const char*>(d.value);
            break;
        default:
            continue;
        }
        w.add("\nPROPERTY control='%s' name='%s' id='0' value='%s'", name.c_str(), d.name, w.clean(value.c_str(), this).c_str());
    }
}
