#include "settings.h"

#include <windows.h>

#include "failure_box.h"
#include "number_scan.h"

namespace zelk {

int port_address = 0x278;

bool load_settings()
{
    char text[256];
    GetPrivateProfileStringA("zelk control", "port address", "0x278", text, sizeof text, ".\\ZELK4p.ini");
    // A number outside the int range is refused like any malformed value:
    // wrapped, it would send bytes to an unintended port.
    const scanned_number address = scan_number(text);
    if (address.status != number_status::accepted) {
        show_failure("Error in initialization file\nPort address should be an integer number");
        return false;
    }
    port_address = address.value;
    return true;
}

}  // namespace zelk
