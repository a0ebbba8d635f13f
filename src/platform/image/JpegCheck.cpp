#include "platform/image/JpegCheck.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <vector>

namespace platform::image
{
namespace
{

struct Errors
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
    std::string first;
};

void Remember(j_common_ptr info)
{
    Errors* errors = reinterpret_cast<Errors*>(info->err);
    if (errors->first.empty())
    {
        char text[JMSG_LENGTH_MAX] = "";
        (*info->err->format_message)(info, text);
        errors->first = text;
    }
}

[[noreturn]] void Fail(j_common_ptr info)
{
    Remember(info);
    std::longjmp(reinterpret_cast<Errors*>(info->err)->escape, 1);
}

// Warnings (level -1) are faults of the data; trace messages (0 and up) are not.
void Message(j_common_ptr info, int level)
{
    if (level < 0)
    {
        Remember(info);
    }
}

// Everything libjpeg allocates is its own; no C++ object with a destructor lives in
// the frame that longjmp leaves.
bool Decode(jpeg_decompress_struct& info, const unsigned char* data, std::size_t size,
            Errors& errors, JSAMPARRAY row, JpegFrame* frame)
{
    if (setjmp(errors.escape) != 0)
    {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (frame != nullptr)
    {
        frame->width = info.image_width;
        frame->height = info.image_height;
        frame->components = info.num_components;
    }
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components);
    row[0] = static_cast<JSAMPROW>((*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info),
                                                            JPOOL_IMAGE, rowBytes));
    // The rows before the last are skipped: their entropy-coded data is still read and
    // Huffman-decoded (where damage shows), but not transformed into pixels. A skip to
    // the very end would read nothing, so the last row is decoded.
    if (info.output_height > 1 && errors.first.empty())
    {
        jpeg_skip_scanlines(&info, info.output_height - 1);
    }
    while (info.output_scanline < info.output_height && errors.first.empty())
    {
        jpeg_read_scanlines(&info, row, 1);
    }
    if (errors.first.empty())
    {
        jpeg_finish_decompress(&info);
    }
    return true;
}

} // namespace

std::string JpegDamage(const unsigned char* data, std::size_t size, JpegFrame* frame)
{
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = Fail;
    errors.manager.emit_message = Message;
    JSAMPROW rows[1] = {nullptr};
    Decode(info, data, size, errors, rows, frame);
    jpeg_destroy_decompress(&info);
    return errors.first;
}

} // namespace platform::image
