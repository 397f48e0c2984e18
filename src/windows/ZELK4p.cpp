// The program entry: loads the port library, reads the command line, binds
// the library, reads the settings and runs window mode or profile mode.
// Every path returns 0.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "event_log.h"
#include "log_file.h"
#include "port_library.h"
#include "port_settings.h"
#include "press.h"
#include "press_sequence.h"
#include "settings.h"
#include "window_mode.h"

namespace zelk {
namespace {

// The runtime's argument vector, without the program's own name.
std::vector<std::string> argument_words()
{
    return {__argv + 1, __argv + __argc};
}

void run_bound(const command_line_choice& choice)
{
    if (!bind_port_library())
        return;
    if (!load_settings()) {
        release_port_library();
        return;
    }
    log_port_address(port_address);
    if (choice.run_window)
        run_window_mode();
    else
        press_button(choice.profile, profile_press_interval);
    release_port_library();
}

}  // namespace
}  // namespace zelk

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    using namespace zelk;
    // Loaded before anything else; a run the command line ends keeps it
    // until the process ends.
    load_port_library();
    const command_line_choice choice = read_options(argument_words(), open_log_file);
    verbose = choice.verbose;
    if (choice.stop_run)
        keep_port_library_until_exit();
    else
        run_bound(choice);
    close_log_file();
    return 0;
}
