#include "port_settings.h"

#include "number_scan.h"

namespace zelk {

int port_address = 0x278;

bool take_port_address(std::string_view text)
{
    const scanned_number address = scan_number(text);
    if (address.status != number_status::accepted)
        return false;
    port_address = address.value;
    return true;
}

}  // namespace zelk
