// -l on Linux: the event log goes to a new file in the current folder, named
// after the local time at which the option was read, that no other run
// shares. Two runs started in the same millisecond (a script pressing two
// buttons at once) must not truncate each other's log.
#pragma once

namespace zelk {

// Creates the file exclusively. When its name is taken by a file this run
// did not make, takes the name of the next free millisecond; when it is this
// run's own (a second -l within the same millisecond), opens it again,
// emptied. When no file can be made, says so on standard error and logs to
// standard output.
void open_exclusive_log_file();

}  // namespace zelk
