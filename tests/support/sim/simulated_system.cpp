#include "tests/support/sim/simulated_system.h"

namespace sim {

SimulatedSystem::SimulatedSystem(std::vector<Service> services, Time time)
    : manager_(std::make_shared<SimulatedManager>(std::move(services))),
      boxes_(std::make_shared<MessageBoxes>()) {
    win32::seams::installServiceManager(manager_);
    win32::seams::installMessageBoxHandler(
        [boxes = boxes_](const win32::seams::MessageBoxCall& call) { return boxes->show(call); });
    if (time == Time::Virtual) {
        clock_ = std::make_shared<VirtualClock>();
        win32::seams::installClock(clock_);
    }
}

SimulatedSystem::~SimulatedSystem() {
    // Boxes still held open belong to threads the test has ended; let any stragglers go.
    boxes_->release();
    manager_->unblockQueries();
    if (clock_)
        clock_->resume();
    win32::seams::installClock(nullptr);
    win32::seams::installMessageBoxHandler(nullptr);
    win32::seams::installServiceManager(nullptr);
}

} // namespace sim
