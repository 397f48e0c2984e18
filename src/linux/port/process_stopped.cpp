#include "process_stopped.h"

#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

// "/proc/<pid>/stat" into `path` (room for any pid), without the C
// library's formatting, which a fork of a threaded process may not call.
void stat_path(pid_t pid, char (&path)[32])
{
    char digits[16];
    int count = 0;
    for (auto left = static_cast<unsigned long>(pid); count == 0 || left != 0; left /= 10)
        digits[count++] = static_cast<char>('0' + left % 10);
    int at = 0;
    for (const char c : "/proc/")
        if (c != '\0')
            path[at++] = c;
    while (count > 0)
        path[at++] = digits[--count];
    for (const char c : "/stat")
        path[at++] = c;  // the terminating zero too
}

}  // namespace

bool process_stopped(pid_t pid) noexcept
{
    if (pid <= 0)
        return false;
    char path[32];
    stat_path(pid, path);
    const int stat = open(path, O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return false;
    char text[1024];
    const ssize_t got = read(stat, text, sizeof text - 1);
    close(stat);
    if (got <= 0)
        return false;
    // The state is the first field after the name, which ends at the last ')'.
    const char* state = nullptr;
    for (ssize_t i = 0; i + 2 < got; ++i)
        if (text[i] == ')')
            state = text + i + 2;
    return state != nullptr && (*state == 'T' || *state == 't');
}

}  // namespace zelk
