// settings_probe: the product's settings.cpp in a test program, so one Wine
// start reads the settings of many folders the way zelk_ctrl.exe does.
//
//   settings_probe FOLDER...
//
// For each folder (a Windows path), in turn: it becomes the current folder,
// the product's load_settings() runs (its GetPrivateProfileStringA call on
// .\ZELK4p.ini, then the number reading of the core), and one line says
// what came of it, after a first line with the code page Windows converts
// Unicode settings files to ("code page 1252"):
//   <n> value=<hex bytes of the text Windows handed back> address=0x<32 bits>
//   <n> value=<hex bytes> refused
//   <n> no folder
// The failure box the product would show is noted instead of shown.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "failure_box.h"
#include "port_settings.h"
#include "settings.h"

namespace {

bool refused = false;

}  // namespace

namespace zelk {

void show_failure(const char*)
{
    refused = true;
}

}  // namespace zelk

int main(int argc, char* argv[])
{
    std::printf("code page %u\n", GetACP());
    for (int n = 1; n < argc; ++n) {
        if (!SetCurrentDirectoryA(argv[n])) {
            std::printf("%d no folder\n", n);
            continue;
        }
        // The text as load_settings reads it, for the report: the same call.
        char text[zelk::longest_settings_value + 1];
        const DWORD length = GetPrivateProfileStringA(zelk::settings_section, zelk::settings_key,
                                                      zelk::default_port_address_text, text, sizeof text,
                                                      ".\\ZELK4p.ini");
        std::printf("%d value=", n);
        for (DWORD at = 0; at < length && at < sizeof text; ++at)
            std::printf("%02x", static_cast<unsigned char>(text[at]));
        refused = false;
        zelk::port_address = 0;
        if (zelk::load_settings())
            std::printf(" address=0x%x\n", static_cast<unsigned>(zelk::port_address));
        else
            std::printf(" refused\n");
    }
    std::fflush(stdout);
    return 0;
}
