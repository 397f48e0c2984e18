// stall_fs: a folder whose files stop taking writes, standing for a hung
// network share, for the Linux tests. A FUSE file system whose root is a
// folder of regular files kept in memory (created, written, read back and
// removed as usual); a write() to one of them blocks while the share is
// "hung". It touches nothing outside its own mount.
//
// A write stalls when the share is hung and the file has been sent TEXT
// (--stall-on; the write that carries it stalls too), or always without
// --stall-on. A stalled write ends when the test releases the share
// (SIGUSR1 to this process: every write goes through from then on), after
// --stall-for SECONDS, or, with --interruptible, when the kernel tells of a
// signal to the writer (EINTR). Without --interruptible only a signal that
// kills the writer ends its wait (EINTR), as on a hard-mounted network share.
//
// The trace file gets one line per event, with a CLOCK_MONOTONIC time stamp:
//     <seconds.nanoseconds> WRITE 0x1a          (a write of that many bytes went through)
//     <seconds.nanoseconds> STALLED 0x1a        (a write of that many bytes is held)
//     <seconds.nanoseconds> RESUMED             (a held write goes through)
//     <seconds.nanoseconds> INTERRUPTED         (a held write failed with EINTR)
// Sizes above 255 are shown as 0xff.
//
// Usage: stall_fs --trace FILE [--stall-on TEXT] [--stall-for SECONDS] [--interruptible]
//                 MOUNTPOINT [FUSE options]
#include "fuse_sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct stored_file {
    std::string content;
    mode_t mode = 0644;
    bool stalling = false;  // has been sent the --stall-on text
};

std::map<std::string, stored_file> files;  // by name, without the leading '/'
std::mutex files_lock;
std::string stall_text;  // empty: every write stalls
double stall_seconds = -1;  // < 0: until released
bool interruptible = false;
std::atomic<bool> released{false};

void trace_line(const char* what, long size = -1)
{
    if (size < 0) {
        fuse_sim::trace_line(what);
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%s 0x%02lx", what, size > 255 ? 255L : size);
    fuse_sim::trace_line(text);
}

void release_share(int)
{
    released = true;
}

std::string name_of(const char* path)
{
    return path[0] == '/' ? path + 1 : path;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    *st = {};
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0777;
        st->st_nlink = 2;
        return 0;
    }
    std::lock_guard lock(files_lock);
    const auto found = files.find(name_of(path));
    if (found == files.end())
        return -ENOENT;
    st->st_mode = S_IFREG | found->second.mode;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(found->second.content.size());
    return 0;
}

int fs_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    std::lock_guard lock(files_lock);
    for (const auto& [name, file] : files)
        fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* info)
{
    std::lock_guard lock(files_lock);
    auto& file = files[name_of(path)];
    file.mode = mode & 07777;
    info->direct_io = 1;
    return 0;
}

int fs_open(const char* path, fuse_file_info* info)
{
    std::lock_guard lock(files_lock);
    const auto found = files.find(name_of(path));
    if (found == files.end())
        return -ENOENT;
    if (info->flags & O_TRUNC)
        found->second.content.clear();
    // Every write() reaches fs_write as made, never cached by the kernel.
    info->direct_io = 1;
    return 0;
}

int fs_truncate(const char* path, off_t size, fuse_file_info*)
{
    std::lock_guard lock(files_lock);
    const auto found = files.find(name_of(path));
    if (found == files.end())
        return -ENOENT;
    found->second.content.resize(static_cast<std::size_t>(size));
    return 0;
}

int fs_unlink(const char* path)
{
    std::lock_guard lock(files_lock);
    return files.erase(name_of(path)) == 1 ? 0 : -ENOENT;
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info*)
{
    std::lock_guard lock(files_lock);
    const auto found = files.find(name_of(path));
    if (found == files.end())
        return -ENOENT;
    found->second.mode = mode & 07777;
    return 0;
}

int fs_utimens(const char*, const timespec*, fuse_file_info*)
{
    return 0;
}

int fs_read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    std::lock_guard lock(files_lock);
    const auto found = files.find(name_of(path));
    if (found == files.end())
        return -ENOENT;
    const std::string& content = found->second.content;
    if (static_cast<std::size_t>(offset) >= content.size())
        return 0;
    const std::size_t count = std::min(size, content.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, content.data() + offset, count);
    return static_cast<int>(count);
}

// Whether the writing thread is being killed: the kernel marks every thread
// of a dying process with a pending SIGKILL. FUSE makes a killed writer
// wait for an answer to a request this program has already taken, so the
// share must give it up, as a hard-mounted network share gives up the
// waits of a killed process.
bool writer_dying(pid_t thread)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(thread));
    std::FILE* status = std::fopen(path, "r");
    if (status == nullptr)
        return true;  // gone already
    bool dying = false;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long long pending = 0;
        if ((std::sscanf(line, "SigPnd: %llx", &pending) == 1 || std::sscanf(line, "ShdPnd: %llx", &pending) == 1)
            && (pending & (1ULL << (SIGKILL - 1))) != 0)
            dying = true;
    }
    std::fclose(status);
    return dying;
}

// Whether this write must wait, and notes that the file has seen the text.
bool stalls(const char* path, const char* data, size_t size)
{
    if (released)
        return false;
    std::lock_guard lock(files_lock);
    auto& file = files[name_of(path)];
    if (!stall_text.empty() && std::string_view(data, size).find(stall_text) != std::string_view::npos)
        file.stalling = true;
    return stall_text.empty() || file.stalling;
}

int fs_write(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* info)
{
    if (stalls(path, data, size)) {
        trace_line("STALLED", static_cast<long>(size));
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(stall_seconds);
        for (;;) {
            if (released || (stall_seconds >= 0 && std::chrono::steady_clock::now() >= until))
                break;
            if (fuse_interrupted() && (interruptible || writer_dying(fuse_get_context()->pid))) {
                trace_line("INTERRUPTED");
                return -EINTR;
            }
            std::this_thread::sleep_for(2ms);
        }
        trace_line("RESUMED");
    }
    {
        std::lock_guard lock(files_lock);
        std::string& content = files[name_of(path)].content;
        const std::size_t at = (info->flags & O_APPEND) ? content.size() : static_cast<std::size_t>(offset);
        if (content.size() < at + size)
            content.resize(at + size);
        content.replace(at, size, data, size);
    }
    trace_line("WRITE", static_cast<long>(size));
    return static_cast<int>(size);
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.getattr = fs_getattr;
    ops.readdir = fs_readdir;
    ops.create = fs_create;
    ops.open = fs_open;
    ops.truncate = fs_truncate;
    ops.unlink = fs_unlink;
    ops.chmod = fs_chmod;
    ops.utimens = fs_utimens;
    ops.read = fs_read;
    ops.write = fs_write;
    return ops;
}

int usage()
{
    std::fputs("usage: stall_fs --trace FILE [--stall-on TEXT] [--stall-for SECONDS] [--interruptible]\n"
               "                MOUNTPOINT [FUSE options]\n"
               "  SIGUSR1 releases every stalled write, and all later ones go through\n",
               stderr);
    return 2;
}

std::vector<fuse_sim::option> own_options()
{
    return {
        {"--stall-on", true, [](const char* value) {
             stall_text = value;
             return !stall_text.empty();
         }},
        {"--stall-for", true, [](const char* value) {
             stall_seconds = std::atof(value);
             return stall_seconds >= 0;
         }},
        {"--interruptible", false, [](const char*) {
             interruptible = true;
             return true;
         }},
    };
}

}  // namespace

int main(int argc, char* argv[])
{
    // SIGUSR1 releases the share: in place before the share is mounted.
    struct sigaction release {};
    release.sa_handler = release_share;
    sigemptyset(&release.sa_mask);
    sigaction(SIGUSR1, &release, nullptr);
    return fuse_sim::serve(argc, argv, own_options(), usage, operations());
}
