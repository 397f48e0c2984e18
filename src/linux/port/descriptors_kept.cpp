#include "descriptors_kept.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace zelk {
namespace {

// The directory entries getdents64 fills in (the kernel's layout; the C
// library's reading of a directory allocates, which a fork may not).
struct directory_entry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool kept(int descriptor, int keep_a, int keep_b)
{
    return descriptor == keep_a || descriptor == keep_b;
}

// close_range from `first` to `last` (inclusive), when there is any; false
// when the call is refused. Through syscall(): the C library may be too old
// to have a close_range of its own.
bool closed_range(unsigned first, unsigned last)
{
    return first > last || syscall(SYS_close_range, first, last, 0u) == 0;
}

bool closed_by_ranges(int keep_a, int keep_b)
{
    const unsigned low = static_cast<unsigned>(std::min(keep_a, keep_b));
    const unsigned high = static_cast<unsigned>(std::max(keep_a, keep_b));
    bool closed = low == 0 || closed_range(0, low - 1);
    closed = closed && (high <= low + 1 || closed_range(low + 1, high - 1));
    return closed && closed_range(high + 1, ~0u);
}

// A descriptor number from an entry's name; -1 for "." and "..".
int descriptor_named(const char* name)
{
    if (*name < '0' || *name > '9')
        return -1;
    int number = 0;
    for (; *name >= '0' && *name <= '9'; ++name)
        number = number * 10 + (*name - '0');
    return number;
}

// Closes each open descriptor /proc/self/fd lists; false without /proc.
// The listing goes by descriptor number, so closing while reading skips none.
bool closed_as_listed(int keep_a, int keep_b)
{
    const int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    alignas(directory_entry) char entries[4096];
    bool read_through = false;
    for (;;) {
        const long got = syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got <= 0) {
            read_through = got == 0;
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const directory_entry*>(entries + at);
            const int descriptor = descriptor_named(entry->name);
            if (descriptor >= 0 && descriptor != listing && !kept(descriptor, keep_a, keep_b))
                close(descriptor);
            at += entry->length;
        }
    }
    close(listing);
    return read_through;
}

// The last resort: every number below the soft limit (at most 2^20 calls).
void closed_up_to_limit(int keep_a, int keep_b)
{
    constexpr rlim_t most = 1 << 20;
    rlimit limit{};
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min(limit.rlim_cur, most) : most;
    for (rlim_t descriptor = 0; descriptor < last; ++descriptor)
        if (!kept(static_cast<int>(descriptor), keep_a, keep_b))
            close(static_cast<int>(descriptor));
}

}  // namespace

void close_all_descriptors_but(int keep_a, int keep_b) noexcept
{
    if (closed_by_ranges(keep_a, keep_b))
        return;
    if (closed_as_listed(keep_a, keep_b))
        return;
    closed_up_to_limit(keep_a, keep_b);
}

}  // namespace zelk
