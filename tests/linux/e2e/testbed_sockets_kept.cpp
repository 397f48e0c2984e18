// Preloaded beside umockdev's library into the program by the USB chip
// tests: the guardian's close_range skips the sockets that carry its ioctls
// to the emulated chip (they stand for the kernel, which no close can cut
// off). Every other descriptor is closed as the program asks.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using syscall_function = long (*)(long, ...);

bool testbed_socket(int descriptor, const char* root)
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    return std::strncmp(address.sun_path, root, std::strlen(root)) == 0;
}

}  // namespace

extern "C" long syscall(long number, ...)
{
    static const auto real = reinterpret_cast<syscall_function>(dlsym(RTLD_NEXT, "syscall"));
    va_list arguments;
    va_start(arguments, number);
    long words[6];
    for (long& word : words)
        word = va_arg(arguments, long);
    va_end(arguments);
    const char* root = std::getenv("UMOCKDEV_DIR");
    if (number != SYS_close_range || root == nullptr)
        return real(number, words[0], words[1], words[2], words[3], words[4], words[5]);
    const unsigned first = static_cast<unsigned>(words[0]);
    const unsigned last = static_cast<unsigned>(words[1]);
    for (unsigned descriptor = first; descriptor <= last && descriptor < 4096; ++descriptor) {
        if (fcntl(static_cast<int>(descriptor), F_GETFD) < 0 || testbed_socket(static_cast<int>(descriptor), root))
            continue;
        real(SYS_close, static_cast<long>(descriptor));
    }
    return 0;
}
