/*
 * Feeds libjpeg from one block of memory and turns its fatal errors into a jump back to the
 * guarded call. The constructor arms the error handler, creates the decompressor, then connects
 * the source callbacks. Reading past the block sets endedEarly and supplies an end marker, so the
 * caller must check that flag.
 */
#include "io/JpegDecoder.h"

#include <new>

namespace {

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(static_cast<JpegError *>(info->err)->jump, 1);
}

// Warnings about damaged data are not shown: data that ends early is refused by the caller, and
// other damage decodes as well as libjpeg can, as with Qt's reader.
void jpegQuiet(j_common_ptr) {}

const JOCTET fakeEnd[2] = {0xFF, JPEG_EOI};

void sourceInit(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr info)
{
    auto *source = static_cast<JpegSource *>(info->src);
    source->endedEarly = true;
    source->next_input_byte = fakeEnd;
    source->bytes_in_buffer = sizeof(fakeEnd);
    return TRUE;
}

void sourceTerm(j_decompress_ptr) {}

} // namespace

void jpegSkipInput(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *source = info->src;
    if (count <= 0)
        return;
    // A refill replaces the buffer, so its bytes are deducted first: count 5 with 2 bytes left
    // becomes 3 before the refill.
    while (size_t(count) > source->bytes_in_buffer) {
        count -= long(source->bytes_in_buffer);
        source->fill_input_buffer(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void JpegError::attach(jpeg_common_struct &common)
{
    // jpeg_std_error fills in all the handlers, so the two replacements must follow it.
    common.err = jpeg_std_error(this);
    error_exit = jpegErrorExit;
    output_message = jpegQuiet;
}

JpegDecoder::JpegDecoder(const uchar *data, qint64 size)
{
    error.attach(*reinterpret_cast<jpeg_common_struct *>(&info));
    if (!guarded([this] { jpeg_create_decompress(&info); }))
        throw std::bad_alloc(); // its only failure
    // Connected only after creation, because jpeg_create_decompress zeroes info and would drop
    // src.
    source.init_source = sourceInit;
    source.fill_input_buffer = sourceFill;
    source.skip_input_data = jpegSkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = sourceTerm;
    source.next_input_byte = data;
    source.bytes_in_buffer = size_t(size);
    info.src = &source;
}

JpegDecoder::~JpegDecoder()
{
    jpeg_destroy_decompress(&info);
}
