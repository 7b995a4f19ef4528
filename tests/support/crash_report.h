#pragma once

// A test process that crashes prints every thread's stack (through gdb, when the machine has it)
// before it ends with the same signal: a crash that shows up once in a while on a loaded machine
// is then found from its one report instead of being chased by rerunning.
namespace CrashReport {

void install();

} // namespace CrashReport
