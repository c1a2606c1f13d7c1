#pragma once
// Values that an archive reader or writer carries under text keys (the sound-set description read
// from "config.json"). Writing a key replaces its value.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace AM_FileArchive {

class ArchiveUserData {
public:
    using Value = std::variant<std::string, std::vector<std::string>, int32_t, uint32_t, int64_t, uint64_t>;

    virtual ~ArchiveUserData() = default;

    void setUser(const std::string& key, Value value) { values_[key] = std::move(value); }
    bool hasUser(const std::string& key) const { return values_.count(key) != 0; }
    // The value when the key holds one of type T.
    template <class T>
    std::optional<T> getUser(const std::string& key) const {
        const auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        if (const T* v = std::get_if<T>(&it->second))
            return *v;
        return std::nullopt;
    }
    std::optional<std::string> getUserString(const std::string& key) const { return getUser<std::string>(key); }

private:
    std::map<std::string, Value> values_;
};

}  // namespace AM_FileArchive
