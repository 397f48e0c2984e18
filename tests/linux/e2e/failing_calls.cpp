// A test tool, preloaded into the Linux program (LD_PRELOAD): makes calls
// fail the way a troubled machine does, from outside the program, which
// knows nothing of it. ZELK_TEST_FAILING_CALLS chooses what:
//   memory-after-press  every allocation (malloc, calloc, realloc, the
//                       aligned ones) fails with ENOMEM once the process has
//                       written a press byte (PPWDATA, not 255) to a port;
//   timer-never-armed   timerfd_settime reports success but arms nothing,
//                       as a clock library that intercepts timerfd might;
//   guardian-gone       every process the program forks (its guardian) is
//                       killed as soon as it is made, before the parent goes
//                       on: a releaser that died between its start and the
//                       press byte;
//   close-range-enosys  close_range (through syscall(), as the lines library
//   close-range-eperm   calls it) fails with ENOSYS, as on a kernel before
//                       5.9, or with EPERM, as under a container's seccomp
//                       profile;
//   setpgid-refused     setpgid fails with EPERM, as under a seccomp profile;
//   guardian-dies-at-arm  a process that receives the guardian's arm word
//                       (a blocking recv of a message that starts with 'a')
//                       ends at once without answering: a guardian that died
//                       as it was armed, whose end of file is no answer.
// Without the variable (or with another value) every call is the real one.
#include <dlfcn.h>
#include <errno.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// glibc's own allocator, reachable without dlsym (which itself allocates).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

std::atomic<bool> pressed{false};

bool mode_is(const char* mode)
{
    const char* chosen = std::getenv("ZELK_TEST_FAILING_CALLS");
    return chosen != nullptr && std::strcmp(chosen, mode) == 0;
}

using syscall_function = long (*)(long, ...);

// Looked up as the library is loaded: a forked child of a threaded process
// (the guardian) may not call dlsym.
syscall_function real_syscall = nullptr;
using recv_function = ssize_t (*)(int, void*, size_t, int);
recv_function real_recv = nullptr;

__attribute__((constructor)) void find_real_calls()
{
    real_syscall = reinterpret_cast<syscall_function>(dlsym(RTLD_NEXT, "syscall"));
    real_recv = reinterpret_cast<recv_function>(dlsym(RTLD_NEXT, "recv"));
}

bool memory_gone()
{
    if (!pressed.load(std::memory_order_relaxed))
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    using ioctl_call = int (*)(int, unsigned long, void*);
    static const auto real = reinterpret_cast<ioctl_call>(dlsym(RTLD_NEXT, "ioctl"));
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const int result = real(descriptor, request, argument);
    if (request == PPWDATA && argument != nullptr && *static_cast<unsigned char*>(argument) != 0xff
        && mode_is("memory-after-press"))
        pressed = true;
    return result;
}

int timerfd_settime(int descriptor, int flags, const itimerspec* setting, itimerspec* old) noexcept
{
    using settime_call = int (*)(int, int, const itimerspec*, itimerspec*);
    static const auto real = reinterpret_cast<settime_call>(dlsym(RTLD_NEXT, "timerfd_settime"));
    if (!mode_is("timer-never-armed"))
        return real(descriptor, flags, setting, old);
    if (old != nullptr)
        *old = itimerspec{};
    return 0;
}

pid_t fork() noexcept
{
    using fork_call = pid_t (*)();
    static const auto real = reinterpret_cast<fork_call>(dlsym(RTLD_NEXT, "fork"));
    const pid_t child = real();
    if (child > 0 && mode_is("guardian-gone")) {
        kill(child, SIGKILL);
        // Dead, but left for the program to reap.
        siginfo_t ended{};
        waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT);
    }
    return child;
}

long syscall(long number, ...) noexcept
{
    va_list arguments;
    va_start(arguments, number);
    long words[6];
    for (long& word : words)
        word = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_close_range && (mode_is("close-range-enosys") || mode_is("close-range-eperm"))) {
        errno = mode_is("close-range-enosys") ? ENOSYS : EPERM;
        return -1;
    }
    return real_syscall(number, words[0], words[1], words[2], words[3], words[4], words[5]);
}

ssize_t recv(int socket, void* buffer, size_t size, int flags)
{
    const ssize_t got = real_recv(socket, buffer, size, flags);
    if (got > 1 && flags == 0 && static_cast<const char*>(buffer)[0] == 'a' && mode_is("guardian-dies-at-arm"))
        _exit(0);
    return got;
}

int setpgid(pid_t process, pid_t group) noexcept
{
    if (mode_is("setpgid-refused")) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(real_syscall(SYS_setpgid, process, group));
}

void* malloc(size_t size) noexcept
{
    return memory_gone() ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    return memory_gone() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept
{
    // realloc(block, 0) frees, and freeing still works.
    if (block != nullptr && size == 0)
        return __libc_realloc(block, 0);
    return memory_gone() ? nullptr : __libc_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) noexcept
{
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    return memory_gone() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (memory_gone())
        return ENOMEM;
    void* allocated = __libc_memalign(alignment, size);
    if (allocated == nullptr)
        return ENOMEM;
    *block = allocated;
    return 0;
}

void* valloc(size_t size) noexcept
{
    return memory_gone() ? nullptr : __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept
{
    return memory_gone() ? nullptr : __libc_pvalloc(size);
}

}  // extern "C"
