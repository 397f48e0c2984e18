// What the FUSE simulators of the Linux tests (ppdev, stall_fs) share: their
// command line's frame, their trace file, and how they serve.
#pragma once

#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <functional>
#include <vector>

namespace fuse_sim {

// One of a simulator's own options. `read` gets its value (nullptr for an
// option that takes none) and answers false when the value is malformed.
struct option {
    const char* word;
    bool takes_value;
    std::function<bool(const char* value)> read;
};

// Serves a simulator whose command line is
//     NAME --trace FILE [its own options] MOUNTPOINT [FUSE options]
// in the foreground, with several threads, until it is unmounted. An option
// whose value is missing, and any other word, go to FUSE. Answers main's
// exit status: usage()'s for a command line without --trace or a mount
// point, or with a malformed value, and 1 when the trace file cannot be opened.
int serve(int argc, char* argv[], const std::vector<option>& own_options, int (*usage)(),
          const fuse_operations& operations);

// Appends one line to the trace file, "<seconds.nanoseconds> <text>" on
// CLOCK_MONOTONIC, flushed at once; lines from several threads never mix.
void trace_line(const char* text);

}  // namespace fuse_sim
