/*
 * Upper-cases both strings and searches them for bus names, so "usb" matches in any case and one
 * hit in either is enough.
 */
#include "platform/volumes.h"

#include "util/text.h"

namespace orbiquill::platform {

bool is_external_drive(std::string_view interface_type, std::string_view pnp_device_id) {
    const std::string interface = text::to_ascii_upper(interface_type);
    const std::string device = text::to_ascii_upper(pnp_device_id);
    return text::contains(interface, "USB") || text::contains(device, "USBSTOR") || text::contains(interface, "1394");
}

}  // namespace orbiquill::platform
