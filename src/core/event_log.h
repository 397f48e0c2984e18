// The event log: a time-stamped record of what the program does to the
// device, written only when `verbose` is set, to standard output or to a log
// file. Every line is flushed and handed to the operating system before
// log_write returns, so a log holds every line even if the run ends abruptly.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "local_time.h"

namespace zelk {

// Where the lines go: standard output, or the log file that the log owns
// and closes (close_log_file, or at the latest the end of the process).
extern std::FILE* log_stream;
extern bool verbose;

// Printf-style; writes nothing while `verbose` is false. Failures are ignored.
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How one formatted line reaches `stream`: returns 0 when it was written,
// or the errno value of the failure. The default writes, flushes and commits
// it (write_log_line_to_stream). A platform may put its own in place for a
// while (the Linux press bounds how long a line may block the port) and
// brings the default back with an empty writer.
using log_line_writer = std::function<int(std::FILE* stream, std::string_view line)>;
void set_log_line_writer(log_line_writer writer);
int write_log_line_to_stream(std::FILE* stream, std::string_view line);

// The port-address line, written once per run before any press. The whole
// int in hexadecimal: a negative address shows its 32-bit two's complement.
void log_port_address(int port_address);

// "zelk_ctrl-YYYYMMDDhhmmssmmm.log" for the given time.
std::string log_file_name(const local_time& now);

// Makes a new (emptied) file `name` the log. A log file that this replaces
// is closed at once: it will receive no further lines. When the file cannot
// be opened, says so on standard output and logs to standard output.
void open_log_file_named(const std::string& name);

// Closes a log file; standard output is never closed.
void close_log_file();

}  // namespace zelk
