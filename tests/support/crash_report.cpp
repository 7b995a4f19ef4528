#include "support/crash_report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
const char *const kDebuggerArgs[] = {kTimeout, "120", kDebugger, "-nx", "-batch", "-p", pidText,
                                     "-ex", "thread apply all bt 40", nullptr};
bool haveDebugger = false;

void writeText(const char *text)
{
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}

// The debugger runs as a child. Only that child is let trace this process, and only once it
// exists: the child waits on the pipe until the parent has said so.
void printStacks()
{
    int gate[2];
    if (!haveDebugger || ::pipe(gate) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(gate[1]);
        char go = 0;
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execve(kTimeout, const_cast<char *const *>(kDebuggerArgs), environ);
        ::_exit(127);
    }
    ::close(gate[0]);
    if (child > 0) {
        // Where only ancestors may trace a process, the child would be refused without this.
        ::prctl(PR_SET_PTRACER, child, 0, 0, 0);
        const ssize_t written = ::write(gate[1], "g", 1);
        (void)written;
    }
    ::close(gate[1]);
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void onFatalSignal(int signal)
{
    // A second fault, in here or in another thread, ends the process at once.
    for (const int each : kSignals)
        std::signal(each, SIG_DFL);
    writeText("\n*** fatal signal; the stacks of every thread follow\n");
    printStacks();
    ::raise(signal);
}

} // namespace

void CrashReport::install()
{
    haveDebugger = ::access(kTimeout, X_OK) == 0 && ::access(kDebugger, X_OK) == 0;
    std::snprintf(pidText, sizeof pidText, "%ld", long(::getpid()));
    // An overflow of the main thread's stack still gets its report: there the handler runs on a
    // stack of its own.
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
