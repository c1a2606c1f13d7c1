#pragma once
// A temporary folder for one test fixture, removed with everything in it when the object dies.
#include <filesystem>
#include <string>

namespace vexa_test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vexa");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder (creating parent folders) and returns its full path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    // Reads a whole file; empty when it cannot be read.
    static std::string read(const std::filesystem::path& file);

private:
    std::filesystem::path path_;
};

// The temporary home folder that the test program's main created for this process.
const std::filesystem::path& testHome();

}  // namespace vexa_test
