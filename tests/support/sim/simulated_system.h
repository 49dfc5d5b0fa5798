// The simulated manager, message boxes and (optionally) virtual time, installed into the layer
// for the lifetime of a test and removed after it.
#pragma once

#include "tests/support/sim/message_boxes.h"
#include "tests/support/sim/simulated_manager.h"
#include "tests/support/sim/virtual_clock.h"

#include <memory>

namespace sim {

enum class Time { Real, Virtual };

class SimulatedSystem {
public:
    explicit SimulatedSystem(std::vector<Service> services = {}, Time time = Time::Virtual);
    ~SimulatedSystem();
    SimulatedSystem(const SimulatedSystem&) = delete;
    SimulatedSystem& operator=(const SimulatedSystem&) = delete;

    SimulatedManager& manager() { return *manager_; }
    MessageBoxes& boxes() { return *boxes_; }
    VirtualClock& clock() { return *clock_; }  // only with Time::Virtual

private:
    std::shared_ptr<SimulatedManager> manager_;
    std::shared_ptr<MessageBoxes> boxes_;
    std::shared_ptr<VirtualClock> clock_;
};

} // namespace sim
