#include "JpegDecoder.h"

#include "FileIo.h"

// libjpeg's header needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

namespace tessaro {

namespace {

// libjpeg's own working memory (progressive coefficient buffers and the
// like) for the largest picture the limits let through stays well below this;
// a file that asks for more fails instead of taking it.
constexpr long kWorkingMemoryPerPixel = 16;

// libjpeg reports errors by calling error_exit, which must not return. We
// jump back into DecodeJpegBuffer and throw from there, after libjpeg has
// been torn down; throwing through libjpeg's C frames is not allowed.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jumpBack;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jumpBack, 1);
}

// A file cut short is an error here, not a warning: libjpeg would quietly
// fill the missing part with grey. Other warnings (stray bytes and the like)
// are tolerated and never printed.
void onMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) onError(info);
}

// Errors jump back to the caller's setjmp instead of ending the process.
void useErrorManager(jpeg_decompress_struct& info, ErrorManager& errors)
{
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.base.output_message = [](j_common_ptr) {};
}

void convertCmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Adobe writes inverted values: 255 means no ink.
        bgr[0] = static_cast<std::uint8_t>(y * k / 255);
        bgr[1] = static_cast<std::uint8_t>(m * k / 255);
        bgr[2] = static_cast<std::uint8_t>(c * k / 255);
    }
}

} // namespace

BgrImage DecodeJpegBuffer(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                          const JpegLimits& limits, JpegScale scale)
{
    if (size == 0) throw JpegError("Cannot decode " + nameForErrors + ": the file is empty");

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    useErrorManager(info, errors);

    // Everything that must survive the jump lives outside the setjmp frame's
    // locals that change after it: `image` is only filled after the header.
    BgrImage image;
    std::vector<std::uint8_t> cmykRow;
    const char* failure = nullptr;

    if (setjmp(errors.jumpBack)) {
        jpeg_destroy_decompress(&info);
        throw JpegError("Cannot decode " + nameForErrors + ": " + errors.message);
    }

    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);

    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);

    if (info.image_width > limits.maxWidth || info.image_height > limits.maxHeight) {
        failure = "the picture is too large";
    } else {
        info.mem->max_memory_to_use = kWorkingMemoryPerPixel * static_cast<long>(limits.maxWidth) * limits.maxHeight;
        jpeg_start_decompress(&info);
        image.width = static_cast<int>(info.output_width);
        image.height = static_cast<int>(info.output_height);
        image.pixels.resize(image.rowBytes() * image.height);
        if (cmyk) cmykRow.resize(static_cast<std::size_t>(image.width) * 4);
        while (info.output_scanline < info.output_height) {
            std::uint8_t* target = image.pixels.data() + image.rowBytes() * info.output_scanline;
            JSAMPROW row = cmyk ? cmykRow.data() : target;
            jpeg_read_scanlines(&info, &row, 1);
            if (cmyk) convertCmykToBgr(cmykRow.data(), target, image.width, info.saw_Adobe_marker);
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    if (failure) throw JpegError("Cannot decode " + nameForErrors + ": " + failure);
    return image;
}

std::optional<JpegYCbCrLayout> ReadJpegYCbCrLayout(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return std::nullopt;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    useErrorManager(info, errors);
    if (setjmp(errors.jumpBack)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    std::optional<JpegYCbCrLayout> layout;
    const auto oncePerBlock = [](const jpeg_component_info& component) {
        return component.h_samp_factor == 1 && component.v_samp_factor == 1;
    };
    if (info.jpeg_color_space == JCS_YCbCr && info.num_components == 3 && info.data_precision == 8 &&
        !info.progressive_mode && !info.arith_code && oncePerBlock(info.comp_info[1]) &&
        oncePerBlock(info.comp_info[2]) && info.comp_info[0].h_samp_factor <= 2 && info.comp_info[0].v_samp_factor <= 2)
        layout = JpegYCbCrLayout{static_cast<int>(info.image_width), static_cast<int>(info.image_height),
                                 info.comp_info[0].h_samp_factor, info.comp_info[0].v_samp_factor};
    jpeg_destroy_decompress(&info);
    return layout;
}

std::string ReadPictureFile(const std::string& path, const JpegLimits& limits)
{
    std::string bytes;
    switch (ReadFileUpTo(path, limits.maxFileBytes, bytes)) {
    case FileRead::Read:
        break;
    case FileRead::Unreadable:
        throw JpegError("Cannot read " + path);
    case FileRead::TooLarge:
        throw JpegError("Cannot read " + path + ": the file is larger than " + std::to_string(limits.maxFileBytes) +
                        " bytes");
    }
    return bytes;
}

BgrImage DecodeJpegFile(const std::string& path, const JpegLimits& limits, JpegScale scale)
{
    const std::string bytes = ReadPictureFile(path, limits);
    return DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path, limits, scale);
}

} // namespace tessaro
