#include "process_title.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>

namespace zelk {
namespace {

// Fields 48 and 49 of /proc/self/stat (proc(5)): where the argument area
// begins and ends. They are counted from the first field after the name,
// which ends at the last ')' (a name may hold spaces and parentheses).
constexpr int first_field_after_name = 3;
constexpr int argument_start_field = 48;
constexpr int argument_end_field = 49;

struct memory_span {
    unsigned long start = 0;
    unsigned long end = 0;
};

// The text of /proc/self/stat into `text` (NUL-terminated); its length, or -1.
long read_own_stat(char* text, std::size_t room)
{
    const int stat = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0)
        return -1;
    std::size_t length = 0;
    for (;;) {
        const ssize_t got = read(stat, text + length, room - 1 - length);
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
        if (length == room - 1)
            break;
    }
    close(stat);
    text[length] = '\0';
    return static_cast<long>(length);
}

bool argument_area(memory_span& area)
{
    char text[2048];
    if (read_own_stat(text, sizeof text) <= 0)
        return false;
    const char* field = nullptr;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c == ')')
            field = c + 1;
    if (field == nullptr)
        return false;
    int number = first_field_after_name - 1;
    for (const char* c = field; *c != '\0'; ++c) {
        if (*c != ' ')
            continue;
        ++number;
        if (number != argument_start_field && number != argument_end_field)
            continue;
        unsigned long value = 0;
        for (const char* digit = c + 1; *digit >= '0' && *digit <= '9'; ++digit)
            value = value * 10 + static_cast<unsigned long>(*digit - '0');
        (number == argument_start_field ? area.start : area.end) = value;
    }
    return area.start != 0 && area.end > area.start;
}

}  // namespace

bool set_process_title(const char* title) noexcept
{
    prctl(PR_SET_NAME, title, 0, 0, 0);
    memory_span area;
    if (!argument_area(area))
        return false;
    // The area is this process's own copy of the parent's arguments,
    // which nothing here reads any more.
    char* text = reinterpret_cast<char*>(area.start);
    const std::size_t size = area.end - area.start;
    std::size_t i = 0;
    for (; title[i] != '\0' && i + 1 < size; ++i)
        text[i] = title[i];
    for (; i < size; ++i)
        text[i] = '\0';
    return true;
}

}  // namespace zelk
