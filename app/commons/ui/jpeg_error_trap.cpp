/*
 * Handlers that install puts into libjpeg's error manager: a fatal error jumps back to the
 * caller's setjmp, warnings are counted and messages are dropped.
 */
#include "commons/ui/jpeg_error_trap.h"

namespace {

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorTrap *>(info->err)->jump, 1);
}

void countWarning(j_common_ptr info, int level)
{
    // Only negative levels are warnings; the others are trace messages and are not counted.
    if (level < 0)
        ++reinterpret_cast<JpegErrorTrap *>(info->err)->warnings;
}

void printNothing(j_common_ptr) {}

} // namespace

jpeg_error_mgr *JpegErrorTrap::install()
{
    jpeg_std_error(&base);
    base.error_exit = jumpBack;
    base.emit_message = countWarning;
    base.output_message = printNothing;
    return &base;
}
