/*
 * Converts between PNG data and straight RGBA pixels of four bytes each, using libpng's simplified
 * interface. Reading checks the file size, loads the whole file and passes it to decode, which
 * checks the image size before it allocates pixels. Writing encodes completely in memory and only
 * then touches the file. A failure is logged and answered with an empty image and a reason, or
 * with false when writing.
 */
#include "render/AM_PNGCodec.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <png.h>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"

namespace AM_PNGCodec {

namespace {

ReadResult fail(const std::string& name, const std::string& why) {
    AM_STD::logString("AM_PNGCodec: cannot read '" + name + "': " + why);
    return ReadResult{AM_Image{}, why};
}

}  // namespace

ReadResult decode(std::span<const uint8_t> bytes, const std::string& name) {
    if (bytes.empty())
        return fail(name, "empty file");
    png_image image{};
    // libpng checks this field and refuses the structure without it.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        const std::string why = image.message[0] != '\0' ? image.message : "not a PNG file";
        png_image_free(&image);
        return fail(name, why);
    }
    // Only the header has been read so far, so an oversized image is refused before its pixels are
    // allocated. The product is formed in 64 bits: in 32 bits, 65536 x 65536 would wrap to 0 and
    // pass.
    if (image.width == 0 || image.height == 0 || image.width > uint32_t(kMaximumSide) ||
        image.height > uint32_t(kMaximumSide) || int64_t(image.width) * image.height > kMaximumPixels) {
        const std::string why = "unsupported size " + std::to_string(image.width) + " x " + std::to_string(image.height);
        // Leaving before png_image_finish_read means the read state has to be released here.
        png_image_free(&image);
        return fail(name, why);
    }
    // 16-bit files without gamma information hold the same encoding as 8-bit ones: scale, do
    // not convert from linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // libpng expands grey, palette and opaque files to this layout, so the rest of the program
    // sees only four bytes per pixel; 3 x 2 pixels take 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    AM_Image out;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps. No background colour is needed, because
    // the alpha channel is kept.
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        const std::string why = image.message[0] != '\0' ? image.message : "decoding failed";
        png_image_free(&image);
        return fail(name, why);
    }
    png_image_free(&image);
    return ReadResult{std::move(out), {}};
}

ReadResult read(const std::filesystem::path& path) {
    // With an error code, a missing file becomes an ordinary failure instead of an exception.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return fail(path.string(), "cannot open file");
    // The largest accepted image compresses to far less than this; anything bigger is refused
    // before it is read into memory.
    constexpr std::uintmax_t kMaximumFileSize = 512ull * 1024 * 1024;
    if (size > kMaximumFileSize)
        return fail(path.string(), "file too large");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(path.string(), "cannot open file");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Catches a file that became shorter after its size was taken. An empty file passes with 0
    // bytes and is refused by decode.
    if (in.gcount() != std::streamsize(bytes.size()))
        return fail(path.string(), "cannot read file");
    return decode(bytes, path.string());
}

bool write(const std::filesystem::path& path, const AM_Image& image) {
    // The sides are tested first, so the casts below get positive values. A buffer may be larger
    // than needed but not smaller: 2 x 2 pixels need 16 bytes.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * image.height * 4) {
        AM_STD::logString("AM_PNGCodec: cannot write '" + path.string() + "': no image");
        return false;
    }
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    info.width = uint32_t(image.width);
    info.height = uint32_t(image.height);
    info.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only works out the size; the second call encodes into a buffer of
    // that size.
    if (png_image_write_to_memory(&info, nullptr, &size, 0, image.rgba.data(), 0, nullptr) == 0) {
        AM_STD::logString("AM_PNGCodec: cannot write '" + path.string() + "': " + info.message);
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (png_image_write_to_memory(&info, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr) == 0) {
        AM_STD::logString("AM_PNGCodec: cannot write '" + path.string() + "': " + info.message);
        return false;
    }
    std::string error;
    // Passes size rather than the buffer's length, as the second call sets it to the bytes really
    // written. An encoding error has returned before this, leaving an existing file as it was.
    if (!AM_STD::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), size), &error)) {
        AM_STD::logString("AM_PNGCodec: cannot write '" + path.string() + "': " + error);
        return false;
    }
    return true;
}

}  // namespace AM_PNGCodec
