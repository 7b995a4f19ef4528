#pragma once

#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

// libjpeg's error handling for code that calls the library directly: a fatal error must not
// return, so it jumps back to the setjmp(jump) of the step that called the library; warnings
// (damaged data the library papers over) are counted, and nothing is printed. Nothing with a
// destructor may be alive between that setjmp and a library call, since the jump skips it.
struct JpegErrorTrap
{
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    int warnings = 0;

    // Fills base with the library's defaults and these handlers; the result goes into a
    // decompress or compress struct's err.
    jpeg_error_mgr *install();
};
