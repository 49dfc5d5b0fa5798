// The tool on another machine over a real network: the remote tests' network machine (systemd
// booted in system mode in a container, behind its own sshd on a veth link), the link slowed by
// an added round trip, and systemctl -H beside the tool on the same path.
#pragma once

#include "bench/figures.h"

#include <string>
#include <vector>

namespace bench {

struct NetworkFigures {
    std::string skipped;  // why nothing was measured; empty when it was
    int addedRoundTripMs = 0;
    std::vector<double> linkRoundTrips;  // a TCP connect to the machine's sshd (ms)
    std::vector<double> startUps, startUpRoundTrips, services;
    std::vector<double> systemctlStatus;
    Values reports;
    std::vector<double> systemctlShow;
    Values operations;
    std::vector<double> systemctlStart, systemctlStop;
};

// `runs` start-ups each of the tool and of systemctl, interleaved; a report on every service; the
// four operations on a test unit `operationRepeats` times. Skipped where the machine cannot come up.
NetworkFigures measureOverNetwork(int addedRoundTripMs, int runs, int operationRepeats);

void printNetwork(const NetworkFigures& figures);
std::vector<Target> networkTargets(const NetworkFigures& figures);

} // namespace bench
