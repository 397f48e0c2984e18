#include "exclusive_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "event_log.h"
#include "monotonic_time.h"
#include "wall_clock.h"

namespace zelk {
namespace {

// A second's worth of names: far more runs than ever start together.
constexpr long names_to_try = 1000;

struct file_identity {
    dev_t device;
    ino_t inode;
    bool operator==(const file_identity&) const = default;
};

std::vector<file_identity> made_by_this_run;

file_identity identity_of(int descriptor)
{
    struct stat status {};
    fstat(descriptor, &status);
    return {status.st_dev, status.st_ino};
}

// This run's own earlier file of that name, emptied; -1 when the name
// belongs to anything else. Not following a link, and not waiting on a
// FIFO: neither can be this run's file.
int reopen_own_file(const std::string& name)
{
    const int descriptor = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    if (std::ranges::find(made_by_this_run, identity_of(descriptor)) == made_by_this_run.end()
        || ftruncate(descriptor, 0) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// A descriptor for the log under `name`, or -1 with errno set; EEXIST: the
// name belongs to another run (or to anything this run did not make).
int open_log_named(const std::string& name)
{
    // O_EXCL also refuses a link of that name, wherever it points.
    const int created = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created >= 0) {
        made_by_this_run.push_back(identity_of(created));
        return created;
    }
    if (errno != EEXIST)
        return -1;
    const int own = reopen_own_file(name);
    errno = EEXIST;
    return own;
}

bool use_descriptor(int descriptor, const std::string& name)
{
    std::FILE* file = fdopen(descriptor, "w");
    if (file == nullptr) {
        close(descriptor);
        return false;
    }
    use_log_file(file, name);
    return true;
}

}  // namespace

void open_exclusive_log_file()
{
    const timespec now = wall_clock_now();
    const std::string first_name = log_file_name(local_time_at(now));
    for (long step = 0; step < names_to_try; ++step) {
        const std::string name = step == 0 ? first_name : log_file_name(local_time_at(later_by(now, step)));
        const int descriptor = open_log_named(name);
        if (descriptor >= 0 && use_descriptor(descriptor, name))
            return;
        if (descriptor >= 0 || errno != EEXIST)
            break;
    }
    print_log_open_failure(first_name, stderr);
    use_log_file(nullptr, first_name);
}

}  // namespace zelk
