#include "event_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <utility>

#include <unistd.h>  // dup and close; MinGW has it too

namespace zelk {

std::FILE* log_stream = stdout;
bool verbose = false;

namespace {

constexpr const char* standard_output_name = "standard output";

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, file_closer> log_file;  // empty while logging to standard output
std::string log_destination = standard_output_name;
std::optional<log_failure> first_failure;
// A copy of log_destination made while memory is plentiful: recording a
// failed line then only moves it.
std::string destination_if_failed = standard_output_name;

// Duplicating and closing the descriptor makes the C runtime hand what it
// holds for the file to the operating system.
void commit(std::FILE* stream)
{
    const int descriptor = fileno(stream);
    if (descriptor < 0)
        return;
    const int duplicate = dup(descriptor);
    if (duplicate >= 0)
        close(duplicate);
}

log_line_writer line_writer;  // empty: write_log_line_to_stream

void set_destination(std::string destination)
{
    log_destination = std::move(destination);
    destination_if_failed = log_destination;
}

// Only the first failure is kept: it names the cause, later ones follow from it.
void note_failed_line(int error_number)
{
    if (!first_failure)
        first_failure = log_failure{std::move(destination_if_failed), error_number != 0 ? error_number : EIO};
}

void write_line(std::string_view line)
{
    const int failure = line_writer ? line_writer(log_stream, line) : write_log_line_to_stream(log_stream, line);
    if (failure != 0)
        note_failed_line(failure);
}

const char* failure_reason(int error)
{
    return error == line_not_taken_in_time ? "its reader did not take them in time" : std::strerror(error);
}

}  // namespace

void set_log_line_writer(log_line_writer writer)
{
    line_writer = std::move(writer);
}

int write_log_line_to_stream(std::FILE* stream, std::string_view line)
{
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), stream) == line.size();
    const bool flushed = std::fflush(stream) == 0;
    const int failure = written && flushed ? 0 : (errno != 0 ? errno : EIO);
    commit(stream);
    return failure;
}

void log_write(const char* format, ...)
{
    if (!verbose)
        return;
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, measuring);
    va_end(measuring);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line) {
        write_line({line, static_cast<std::size_t>(length)});
    } else if (length > 0) {
        std::string longer(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, arguments);
        longer.pop_back();
        write_line(longer);
    }
    va_end(arguments);
}

void record_failed_log_line(int error)
{
    note_failed_line(error);
}

void log_port_address(int port_address)
{
    log_write("Using port address: 0x%x\n", static_cast<unsigned>(port_address));
}

void log_usb_device(const std::string& chip_text)
{
    log_write("Using USB chip: %s\n", chip_text.c_str());
}

std::string log_file_name(const local_time& now)
{
    char name[64];
    std::snprintf(name, sizeof name, "zelk_ctrl-%.4d%.2d%.2d%.2d%.2d%.2d%.3d.log", now.year, now.month, now.day,
                  now.hour, now.minute, now.second, now.milliseconds);
    return name;
}

void open_log_file_named(const std::string& name)
{
    close_log_file();
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (file == nullptr)
        print_log_open_failure(name, stdout);
    use_log_file(file, name);
}

void use_log_file(std::FILE* file, const std::string& name)
{
    close_log_file();
    log_file.reset(file);
    log_stream = log_file ? log_file.get() : stdout;
    set_destination(log_file ? "'" + name + "'" : standard_output_name);
    // A run chooses its log before it writes any line, so this starts the record afresh.
    first_failure.reset();
}

void print_log_open_failure(const std::string& name, std::FILE* out)
{
    std::fprintf(out, "Coud not open file '%s' for writing. Loging to console\n", name.c_str());
}

void close_log_file()
{
    log_file.reset();
    log_stream = stdout;
    set_destination(standard_output_name);
}

std::optional<log_failure> first_log_failure()
{
    return first_failure;
}

void report_log_failure(std::FILE* out)
{
    if (first_failure)
        std::fprintf(out, "zelk_ctrl: lines of the event log could not be written to %s: %s\n",
                     first_failure->destination.c_str(), failure_reason(first_failure->error));
}

}  // namespace zelk
