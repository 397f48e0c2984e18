// The event log: a time-stamped record of what the program does to the
// device, written only when `verbose` is set, to standard output or to a log
// file. A line is flushed and handed to the operating system before
// log_write returns, so a log holds every line even if the run ends abruptly;
// only while a platform's line writer is in place (the Linux press) may a
// line be given up on after a bounded wait, so no blocked output holds a
// pressed button (line_not_taken_in_time).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "local_time.h"

namespace zelk {

// Where the lines go: standard output, or the log file that the log owns
// and closes (close_log_file, or at the latest the end of the process).
extern std::FILE* log_stream;
extern bool verbose;

// Printf-style; writes nothing while `verbose` is false. The run goes on
// whatever happens; the first line that could not be written is recorded.
// A line of up to 255 characters needs no memory from the heap, so a press
// can log its release when no memory is left.
void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a line writer returns for a line that its reader did not take in
// time (it is lost, or written late).
inline constexpr int line_not_taken_in_time = -1;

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
// The same line when the press goes to a USB bit-bang chip: the chip's
// string as the settings name it (usb_device_text).
void log_usb_device(const std::string& chip_text);

// "zelk_ctrl-YYYYMMDDhhmmssmmm.log" for the given time.
std::string log_file_name(const local_time& now);

// Makes a new (emptied) file `name` the log, opened with fopen's "w". A log
// file that this replaces is closed at once: it will receive no further
// lines. When the file cannot be opened, says so on standard output and
// logs to standard output.
void open_log_file_named(const std::string& name);

// Makes `file`, already opened by the caller under `name`, the log, closing
// a log file it replaces; nullptr sends the lines to standard output. The
// record of a failed line starts afresh.
void use_log_file(std::FILE* file, const std::string& name);

// "Coud not open file '<name>' for writing. Loging to console" on `out`.
void print_log_open_failure(const std::string& name, std::FILE* out);

// Closes a log file; standard output is never closed.
void close_log_file();

// Records a line that a platform's writer found lost only after it had
// returned (written by another thread, say): `error` as for a line writer.
void record_failed_log_line(int error);

// The first log line that could not be written: where it was to go
// ("standard output" or the file's name) and the error number, or
// line_not_taken_in_time.
struct log_failure {
    std::string destination;
    int error = 0;
};
std::optional<log_failure> first_log_failure();

// After a run whose log lost lines, says so in one line on `out`: where
// they were to go and why. Says nothing when every line was written.
void report_log_failure(std::FILE* out);

}  // namespace zelk
