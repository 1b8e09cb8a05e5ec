#include "portinfo.h"

namespace led {

// Placeholder until the port information lands.
PortInfo DescribePort(const std::string& path) {
    return PortInfo{path, {}, {}, {}, {}, {}, {}};
}
PortCheck CheckPortAccess(const std::string&) {
    return {};
}

} // namespace led
