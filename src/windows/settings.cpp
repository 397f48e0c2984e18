#include "settings.h"

#include <windows.h>

#include "failure_box.h"
#include "port_settings.h"

namespace zelk {

bool load_settings()
{
    char text[longest_settings_value + 1];
    GetPrivateProfileStringA(settings_section, settings_key, default_port_address_text, text, sizeof text,
                             ".\\ZELK4p.ini");
    if (!take_port_address(text)) {
        show_failure(settings_error_text);
        return false;
    }
    return true;
}

}  // namespace zelk
