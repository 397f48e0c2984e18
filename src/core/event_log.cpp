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

std::string formatted(const char* format, va_list arguments)
{
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0)
        return {};
    std::string line(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, arguments);
    line.pop_back();
    return line;
}

// Only the first failure is kept: it names the cause, later ones follow from it.
void note_failed_line(int error_number)
{
    if (!first_failure)
        first_failure = log_failure{log_destination, error_number != 0 ? error_number : EIO};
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
    va_list arguments;
    va_start(arguments, format);
    const std::string line = formatted(format, arguments);
    va_end(arguments);
    const int failure = line_writer ? line_writer(log_stream, line) : write_log_line_to_stream(log_stream, line);
    if (failure != 0)
        note_failed_line(failure);
}

void log_port_address(int port_address)
{
    log_write("Using port address: 0x%x\n", static_cast<unsigned>(port_address));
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
    log_destination = log_file ? "'" + name + "'" : standard_output_name;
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
    log_destination = standard_output_name;
}

std::optional<log_failure> first_log_failure()
{
    return first_failure;
}

void report_log_failure(std::FILE* out)
{
    if (first_failure)
        std::fprintf(out, "zelk_ctrl: lines of the event log could not be written to %s: %s\n",
                     first_failure->destination.c_str(), std::strerror(first_failure->error));
}

}  // namespace zelk
