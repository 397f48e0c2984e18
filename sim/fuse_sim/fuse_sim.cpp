#include "fuse_sim.h"

#include <time.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace fuse_sim {
namespace {

std::FILE* trace = nullptr;
std::mutex trace_lock;

// The option of `own_options` that word `i` is, with its value at hand; nullptr for none.
const option* own_option(const std::vector<option>& own_options, int i, int argc, char* argv[])
{
    const std::string word = argv[i];
    for (const auto& candidate : own_options)
        if (word == candidate.word && (!candidate.takes_value || i + 1 < argc))
            return &candidate;
    return nullptr;
}

}  // namespace

int serve(int argc, char* argv[], const std::vector<option>& own_options, int (*usage)(),
          const fuse_operations& operations)
{
    std::vector<char*> fuse_args{argv[0]};
    const char* trace_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--trace" && i + 1 < argc) {
            trace_path = argv[++i];
        } else if (const option* own = own_option(own_options, i, argc, argv)) {
            if (!own->read(own->takes_value ? argv[++i] : nullptr))
                return usage();
        } else {
            fuse_args.push_back(argv[i]);
        }
    }
    if (trace_path == nullptr || fuse_args.size() < 2)
        return usage();
    trace = std::fopen(trace_path, "a");
    if (trace == nullptr) {
        std::perror(trace_path);
        return 1;
    }
    // Foreground: the tests own the process and stop it. Several threads (no
    // -s): a request that waits (a claim for a held port, a stalled write)
    // must not keep the others (the holder's release, a read) waiting.
    static char foreground[] = "-f";
    fuse_args.push_back(foreground);
    return fuse_main(static_cast<int>(fuse_args.size()), fuse_args.data(), &operations, nullptr);
}

void trace_line(const char* text)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard lock(trace_lock);
    std::fprintf(trace, "%lld.%09ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec, text);
    std::fflush(trace);
}

}  // namespace fuse_sim
