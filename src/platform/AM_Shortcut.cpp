#include "platform/AM_Shortcut.h"

namespace AM_Platform {

std::optional<std::filesystem::path> readShortcut(const std::filesystem::path& link, std::error_code& error) {
    error.clear();
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error)
        return std::nullopt;
    if (target.is_relative())
        target = link.parent_path() / target;
    return target.lexically_normal();
}

std::optional<std::filesystem::path> resolveShortcutTarget(const std::filesystem::path& link) {
    std::error_code error;
    std::optional<std::filesystem::path> target = readShortcut(link, error);
    if (!target || !std::filesystem::exists(*target, error) || error)
        return std::nullopt;
    return target;
}

}  // namespace AM_Platform
