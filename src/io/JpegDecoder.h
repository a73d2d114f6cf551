#pragma once

#include <QtGlobal>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <utility>

#include <jpeglib.h>

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// setjmp of the guarded call. Frames skipped by the jump are libjpeg's own and the guarded
// lambda's, which must hold no object with a destructor while libjpeg runs.
struct JpegError : jpeg_error_mgr
{
    std::jmp_buf jump;

    // Sets up `common->err` to jump here on a fatal error and to show no message.
    void attach(jpeg_common_struct &common);
};

// Runs the libjpeg calls of call with `error` armed; false when libjpeg gave up. Never inlined (it
// holds the setjmp), so nothing of the caller can be clobbered by the jump.
template<typename Call>
[[gnu::noinline]] bool jpegGuarded(JpegError &error, Call &&call)
{
    if (setjmp(error.jump) != 0)
        return false;
    call();
    return true;
}

// libjpeg's skip_input_data over any source: skips `count` bytes, reading on through the source's
// fill_input_buffer as often as needed.
void jpegSkipInput(j_decompress_ptr info, long count);

// The whole file in memory. When libjpeg asks for more than the file holds, the file ended early:
// it is told the image ended (the usual end marker), and the caller refuses the decode once
// libjpeg returns.
struct JpegSource : jpeg_source_mgr
{
    bool endedEarly = false;
};

// One decompression of JPEG data in memory (libjpeg-turbo), destroyed on every path. The data must
// outlive it. Throws std::bad_alloc when libjpeg cannot start.
struct JpegDecoder
{
    jpeg_decompress_struct info{};
    JpegError error{};
    JpegSource source{};

    JpegDecoder(const uchar *data, qint64 size);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;

    // jpegGuarded with this decoder's error.
    template<typename Call>
    bool guarded(Call &&call)
    {
        return jpegGuarded(error, std::forward<Call>(call));
    }
};
