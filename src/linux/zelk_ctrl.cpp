// The Linux program's entry: profile mode only. Reads the command line,
// the settings file, finds the port at the settings' address and presses
// the button, then ends with an exit status that scripts can test
// (exit_status.h). The help text, the version and the event log (-v) go to
// standard output, every refusal and error to standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "event_log.h"
#include "exclusive_log_file.h"
#include "exit_status.h"
#include "local_clock.h"
#include "log_line_thread.h"
#include "parallel_port.h"
#include "parallel_port_lines.h"
#include "port_settings.h"
#include "press.h"
#include "press_sequence.h"
#include "said_error.h"
#include "settings.h"
#include "standard_descriptors.h"
#include "stop_signals.h"
#include "usb_chip_port.h"

#ifndef ZELK_VERSION
#define ZELK_VERSION "unknown"
#endif

namespace zelk {
namespace {

// How a run ended, and what it has to say: said only once the port is
// given back and the caller's signal handling is back, so that a stalled
// standard error (a full pipe, a terminal stopped by Ctrl+S) can never hold
// the port or keep a stop signal waiting.
struct run_end {
    exit_status status = exit_status::done;
    std::string message;  // without "zelk_ctrl: "; empty: nothing to say
};

run_end judged(const press_report& report, const press_lines& lines, int button)
{
    const std::string where = lines.description();
    const auto reason = [](int error) { return std::string(std::strerror(error)); };
    switch (report.outcome.end) {
    case press_end::called_off:
        return {};  // a stop signal: the run ends by it
    case press_end::press_refused:
        return {exit_status::failure,
                "the press could not be written to " + where + ": " + reason(report.write_error)
                    + "; nothing was pressed"};
    case press_end::release_refused:
        return {exit_status::release_failed, "the release could not be written to " + where + ": "
                                                 + reason(report.write_error) + "; button #"
                                                 + std::to_string(button) + " may still be pressed"};
    case press_end::released:
        break;
    }
    if (report.outcome.hold == hold_end::failed)
        return {exit_status::failure,
                "the hold could not be timed: " + reason(report.hold_error) + "; the button was released at once"};
    return {};
}

exit_status said(const run_end& end)
{
    if (!end.message.empty())
        say_error(end.message);
    return end.status;
}

// The frame of every press: `with_lines` finds and sets up the lines (the
// port claimed, or the chip opened with its pins high) and hands them to the
// press it is given. Until then the caller's signal handling stands: a stop
// signal there ends the run with nothing pressed, even while a claim waits
// for a port another program holds (a blocked signal could not interrupt
// that wait). The signals are deferred from just after the set-up until
// after the lines are given back (`deferred` outlives them), so Ctrl+Z never
// suspends a program that holds the port. The log's lines still on their
// way after that (`log_lines` outlives both) are waited for only once the
// lines are given back and the signals are as the caller set them: a stop
// signal then ends the wait.
template <class WithLines>
exit_status press_through(int button, WithLines&& with_lines)
{
    run_end end;
    {
        log_line_thread log_lines;
        try {
            // The local time is read once before the set-up: its first reading
            // loads the time zone (TZ may name any file, even a FIFO that never
            // answers), and nothing but the hold may block while the port is held.
            read_local_time();
            std::optional<stop_signals_deferred> deferred;
            with_lines([&](press_lines& lines) {
                deferred.emplace();
                end = judged(press_button(lines, button, profile_press_interval, *deferred, log_lines), lines, button);
            });
        } catch (const port_error& error) {
            end = {exit_status::failure, error.what()};
        }
    }
    return said(end);
}

// The port is looked up only after the address line has been logged, so a
// log also shows which address a failed lookup was for.
exit_status press_on_port(int button)
{
    return press_through(button, [](const auto& press) {
        const port_list ports;
        claimed_port port(ports.at_base_address(port_address, port_address_as_given()));
        parallel_port_lines lines(port);
        press(lines);
    });
}

// The USB chip the settings name.
exit_status press_on_chip(const usb_device_name& name, int button)
{
    return press_through(button, [&name](const auto& press) {
        usb_chip_port chip(name);
        press(chip);
    });
}

// Texts asked for on standard output that could not be written are an
// error, as in every Unix tool: `zelk_ctrl -h > /dev/full` must not pass.
exit_status shown(const char* what)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return exit_status::done;
    const int error = errno != 0 ? errno : EIO;
    say_error(std::string("cannot write the ") + what + ": " + std::strerror(error));
    return exit_status::failure;
}

exit_status run(const command_line_choice& choice)
{
    if (choice.version_asked) {
        std::fputs("zelk_ctrl " ZELK_VERSION "\n", stdout);
        return shown("version");
    }
    if (choice.stop_run)
        return choice.help_shown ? shown("help text") : exit_status::usage_error;
    // Window mode is refused before the settings are read: like an unknown
    // word, it is a mistake in the command line.
    if (choice.run_window) {
        say_error("there is no window mode on Linux; give -p PROFILE to press a button (zelk_ctrl --help)");
        return exit_status::usage_error;
    }
    if (!load_settings())
        return exit_status::failure;
    if (const auto& chip = usb_device_setting()) {
        log_usb_device(usb_chip_setting_text(*chip));
        return press_on_chip(*chip, choice.profile);
    }
    log_port_address(port_address);
    return press_on_port(choice.profile);
}

// Nothing is expected to throw but the port's errors; should anything else
// (memory running out), the run still ends with a message and status 1.
exit_status run_guarded(const command_line_choice& choice)
{
    try {
        return run(choice);
    } catch (const std::exception& error) {
        say_error(error.what());
        return exit_status::failure;
    }
}

}  // namespace
}  // namespace zelk

int main(int argc, char* argv[])
{
    using namespace zelk;
    if (!reserve_standard_descriptors())
        return static_cast<int>(exit_status::failure);
    // A reader gone before the press, or a file-size limit, only fails the
    // log's writes; the press goes on, and its status stands.
    ignore_write_signals();
    // The help text on standard output, every refusal and error on standard error.
    const command_line_choice choice =
        read_options({argv + 1, argv + argc}, open_exclusive_log_file, stdout, stderr, option_words::unix_tool);
    verbose = choice.verbose;
    const exit_status status = run_guarded(choice);
    close_log_file();
    // Lost log lines are told, but they do not change what the press's status says.
    report_log_failure(stderr);
    end_by_noted_signal();
    return static_cast<int>(status);
}
