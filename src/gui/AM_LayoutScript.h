#pragma once
// Layout scripts: the reader applies a script to a view manager in one pass in file order (an
// INCLUDE expands in place), the writer writes the view manager's skin back so that reading the
// text gives the same tree. GUI thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/AM_Format.h"

class AM_Graphic;
class AM_PNGGraphic;
class AM_ScriptLine;
class AM_ViewControl;
class AM_ViewMan;

class AM_LayoutWriter {
public:
    template <typename... Args>
    void add(const char* format, const Args&... args) {
        main_ += AM_STD::formatString(format, args...);
    }
    // Written after every CONTROL line, so that the reader finds every control a line names.
    template <typename... Args>
    void addDeferred(const char* format, const Args&... args) {
        deferred_ += AM_STD::formatString(format, args...);
    }
    // The value with every character the reader cannot take back (quotes, tabs, line breaks,
    // '=', "//", "/*") replaced by a blank; one WARNING per control that needed it.
    std::string clean(const char* value, const AM_ViewControl* control);
    std::string text() const { return main_ + deferred_; }

private:
    std::string main_, deferred_;
    std::set<const AM_ViewControl*> warned_;
};

class AM_LayoutReader {
public:
    static constexpr int32_t kMaximumIncludeDepth = 8;

    // parentName: a set-up text whose controls go below that control; globalScope: colours go
    // to the global list (the editor set-up script).
    AM_LayoutReader(AM_ViewMan& viewMan, const char* parentName = nullptr, bool globalScope = false);

    // A script of the Scripts folder (or any path for the top-level script).
    bool readFile(const std::filesystem::path& path);
    void readText(std::string_view text, const std::string& fileName);

    int32_t refusedLines() const { return refused_; }

private:
    struct Line;
    // Each keyword: the attributes it takes and the handler that applies its line.
    struct KeywordHandler {
        const char* name;
        std::vector<const char*> attributes;
        void (AM_LayoutReader::*read)(const Line& line);
    };
    static const KeywordHandler* findKeyword(std::string_view keyword);

    void readText(std::string_view text, const std::string& fileName, int32_t depth);
    void applyLine(AM_ScriptLine& line, const std::string& fileName, int32_t lineNumber, int32_t depth);
    void refuse(const std::string& fileName, int32_t lineNumber, const std::string& reason);
    void refuse(const Line& line, const std::string& reason);
    AM_ViewControl* findControl(const std::string& name) const;

    void readInclude(const Line& line);
    void readControl(const Line& line);
    void readControlProperty(const Line& line);
    void readParameter(const Line& line);
    void readListener(const Line& line);
    // "rgba", "location" and "name" of a colour line; false, refused, when they do not read.
    bool readColourValues(const Line& line, uint32_t& rgba, float& location);
    void readColour(const Line& line);
    void readColourElement(const Line& line);
    void readGraphic(const Line& line);
    void loadImage(AM_PNGGraphic& graphic, const std::filesystem::path& path);
    AM_Graphic* readFrameFolder(const std::string& name, const std::filesystem::path& folder);
    void readGraphicProperty(const Line& line);
    void readAdjustment(const Line& line, AM_Graphic& graphic, int32_t kind);
    void readFrame(const Line& line, AM_Graphic& graphic, int32_t propertyId);
    void readMember(const Line& line, AM_Graphic& graphic, int32_t propertyId);
    void readGraphicParent(const Line& line, AM_Graphic& graphic);
    void readSourceScale(const Line& line, AM_Graphic& graphic);
    void readTheme(const Line& line);
    void readAlternative(const Line& line);
    void readDefault(const Line& line);
    void readViewProperty(const Line& line);

    AM_ViewMan& viewMan_;
    std::string parentName_;
    bool globalScope_;
    std::vector<std::filesystem::path> includeStack_;
    // The controls this reader created, by name (the first of a name wins), so that a line
    // naming a control needs no walk of the tree.
    std::unordered_map<std::string, AM_ViewControl*> created_;
    int32_t refused_ = 0;
};
