#pragma once
// Read-only access to the whole content of a file as one block of bytes: the file read into
// memory, or bytes already in memory (an archive entry), so that readers do not care where the
// bytes come from. A file is read, never mapped: another program that shortens or rewrites it
// while it is in use cannot take the reader down, and a file that changes while it is read is
// refused. The block is not terminated: use size(). A view belongs to one thread at a time;
// views share nothing.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class AM_FileView {
public:
    struct Buffer {
        class Impl {
        public:
            virtual ~Impl() = default;
            virtual const char* data() const = 0;
            virtual uint64_t size() const = 0;
        };
    };

    // The whole file, read at once.
    struct FileMap {
        class Impl final : public Buffer::Impl {
        public:
            // Reads the whole file; false (with a log line) when it cannot be read, is empty or
            // is not a regular file, or came out shorter than its size said.
            bool load(const std::filesystem::path& path);
            const char* data() const override;
            uint64_t size() const override;

        private:
            std::vector<char> bytes_;
        };
    };

    // Bytes owned by the view, moved in by their producer.
    struct Buffered {
        class Impl final : public Buffer::Impl {
        public:
            explicit Impl(std::vector<char> bytes)
                : bytes_(std::move(bytes)), first_(bytes_.data()), count_(bytes_.size()) {}
            const char* data() const override { return first_; }
            uint64_t size() const override { return count_; }

        private:
            std::vector<char> bytes_;
            const char* first_;
            uint64_t count_;
        };
    };

    AM_FileView() = default;
    // Reads the file; the view stays empty when that fails.
    explicit AM_FileView(const std::filesystem::path& path);
    explicit AM_FileView(std::unique_ptr<Buffer::Impl> impl) : impl_(std::move(impl)) {}
    // A view that owns the given bytes.
    static AM_FileView fromBytes(std::vector<char> bytes);

    AM_FileView(AM_FileView&&) noexcept = default;
    AM_FileView& operator=(AM_FileView&&) noexcept = default;

    const char* data() const { return impl_ ? impl_->data() : nullptr; }
    uint64_t size() const { return impl_ ? impl_->size() : 0; }
    bool empty() const { return size() == 0; }
    std::string_view text() const { return impl_ ? std::string_view(data(), static_cast<size_t>(size())) : std::string_view(); }
    std::span<const char> bytes() const { return {data(), static_cast<size_t>(size())}; }

private:
    std::unique_ptr<Buffer::Impl> impl_;
};
