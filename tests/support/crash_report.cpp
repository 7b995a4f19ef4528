#include "support/crash_report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char *kTimeout = "/usr/bin/timeout";
constexpr const char *kDebugger = "/usr/bin/gdb";

// Everything the handler needs is made before any crash: inside a signal handler only a few
// calls are safe, and a crashed process may hold the allocator's lock.
char pidText[24];
char *debuggerArgs[12];
bool haveDebugger = false;

void writeText(const char *text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

void onFatalSignal(int signal)
{
    // A second fault, in here or in another thread, ends the process at once.
    for (const int each : kSignals)
        std::signal(each, SIG_DFL);
    writeText("\n*** fatal signal; the stacks of every thread follow\n");
    const pid_t child = haveDebugger ? ::fork() : -1;
    if (child == 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execve(kTimeout, debuggerArgs, environ);
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::raise(signal);
}

} // namespace

void CrashReport::install()
{
    haveDebugger = ::access(kTimeout, X_OK) == 0 && ::access(kDebugger, X_OK) == 0;
    if (haveDebugger) {
        // Where only ancestors may trace a process, the debugger started from here is let in.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        std::snprintf(pidText, sizeof pidText, "%ld", long(::getpid()));
        static const char *const args[] = {kTimeout, "120", kDebugger, "-nx", "-batch", "-p", pidText,
                                           "-ex", "thread apply all bt 40", nullptr};
        for (std::size_t i = 0; i < std::size(args); ++i)
            debuggerArgs[i] = const_cast<char *>(args[i]);
    }
    // A stack overflow still gets its report: the handler runs on a stack of its own.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}
