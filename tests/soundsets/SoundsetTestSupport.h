#pragma once
// Fixtures of the sound-set tests: ZIP files written byte by byte (so that names, sizes, CRCs and
// attributes can lie as a hostile archive would), ZIP files written through libzip, and a
// message box that answers from a script.
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "soundsets/AM_SoundsetDialogs.h"

namespace vexa_test {

// A ZIP file of stored (uncompressed) items, each with whatever header values a test wants.
class RawZip {
public:
    struct Item {
        std::string name;
        std::string data;
        uint32_t crc;            // of the data unless a test lies
        uint64_t declaredSize;   // the uncompressed size written into the headers
        uint32_t unixMode = 0;   // external attributes (file type and permissions), 0 for none
    };

    RawZip& add(const std::string& name, const std::string& data) {
        items_.push_back({name, data, crcOf(data), data.size()});
        return *this;
    }
    RawZip& addItem(Item item) {
        items_.push_back(std::move(item));
        return *this;
    }
    static uint32_t crcOf(const std::string& data) {
        return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                           static_cast<uInt>(data.size())));
    }

    void write(const std::filesystem::path& path) const {
        std::string out, central;
        for (const Item& item : items_) {
            const uint32_t offset = static_cast<uint32_t>(out.size());
            const uint32_t declared = static_cast<uint32_t>(item.declaredSize);
            u32(out, 0x04034b50); u16(out, 20); u16(out, 0x0800); u16(out, 0); u16(out, 0); u16(out, 0x21);
            u32(out, item.crc); u32(out, static_cast<uint32_t>(item.data.size())); u32(out, declared);
            u16(out, static_cast<uint16_t>(item.name.size())); u16(out, 0);
            out += item.name;
            out += item.data;
            u32(central, 0x02014b50); u16(central, item.unixMode ? (3 << 8) | 20 : 20); u16(central, 20);
            u16(central, 0x0800); u16(central, 0); u16(central, 0); u16(central, 0x21);
            u32(central, item.crc); u32(central, static_cast<uint32_t>(item.data.size())); u32(central, declared);
            u16(central, static_cast<uint16_t>(item.name.size())); u16(central, 0); u16(central, 0);
            u16(central, 0); u16(central, 0); u32(central, item.unixMode << 16); u32(central, offset);
            central += item.name;
        }
        const uint32_t centralOffset = static_cast<uint32_t>(out.size());
        out += central;
        u32(out, 0x06054b50); u16(out, 0); u16(out, 0);
        u16(out, static_cast<uint16_t>(items_.size())); u16(out, static_cast<uint16_t>(items_.size()));
        u32(out, static_cast<uint32_t>(central.size())); u32(out, centralOffset); u16(out, 0);
        std::ofstream(path, std::ios::binary) << out;
    }

private:
    static void u16(std::string& s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>((v >> 8) & 0xff));
    }
    static void u32(std::string& s, uint32_t v) {
        u16(s, v & 0xffff);
        u16(s, v >> 16);
    }
    std::vector<Item> items_;
};

// A ZIP file written through libzip: names ending in "/" become directory items.
inline void writeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& items) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> keep;
    keep.reserve(items.size());
    for (const auto& [name, data] : items) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        keep.push_back(data);
        zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
}

// The item names of a ZIP file in index order (directories with their trailing "/").
inline std::vector<std::string> zipNames(const std::filesystem::path& path) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_discard(archive);
    return names;
}

// Answers each question with the next scripted label (the last label once the script is used up)
// and records what was asked.
class ScriptedMessageBox final : public AM_FileArchive::MessageBoxService {
public:
    explicit ScriptedMessageBox(std::vector<std::string> answers) : answers_(std::move(answers)) {
        AM_FileArchive::setMessageBoxService(this);
    }
    ~ScriptedMessageBox() override { AM_FileArchive::setMessageBoxService(nullptr); }

    std::string messageBox(const std::string& message, const std::string& informative,
                           const std::vector<std::string>& labels, int style) override {
        std::lock_guard<std::mutex> lock(mutex_);
        asked_.push_back(message + " | " + informative + " | " + std::to_string(labels.size()) + " buttons, style " +
                         std::to_string(style));
        if (next_ < answers_.size())
            return answers_[next_++];
        return labels.empty() ? std::string() : labels.back();
    }
    std::vector<std::string> asked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
    size_t next_ = 0;
    std::vector<std::string> asked_;
};

}  // namespace vexa_test
