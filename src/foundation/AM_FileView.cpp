#include "foundation/AM_FileView.h"

#include <exception>

#include "foundation/AM_Log.h"

bool AM_FileView::FileMap::Impl::load(const std::filesystem::path& path) {
    try {
        file_.open(path.string());
        if (file_.is_open())
            return true;
        AM_STD::logFormat("ERROR: FileMap::Impl::load {} failed - is_open() returned false.", path.string());
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: FileMap::Impl::load {} failed - {}.", path.string(), std::string(e.what()));
    }
    return false;
}

const char* AM_FileView::FileMap::Impl::data() const { return file_.is_open() ? file_.data() : nullptr; }

uint64_t AM_FileView::FileMap::Impl::size() const { return file_.is_open() ? static_cast<uint64_t>(file_.size()) : 0; }

AM_FileView::AM_FileView(const std::filesystem::path& path) {
    auto impl = std::make_unique<FileMap::Impl>();
    if (impl->load(path))
        impl_ = std::move(impl);
}

AM_FileView AM_FileView::fromBytes(std::vector<char> bytes) {
    return AM_FileView(std::make_unique<Buffered::Impl>(std::move(bytes)));
}
