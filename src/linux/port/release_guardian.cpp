#include "release_guardian.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "parallel_port.h"
#include "raw_signal_mask.h"

namespace zelk {
namespace {

constexpr char armed_word = 'a';
constexpr char done_word = 'd';

// Closes every descriptor but `keep_a` and `keep_b` (a < b), standard ones
// included: the guardian must not hold a pipe's reader waiting or a
// terminal open.
void close_all_but(unsigned keep_a, unsigned keep_b)
{
    if (keep_a > 0)
        syscall(SYS_close_range, 0u, keep_a - 1, 0u);
    if (keep_b > keep_a + 1)
        syscall(SYS_close_range, keep_a + 1, keep_b - 1, 0u);
    syscall(SYS_close_range, keep_b + 1, ~0u, 0u);
}

// Only system calls from here on: the process that forked may have other
// threads, whose locks the child inherits held.
[[noreturn]] void guard(int port, int words, raw_line_writer write)
{
    // No signal of the program's process group (Ctrl+C, a job control
    // kill, timeout's) reaches the guardian; it ends when its work is done.
    setpgid(0, 0);
    block_every_signal();
    if (port < words)
        close_all_but(static_cast<unsigned>(port), static_cast<unsigned>(words));
    else
        close_all_but(static_cast<unsigned>(words), static_cast<unsigned>(port));
    bool armed = false;
    for (;;) {
        char word = 0;
        const ssize_t got = read(words, &word, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 1 && word == armed_word) {
            armed = true;
            continue;
        }
        if (got == 1 && word == done_word)
            _exit(0);
        break;  // end of file, or a broken pipe: the program is gone
    }
    if (armed)
        release_lines(port, write);
    _exit(0);
}

}  // namespace

bool release_guardian::start(int port_descriptor, raw_line_writer write) noexcept
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(ends[0]);
        close(ends[1]);
        errno = error;
        return false;
    }
    if (child == 0) {
        close(ends[1]);
        guard(port_descriptor, ends[0], write);
    }
    close(ends[0]);
    pipe_ = ends[1];
    guardian_ = child;
    return true;
}

void release_guardian::tell(char word) noexcept
{
    if (pipe_ < 0)
        return;
    ssize_t written;
    do
        written = write(pipe_, &word, 1);
    while (written < 0 && errno == EINTR);
}

void release_guardian::arm() noexcept
{
    tell(armed_word);
}

void release_guardian::stand_down() noexcept
{
    tell(done_word);
    reap();
}

release_guardian::~release_guardian()
{
    reap();
}

// The guardian ends at once on its word or on the pipe's end.
void release_guardian::reap() noexcept
{
    if (pipe_ >= 0) {
        close(pipe_);
        pipe_ = -1;
    }
    if (guardian_ > 0) {
        while (waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
        }
        guardian_ = -1;
    }
}

}  // namespace zelk
