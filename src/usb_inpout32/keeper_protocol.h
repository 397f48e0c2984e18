// What the port library (keeper_link.cpp) and its chip keeper
// (chip_keeper.cpp) say to each other over their two pipes: the keeper's
// greeting first, then each request gets one reply, in order (a press
// byte's is read at the next request). Both ends are built from one source,
// so the layout is simply the structures' bytes.
#pragma once

#include <cstdint>

namespace zelk::usb::keeper {

// The keeper's file, beside inpout32.dll.
inline constexpr const wchar_t* file_name = L"zelk-chip-keeper.exe";
// Its command lines: the launcher that starts the keeper and ends at once
// (so that the keeper is no descendant of the program), and the keeper.
//   zelk-chip-keeper.exe launch REQUESTS REPLIES PROGRAM
//   zelk-chip-keeper.exe keep REQUESTS REPLIES PROGRAM
// REQUESTS and REPLIES are the inherited pipe ends' handle numbers, PROGRAM
// that of the program's process: for the launcher SYNCHRONIZE and
// PROCESS_DUP_HANDLE (it hands the program the keeper's process handle),
// for the keeper SYNCHRONIZE alone.
inline constexpr const char* launch_word = "launch";
inline constexpr const char* keep_word = "keep";

// prepare: the chip opened and set up, nothing written (before a press
// byte that is not waited for).
enum class operation : std::uint8_t { write = 1, read = 2, let_go = 3, prepare = 4 };

struct request {
    operation what = operation::read;
    std::uint8_t data = 0;
    std::uint16_t address = 0;
    std::uint32_t unused = 0;
    // QueryPerformanceCounter when the program asked: the same clock in
    // every process, so the keeper can keep the program's own spacing.
    std::int64_t asked_at = 0;
};

// Followed by `text_length` bytes: what the access has to say, each text
// ended by '\n'.
struct reply {
    std::uint8_t pins = 0xff;
    std::uint8_t chip_open = 0;  // 1: the chip is set up, a write goes straight to the pins
    std::uint16_t text_length = 0;
};

// The launcher's words, first on the replies pipe, before the keeper runs:
// the keeper's process handle from the launcher's CreateProcess, made a
// handle of the program's (to end it, wait on it and read its id). The
// library ends no process but this one, and watches it.
struct launched_keeper {
    std::uint64_t handle = 0;  // its value in the program
};

// The keeper's first words, before any request: that it runs.
struct greeting {
    std::uint32_t keeper = 0;  // its process id, which the launcher's handle must name
};

// The launcher's exit status when the keeper is running.
inline constexpr unsigned long launched = 0;

}  // namespace zelk::usb::keeper
