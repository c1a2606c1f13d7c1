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
    void readText(std::string_view text, const std::string& fileName, int32_t depth);
    void applyLine(AM_ScriptLine& line, const std::string& fileName, int32_t lineNumber, int32_t depth);
    void refuse(const std::string& fileName, int32_t lineNumber, const std::string& reason);
    AM_ViewControl* findControl(const std::string& name) const;

    AM_ViewMan& viewMan_;
    std::string parentName_;
    bool globalScope_;
    std::vector<std::filesystem::path> includeStack_;
    // The controls this reader created, by name (the first of a name wins), so that a line
    // naming a control needs no walk of the tree.
    std::unordered_map<std::string, AM_ViewControl*> created_;
    int32_t refused_ = 0;
};
