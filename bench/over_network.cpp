#include "bench/over_network.h"

#include "bench/process.h"
#include "tests/remote/network_machine.h"

#include <chrono>
#include <cstdio>

namespace bench {
namespace {

// A test unit that starts and stops at once, and pauses: what an operation costs beyond the
// service's own work.
constexpr const char* operatedUnit = "varnok-test-sleep.service";

double elapsedMs(const std::vector<std::string>& arguments, int timeoutSeconds = 120) {
    const Finished run = runProcess(arguments, timeoutSeconds);
    return run.ok ? ms(double(run.endedAt - run.spawnedAt)) : -1;
}

} // namespace

NetworkFigures measureOverNetwork(int addedRoundTripMs, int runs, int operationRepeats) {
    NetworkFigures figures;
    figures.addedRoundTripMs = addedRoundTripMs;
    std::fprintf(stderr, "  over the network: the machine\n");
    remote::NetworkMachine machine;
    if (!machine.up()) {
        figures.skipped = machine.error();
        return figures;
    }
    if (!machine.delay(std::chrono::milliseconds(addedRoundTripMs / 2))) {
        figures.skipped = "the link could not be slowed (built without libnetfilter-queue?)";
        return figures;
    }
    const std::string probe = probePath(), host = machine.destination();
    const std::vector<std::string> status = {"systemctl", "-H", host, "--no-pager", "status"};
    // Not kept: the first of each reads its files from the disk there.
    runProcess({probe, "window", "--host", host}, 120);
    runProcess(status, 120);
    for (int run = 0; run < runs; ++run) {
        std::fprintf(stderr, "  over the network: start-up, round %d of %d\n", run + 1, runs);
        figures.linkRoundTrips.push_back(double(machine.connectTime().count()) / 1000);
        const Finished started = runProcess({probe, "window", "--host", host}, 120);
        const Values values = parse(started.output);
        const bool ok = started.ok && values.contains("ready_ns") && first(values, "boxes") == 0;
        figures.startUps.push_back(ok ? ms(first(values, "ready_ns") - double(started.spawnedAt)) : -1);
        figures.startUpRoundTrips.push_back(ok ? first(values, "round_trips") : -1);
        figures.services.push_back(ok ? first(values, "services") : -1);
        if (!ok)
            std::fprintf(stderr, "start-up over the network failed:\n%s\n", started.output.c_str());
        figures.systemctlStatus.push_back(elapsedMs(status));
        figures.systemctlShow.push_back(
            elapsedMs({"systemctl", "-H", host, "show", "-p", "ActiveState,Type", operatedUnit}));
    }
    std::fprintf(stderr, "  over the network: reports\n");
    const Finished reports = runProcess({probe, "reports", "--host", host}, 600);
    if (!reports.ok)
        std::fprintf(stderr, "report probe over the network failed:\n%s\n", reports.output.c_str());
    figures.reports = parse(reports.output);

    std::fprintf(stderr, "  over the network: operations\n");
    const Finished operations =
        runProcess({probe, "operations", operatedUnit, std::to_string(operationRepeats), "--host", host}, 600);
    if (!operations.ok)
        std::fprintf(stderr, "operation probe over the network failed:\n%s\n", operations.output.c_str());
    figures.operations = parse(operations.output);
    for (int run = 0; run < operationRepeats; ++run) {
        figures.systemctlStart.push_back(elapsedMs({"systemctl", "-H", host, "start", operatedUnit}));
        figures.systemctlStop.push_back(elapsedMs({"systemctl", "-H", host, "stop", operatedUnit}));
    }
    return figures;
}

void printNetwork(const NetworkFigures& f) {
    std::printf("\n### Over a network (the network machine of the remote tests behind its sshd, `--host root@ADDRESS`, "
                "an added round trip of %d ms)\n\n",
                f.addedRoundTripMs);
    if (!f.skipped.empty()) {
        std::printf("Not measured: %s\n", f.skipped.c_str());
        return;
    }
    const double rtt = median(f.linkRoundTrips);
    std::printf("The link's round trip (a TCP connect to its sshd): %.1f ms, median of %zu.\n\n", rtt,
                f.linkRoundTrips.size());
    std::printf("| what | tool (ms) | in round trips of the link | bus round trips | systemctl -H (ms) | in round trips "
                "| ÷ systemctl |\n|---|---:|---:|---:|---:|---:|---:|\n");
    const auto row = [&](const char* what, double tool, double trips, const char* systemctl, double other) {
        std::printf("| %s | %.0f | %.1f | %.0f | %s: %.0f | %.1f | %.2f |\n", what, tool, tool / rtt, trips, systemctl,
                    other, other / rtt, tool / other);
    };
    row("start-up, until the first report is printed", median(f.startUps), median(f.startUpRoundTrips), "status",
        median(f.systemctlStatus));
    row("report (median over every service)", ms(first(f.reports, "report_median_ns")),
        first(f.reports, "report_round_trips_max"), "show -p ActiveState,Type", median(f.systemctlShow));
    std::printf("\nThe list there: %.0f services. A report's round trips are the most any service took.\n\n",
                median(f.services));

    std::printf("| operation, on %s | whole (ms) | bus round trips | of them: opens | polls (round trips) | the "
                "operation's own | systemctl -H (ms) |\n|---|---:|---:|---:|---:|---:|---:|\n",
                operatedUnit);
    struct Row {
        const char* name;
        const std::vector<double>* systemctl;
    };
    for (const Row row : {Row{"start", &f.systemctlStart}, Row{"pause", nullptr}, Row{"continue", nullptr},
                          Row{"stop", &f.systemctlStop}}) {
        const auto get = [&](const char* key) {
            const auto it = f.operations.find(std::string(row.name) + "_" + key);
            return it == f.operations.end() ? -1.0 : median(it->second);
        };
        const double trips = get("round_trips"), opens = get("open_round_trips"), polls = get("poll_round_trips");
        std::printf("| %s | %.0f | %.0f | %.0f | %.0f (%.0f) | %.0f |", row.name, ms(get("total_ns")), trips, opens,
                    get("polls"), polls, trips - opens - polls);
        if (row.systemctl)
            std::printf(" %.0f |\n", median(*row.systemctl));
        else
            std::printf(" |\n");
    }
}

std::vector<Target> networkTargets(const NetworkFigures& f) {
    std::vector<Target> targets;
    const auto own = [&](const char* name) {
        const auto get = [&](const char* key) {
            const auto it = f.operations.find(std::string(name) + "_" + key);
            return it == f.operations.end() ? -1.0 : maximum(it->second);
        };
        const double trips = get("round_trips");
        return trips < 0 ? -1 : trips - get("open_round_trips") - get("poll_round_trips");
    };
    const double status = median(f.systemctlStatus), tool = median(f.startUps);
    targets.push_back({"over a network: start-up ÷ `systemctl -H HOST status`",
                       status > 0 && tool > 0 ? tool / status : -1, 1.1, "×"});
    targets.push_back({"over a network: bus round trips of a report, the most of any service",
                       first(f.reports, "report_round_trips_max"), 1, ""});
    // Beyond the opens (the worker's, and the closing report's) and the worker's polls: what each
    // operation needs of its own, with the state it leaves read along.
    // A start asks what it would stop before it queues a job: the unit's state and links; the units it
    // pulls in, with the first step of what its conflicts stop (both known from the first); then the
    // job with the state it leaves. A unit whose start reaches further takes a step more for each.
    targets.push_back({"over a network: Start's round trips of its own (its state and links; the units it pulls in, "
                       "with what its conflicts stop; the job with the state it leaves)",
                       own("start"), 3, ""});
    targets.push_back({"over a network: Stop's round trips of its own (its links, the units it kept up, the job with "
                       "the state it leaves)",
                       own("stop"), 3, ""});
    // Whether the unit has processes to freeze goes with the first of the two questions of what must
    // not be frozen (the processes the tool needs; then the units that hold them).
    targets.push_back({"over a network: Pause's round trips of its own (what must not be frozen, with whether it has "
                       "processes: two; Freeze; the freezer's state, which systemd gives only once Freeze is answered)",
                       own("pause"), 4, ""});
    targets.push_back({"over a network: Continue's round trips of its own (Thaw; the freezer's state)", own("continue"),
                       2, ""});
    return targets;
}

} // namespace bench
