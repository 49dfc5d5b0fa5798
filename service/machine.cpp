#include "service/machine.h"

namespace {

std::string host;
std::string name;  // host with the leading backslashes Windows writes machine names with

} // namespace

void setMachine(std::string given) {
    host = std::move(given);
    name = host.empty() || host.starts_with("\\\\") ? host : "\\\\" + host;
}

const std::string& machineAsGiven() {
    return host;
}

LPCSTR machineNameForManager() {
    return name.empty() ? nullptr : name.c_str();
}
