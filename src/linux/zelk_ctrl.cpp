// The Linux program's entry: profile mode only. Reads the command line,
// the settings file, finds the port at the settings' address and presses
// the button, then ends with an exit status that scripts can test:
// 0 after a press or the help text, 1 after a settings or port failure,
// 2 after a refused command line (window mode included). The help text and
// the event log (-v) go to standard output, every refusal and error to
// standard error.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "event_log.h"
#include "exclusive_log_file.h"
#include "exit_status.h"
#include "parallel_port.h"
#include "port_settings.h"
#include "press.h"
#include "press_sequence.h"
#include "settings.h"
#include "stop_signals.h"

namespace zelk {
namespace {

// The port is looked up only after the address line has been logged, so a
// log also shows which address a failed lookup was for. Until the claim the
// caller's signal handling stands: a stop signal there ends the run with
// nothing pressed, even while the claim waits for a port another program
// holds (a blocked signal could not interrupt that wait). The signals are
// deferred from just after the claim until after its release (`deferred`
// outlives `port`), so Ctrl+Z never suspends a program that holds the port.
exit_status press_on_port(int button)
{
    try {
        std::optional<stop_signals_deferred> deferred;
        const port_list ports;
        claimed_port port(ports.at_base_address(port_address, port_address_as_given()));
        deferred.emplace();
        press_button(port, button, profile_press_interval, *deferred);
    } catch (const port_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return exit_status::failure;
    }
    return exit_status::done;
}

exit_status run(const command_line_choice& choice)
{
    if (choice.stop_run)
        return choice.help_shown ? exit_status::done : exit_status::usage_error;
    // Window mode is refused before the settings are read: like an unknown
    // word, it is a mistake in the command line.
    if (choice.run_window) {
        std::fputs("zelk_ctrl: there is no window mode on Linux; give -p PROFILE to press a button "
                   "(zelk_ctrl --help)\n",
                   stderr);
        return exit_status::usage_error;
    }
    if (!load_settings())
        return exit_status::failure;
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
        std::fprintf(stderr, "zelk_ctrl: %s\n", error.what());
        return exit_status::failure;
    }
}

}  // namespace
}  // namespace zelk

int main(int argc, char* argv[])
{
    using namespace zelk;
    // The help text on standard output, every refusal and error on standard error.
    const command_line_choice choice = read_options({argv + 1, argv + argc}, open_exclusive_log_file, stdout, stderr);
    verbose = choice.verbose;
    const exit_status status = run_guarded(choice);
    close_log_file();
    // Lost log lines are told, but they do not change what the press's status
    // says, even when standard error is itself a closed pipe or a full file.
    ignore_write_signals();
    report_log_failure(stderr);
    end_by_noted_signal();
    return static_cast<int>(status);
}
