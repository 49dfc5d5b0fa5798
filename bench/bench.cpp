// The benchmarks side by side: start-up, report, verdict latency and memory of the tool against
// an empty window and against systemctl, on the simulated manager and on a sandboxed systemd
// with generated units. Runs the probes interleaved, takes medians, prints the table of
// docs/performance.md. As root (the sandbox needs it).
//
//   varnok-bench [--runs R] [--counts 100,1000,10000] [--unit-files-runs K] [--verdict-repeats V] [--network-round-trip MS] [--check]
//
// --check: exits with 1 unless every target of the last table is met.
// --unit-files-runs: how often `systemctl list-unit-files` runs above 1,000 units, where it takes
// minutes (systemd works out every file's enablement state); 0 leaves it out there.
// --network-round-trip: what is added to the round trip of the network machine's link for the
// figures over a network (50 ms); 0 leaves them out. --verdict-repeats 0 leaves the verdicts out.
#include "bench/figures.h"
#include "bench/measure.h"
#include "bench/over_network.h"
#include "bench/process.h"
#include "tests/remote/loopback_sshd.h"
#include "tests/systemd/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bench::Finished;
using bench::first;
using bench::maximum;
using bench::median;
using bench::ms;
using bench::parse;
using bench::probePath;
using bench::runProcess;
using bench::Target;
using bench::Values;

struct Settings {
    int runs = 11;
    std::vector<int> counts{100, 1000, 10000};
    int unitFileRuns = 1;
    int verdictRepeats = 7;
    int networkRoundTripMs = 50;  // added to the network machine's link; 0: not measured
    int networkRepeats = 3;
    // Changes the exit status alone; the measurements and the tables are the same with it or
    // without.
    bool check = false;
};

// Ends with the same status 1 that a missed target gives under --check; the message on standard
// error tells the two apart.
[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "varnok-bench: %s\n", why.c_str());
    std::exit(1);
}

// The one source of the generated names: generateUnits writes the files under them and
// measureCounts asks systemctl for a sample by them, so the format must stay common to both. The
// number is padded to five digits: 7 gives varnok-bench-00007.service.
std::string unitName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "varnok-bench-%05d.service", i);
    return name;
}

// `count` services, every other one loaded (the sandbox's target is ordered after it, which
// loads it but starts nothing), the others only installed: both roads of the enumeration.
fs::path generateUnits(int count) {
    // The process id keeps two benchmarks that run at once out of each other's folder. A folder
    // left by an earlier process of the same id is removed first, so that no stale unit is
    // counted.
    const fs::path folder = fs::temp_directory_path() / ("varnok-bench-units." + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sandbox.target.d");
    std::ofstream dropIn(folder / "sandbox.target.d" / "bench.conf");
    dropIn << "[Unit]\n";
    for (int i = 0; i < count; ++i) {
        // The stream is a temporary, closed at the end of the statement, so that not more than
        // this file and the drop-in are open at a time, even with 10,000 units.
        std::ofstream(folder / unitName(i)) << "[Unit]\nDescription=Generated service " << i
                                            << "\n[Service]\nExecStart=/bin/sleep infinity\n";
        // Even numbers are ordered before the target and so get loaded, odd ones are not: of 100
        // units, 0, 2, ... 98 make 50 loaded ones. The sample for systemctl show in measureCounts
        // counts on this parity.
        if (i % 2 == 0)
            dropIn << "After=" << unitName(i) << "\n";
    }
    // The drop-in's stream is flushed and closed as the function returns, so the caller gets a
    // folder whose files are complete.
    return folder;
}

// Points the probes and systemctl at `box`: the tool through the system bus's address, systemctl
// --user through the runtime folder.
void use(const sandbox::Sandbox& box) {
    // Both settings reach the probes as environment, inherited when they are spawned. They hold
    // for the whole process until the next call, so with several sandboxes up this must be called
    // before the probes of each one.
    box.useBus();
    setenv("XDG_RUNTIME_DIR", (box.state() + "/xdg").c_str(), 1);
}

// Starts a sandbox on the unit files in `units`. The result is never null: without a sandbox there
// is nothing to measure, and the whole run ends here.
std::unique_ptr<sandbox::Sandbox> bringUp(const fs::path& units) {
    sandbox::Options options;
    options.units = {units.string()};
    std::string error;
    bool unsupported = false;
    auto box = sandbox::Sandbox::up(options, error, unsupported);
    if (!box)
        die("no sandbox: " + error);
    return box;
}

// One start-up: spawned until ready, less what building the simulated manager took.
struct StartUp {
    // -1 stands for "not measured" in each field. A failed start-up keeps it in all of them, and
    // median then leaves the run out without any further check.
    double ms = -1;
    double paintedMs = -1;
    double peakMiB = -1;
    double anonymousMiB = -1;
    double fileMiB = -1;  // resident pages of files: the code of the libraries and the program
    double calls = -1, trips = -1, services = -1;
};

// A probe's run and its values, if it ended well, printed `key` and showed no box.
std::optional<Values> probeValues(const std::vector<std::string>& arguments, const char* key, const char* what,
                                  Finished* finished = nullptr) {
    // The probe gets 600 seconds. Its result is handed to `finished` before the checks, so the
    // caller has the spawn time even when no values come back.
    const Finished run = runProcess(arguments, 600);
    Values values = parse(run.output);
    if (finished)
        *finished = run;
    // A probe can end with success and still be of no use: without `key` there is no figure, and
    // without a count of boxes, or with one other than 0, the start-up did not go undisturbed.
    // Such a run is reported and dropped as a whole rather than kept in part.
    if (!run.ok || !values.contains(key) || !values.contains("boxes") || values.at("boxes").front() != 0) {
        std::fprintf(stderr, "%s probe failed:\n%s\n", what, run.output.c_str());
        return std::nullopt;
    }
    return values;
}

// Runs a probe once and turns its output into figures. A failed probe yields the default StartUp,
// whose -1 makes it count in failed() and vanish from the medians. A probe that passes must also
// print the painted and the three memory values, since at() throws on a missing key.
StartUp startUp(const std::vector<std::string>& arguments) {
    Finished run;
    const auto probed = probeValues(arguments, "ready_ns", "start-up", &run);
    StartUp result;
    if (!probed)
        return result;
    const Values& values = *probed;
    // Present when the probe had to build a simulated manager, work the tool would not do in use;
    // otherwise nothing is taken off.
    const double setup = values.contains("setup_ns") ? values.at("setup_ns").front() : 0;
    // The probe's times and spawnedAt must be nanoseconds of the same clock, for they are
    // subtracted across two processes. Spawned at 5,000,000,000, ready at 5,300,000,000 with a
    // set-up of 100,000,000 makes 200 ms.
    result.ms = ms(values.at("ready_ns").front() - double(run.spawnedAt) - setup);
    result.paintedMs = ms(values.at("painted_ns").front() - double(run.spawnedAt) - setup);
    // The probe gives KiB and the fields hold MiB: 51,200 becomes 50.
    result.peakMiB = values.at("peak_rss_kib").front() / 1024;
    result.anonymousMiB = values.at("anonymous_rss_kib").front() / 1024;
    result.fileMiB = values.at("file_rss_kib").front() / 1024;
    // The presence of bus_calls vouches for the other two counters as well. A probe that prints
    // none leaves the three at -1.
    if (values.contains("bus_calls")) {
        result.calls = values.at("bus_calls").front();
        result.trips = values.at("round_trips").front();
        result.services = values.at("services").front();
    }
    return result;
}

// The runs of one kind of start-up, with their medians.
struct StartUps {
    std::vector<StartUp> runs;
    int failed() const {
        // The start-up time decides whether a run failed: startUp sets it in each run that passed,
        // while the bus counters may be missing from a good one.
        return static_cast<int>(std::count_if(runs.begin(), runs.end(), [](const StartUp& run) { return run.ms < 0; }));
    }
    double median(double StartUp::*field) const {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(run.*field);
        // The qualification is needed: inside the struct, plain `median` would name this member
        // function and hide the free one.
        return ::median(values);
    }
};

// The enumeration alone in a process of its own: its time, calls and round trips.
struct Enumeration {
    double ms = -1, calls = -1, trips = -1;
    double tableMiB = -1;  // the records and their texts, however they are kept
};

// Like startUp, but the time is the probe's own measurement of the reading alone, so neither the
// spawn nor the start of the process is in it. A failed probe leaves -1 in each field.
Enumeration enumeration(const std::vector<std::string>& arguments) {
    const auto probed = probeValues(arguments, "enumeration_ns", "enumeration");
    Enumeration result;
    if (!probed)
        return result;
    const Values& values = *probed;
    result.ms = ms(values.at("enumeration_ns").front());
    result.calls = values.at("enumeration_calls").front();
    result.trips = values.at("enumeration_round_trips").front();
    result.tableMiB = values.at("table_bytes").front() / (1024.0 * 1024);
    return result;
}

double medianOf(const std::vector<Enumeration>& runs, double Enumeration::*field) {
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(run.*field);
    return median(values);
}

// The time of a whole process, from spawn to end, as the tool's figures are set against systemctl
// as a user would run it. A failure or a run over the time limit should not pass for a fast one,
// hence the -1 that median drops.
double elapsedMs(const std::vector<std::string>& arguments, int timeoutSeconds = 600) {
    const Finished run = runProcess(arguments, timeoutSeconds);
    return run.ok ? ms(double(run.endedAt - run.spawnedAt)) : -1;
}

// The same sandbox over ssh: behind an sshd on 127.0.0.1, the tool given its destination, with
// runs here interleaved for the ratios.
struct OverSsh {
    // `here` is the tool on the sandbox's own bus, `there` the same tool given the sshd's
    // destination. Both are run anew in each round, apart from the start-ups in AtCount.
    StartUps here, there;
    std::vector<double> handshakes;
    Values reports;
};

// Everything measured at one service count, on a sandbox of its own.
struct AtCount {
    // One row of the tables. It owns its sandbox through `box`, so it can be moved but not copied.
    // The recorded figures do not need the sandbox, which may be taken down before they are
    // printed.
    int count = 0;
    std::unique_ptr<sandbox::Sandbox> box;
    StartUps empty, text, noServices, simulated, systemd;
    std::vector<Enumeration> enumerations, simulatedEnumerations;
    std::vector<double> listUnits, listUnitFiles;
    Values systemdReports, simulatedReports;
    std::vector<double> systemctlShow;
    OverSsh ssh;
};

void measureOverSsh(AtCount& at, const Settings& settings) {
    std::string error;
    const auto sshd = remote::LoopbackSshd::up(at.box->busAddress(), error);
    if (!sshd) {
        std::fprintf(stderr, "no sshd in front of the sandbox: %s\n", error.c_str());
        return;
    }
    const remote::SshClient client(sshd->host());
    const std::string probe = probePath(), host = sshd->destination();
    startUp({probe, "window", "--host", host});  // not kept: the first reads its files from the disk
    for (int run = 0; run < settings.runs; ++run) {
        at.ssh.here.runs.push_back(startUp({probe, "window"}));
        at.ssh.there.runs.push_back(startUp({probe, "window", "--host", host}));
        const Finished connect = runProcess({probe, "connect", "--host", host}, 60);
        const Values connected = parse(connect.output);
        at.ssh.handshakes.push_back(connect.ok && connected.contains("connect_ns")
                                        ? ms(connected.at("connect_ns").front())
                                        : -1);
    }
    const Finished reports = runProcess({probe, "reports", "--host", host}, 1800);
    if (!reports.ok)
        std::fprintf(stderr, "report probe over ssh failed:\n%s\n", reports.output.c_str());
    at.ssh.reports = parse(reports.output);
}

// The 30 minutes for the bus equal the 1800 seconds the callers give the process, so neither limit
// cuts the other short. The two should be changed together.
std::vector<std::string> listUnitFiles(const sandbox::Sandbox& box) {
    // Outside the sandbox's mount namespace systemctl sees no booted systemd and would read the
    // unit folders itself instead of asking the manager; at 10,000 units the manager takes longer
    // than systemctl's 25 s to answer.
    return {"env", "SYSTEMD_BUS_TIMEOUT=30min", "nsenter", "-t", std::to_string(box.managerPid()), "-m",
            "systemctl", "--user", "list-unit-files", "--type=service", "--no-pager"};
}

// Every count's sandbox is up at once, and each round runs every probe at every count, so that
// what the machine does meanwhile falls on all of them alike.
std::vector<AtCount> measureCounts(const Settings& settings) {
    // The order of the phases matters: first the sandboxes, then a round that is thrown away, the
    // interleaved rounds, the reports and ssh, and last the listings that block a manager for
    // minutes. A probe put after those would wait for the manager instead of measuring the tool.
    std::vector<AtCount> counts;
    for (const int count : settings.counts) {
        std::fprintf(stderr, "  %d services: sandbox\n", count);
        AtCount at;
        at.count = count;
        const fs::path units = generateUnits(count);
        at.box = bringUp(units);
        fs::remove_all(units);  // the sandbox has its own copy
        // The sandbox moves into the vector along with its record; `at` is empty afterwards and
        // goes out of scope.
        counts.push_back(std::move(at));
    }
    const std::string probe = probePath();
    // systemctl list-unit-files keeps its manager from answering anybody while it runs, minutes at
    // 10,000 units: where it is that slow, it runs once the rest is measured.
    const auto slowUnitFiles = [](const AtCount& at) { return at.count > 1000; };

    // A round first whose runs are not kept: the first of each reads its files from the disk.
    for (auto& at : counts) {
        use(*at.box);
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {probe, "empty"}, {probe, "text"}, {probe, "window", "--simulated", std::to_string(at.count)},
                 {probe, "window"}})
            startUp(arguments);
    }
    for (int run = 0; run < settings.runs; ++run) {
        std::fprintf(stderr, "  start-up: round %d of %d\n", run + 1, settings.runs);
        for (auto& at : counts) {
            // The round goes from one sandbox to the next, so the environment has to be switched
            // each time; otherwise the probes would measure the manager of the count before.
            use(*at.box);
            at.empty.runs.push_back(startUp({probe, "empty"}));
            at.text.runs.push_back(startUp({probe, "text"}));
            at.noServices.runs.push_back(startUp({probe, "window", "--simulated", "0"}));
            at.simulated.runs.push_back(startUp({probe, "window", "--simulated", std::to_string(at.count)}));
            at.systemd.runs.push_back(startUp({probe, "window"}));
            at.enumerations.push_back(enumeration({probe, "enumeration"}));
            at.simulatedEnumerations.push_back(enumeration({probe, "enumeration", "--simulated", std::to_string(at.count)}));
            at.listUnits.push_back(
                elapsedMs({"systemctl", "--user", "list-units", "--all", "--type=service", "--no-pager"}));
            // At 100 and 1,000 services the listing runs in each round; above 1,000 it is left to
            // the last loop of this function.
            if (!slowUnitFiles(at))
                at.listUnitFiles.push_back(elapsedMs(listUnitFiles(*at.box), 1800));
        }
    }
    for (auto& at : counts) {
        std::fprintf(stderr, "  %d services: reports\n", at.count);
        use(*at.box);
        const Finished systemdReports = runProcess({probe, "reports"}, 1800);
        const Finished simulatedReports = runProcess({probe, "reports", "--simulated", std::to_string(at.count)}, 1800);
        if (!systemdReports.ok || !simulatedReports.ok)
            std::fprintf(stderr, "report probe failed:\n%s%s\n", systemdReports.output.c_str(),
                         simulatedReports.output.c_str());
        at.systemdReports = parse(systemdReports.output);
        at.simulatedReports = parse(simulatedReports.output);
        // systemctl's report on a sample of the same services, loaded and not alike.
        const int samples = std::min(at.count, 50);
        // Spreads the sample over the whole range and alternates between even numbers, which are
        // loaded, and odd ones, which are only installed. At 1,000 services the step is 20: units
        // 0, 21, 40, 61 and so on up to 981.
        for (int i = 0; i < samples; ++i)
            at.systemctlShow.push_back(elapsedMs({"systemctl", "--user", "show", "-p", "ActiveState,Type",
                                                  unitName(i * at.count / samples + i % 2)}));
        std::fprintf(stderr, "  %d services: over ssh\n", at.count);
        measureOverSsh(at, settings);
    }
    for (auto& at : counts) {
        if (!slowUnitFiles(at))
            continue;
        // With --unit-files-runs 0 the list stays empty, and its median is -1.
        for (int run = 0; run < settings.unitFileRuns; ++run) {
            std::fprintf(stderr, "  %d services: systemctl list-unit-files, run %d of %d\n", at.count, run + 1,
                         settings.unitFileRuns);
            at.listUnitFiles.push_back(elapsedMs(listUnitFiles(*at.box), 1800));
        }
        // The figures are recorded, so the sandbox is no longer needed. The later reset in main
        // finds a null pointer here and does nothing.
        at.box.reset();  // down, busy or not
    }
    return counts;
}

// Verdict latencies for a unit that takes a second to stop, and for one whose stop ends between
// two of the stop worker's polls (100 ms apart), the latency the poll costs at its worst.
struct Verdicts {
    Values second, between;
};

Verdicts measureVerdicts(const Settings& settings) {
    if (settings.verdictRepeats <= 0)
        return {};
    const fs::path units = fs::temp_directory_path() / ("varnok-bench-verdict." + std::to_string(getpid()));
    fs::create_directories(units);
    for (const auto& [name, stop] : {std::pair{"stop1s", "1"}, std::pair{"stop1050ms", "1.05"}})
        std::ofstream(units / ("varnok-bench-" + std::string(name) + ".service"))
            << "[Unit]\nDescription=Takes " << stop << " s to stop\n[Service]\nExecStart=/bin/sleep infinity\n"
            << "ExecStop=/bin/sleep " << stop << "\n";
    const auto box = bringUp(units);
    use(*box);
    fs::remove_all(units);
    Verdicts verdicts;
    for (auto& [unit, values] : {std::pair<std::string, Values*>{"varnok-bench-stop1s.service", &verdicts.second},
                                 std::pair<std::string, Values*>{"varnok-bench-stop1050ms.service", &verdicts.between}}) {
        std::fprintf(stderr, "  verdicts, %s: %d repeats\n", unit.c_str(), settings.verdictRepeats);
        const Finished run =
            runProcess({probePath(), "verdicts", unit, std::to_string(settings.verdictRepeats)}, 600);
        if (!run.ok)
            std::fprintf(stderr, "verdict probe failed:\n%s\n", run.output.c_str());
        *values = parse(run.output);
    }
    return verdicts;
}

// The start-ups that do not depend on the count, their runs at every count taken together.
struct Floors {
    StartUps empty, text, none;
};

// Pools the runs, not the medians, of the counts: 3 counts with 11 runs each give medians over 33
// runs, steadier than those of a single count.
Floors floorsOf(const std::vector<AtCount>& counts) {
    Floors floors;
    for (const auto& c : counts) {
        floors.empty.runs.insert(floors.empty.runs.end(), c.empty.runs.begin(), c.empty.runs.end());
        floors.text.runs.insert(floors.text.runs.end(), c.text.runs.begin(), c.text.runs.end());
        floors.none.runs.insert(floors.none.runs.end(), c.noServices.runs.begin(), c.noServices.runs.end());
    }
    return floors;
}

void printTable(const std::vector<AtCount>& counts, const Verdicts& verdicts, const Settings& settings) {
    const Floors floors = floorsOf(counts);
    const double empty = floors.empty.median(&StartUp::ms), none = floors.none.median(&StartUp::ms);
    std::printf("### Start-up (ms, median of %d runs)\n\n", settings.runs);
    std::printf("From the spawn of the process until the window is constructed with its first report printed; "
                "\"no services\" is the tool's own window on a manager with none, \"with a text\" the empty window "
                "with one label, its font loaded as the tool loads it. These floors do not depend on the count: each "
                "is the median of its runs at every count (%d runs).\n\n",
                int(floors.empty.runs.size()));
    std::printf("| services | empty window | with a text | tool, no services | tool, simulated | ÷ empty | tool, systemd "
                "| ÷ empty | ÷ no services | first paint: empty / systemd | systemctl list-units | systemctl "
                "list-unit-files |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& c : counts) {
        const double simulated = c.simulated.median(&StartUp::ms), systemd = c.systemd.median(&StartUp::ms);
        std::printf("| %d (systemd: %.0f) | %.1f | %.1f | %.1f | %.1f | %.2f | %.1f | %.2f | %.2f | %.1f / %.1f | %.1f | "
                    "%.0f%s |\n",
                    c.count, c.systemd.median(&StartUp::services), empty, floors.text.median(&StartUp::ms), none,
                    simulated, simulated / empty, systemd, systemd / empty, systemd / none,
                    floors.empty.median(&StartUp::paintedMs),
                    c.systemd.median(&StartUp::paintedMs), median(c.listUnits), median(c.listUnitFiles),
                    c.listUnitFiles.size() < c.listUnits.size()
                        ? (" (" + std::to_string(c.listUnitFiles.size()) + " runs)").c_str()
                        : "");
    }
    for (const auto& c : counts)
        for (const auto& [what, runs] : {std::pair{"empty window", &c.empty}, std::pair{"with a text", &c.text},
                                         std::pair{"no services", &c.noServices},
                                         std::pair{"simulated", &c.simulated}, std::pair{"systemd", &c.systemd}})
            if (runs->failed())
                std::printf("\n%d of the runs \"%s\" at %d services failed and are left out.\n", runs->failed(), what,
                            c.count);
    std::printf("\nBus calls and round trips (the backend's counters), and the enumeration alone (ServiceTable::read, "
                "as the constructor calls it, first thing in a process of its own; median of %d runs) beside systemctl "
                "list-units as a whole process:\n\n",
                settings.runs);
    std::printf("| services | start-up: calls / round trips | enumeration: calls / round trips | "
                "enumeration, systemd (ms) | systemctl list-units (ms) | ÷ systemctl | enumeration, simulated (ms) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& c : counts) {
        const double enumerated = medianOf(c.enumerations, &Enumeration::ms), listed = median(c.listUnits);
        std::printf("| %d | %.0f / %.0f | %.0f / %.0f | %.2f | %.1f | %.2f | %.2f |\n", c.count,
                    c.systemd.median(&StartUp::calls), c.systemd.median(&StartUp::trips),
                    medianOf(c.enumerations, &Enumeration::calls), medianOf(c.enumerations, &Enumeration::trips),
                    enumerated, listed, enumerated / listed, medianOf(c.simulatedEnumerations, &Enumeration::ms));
    }
    if (counts.size() >= 2) {
        const auto& small = counts[counts.size() - 2];
        const auto& large = counts.back();
        const auto growth = [&](const StartUps AtCount::*tool, double floor) {
            return ((large.*tool).median(&StartUp::ms) - floor) / ((small.*tool).median(&StartUp::ms) - floor);
        };
        std::printf("\nLinearity, the start-up at %d services over the same at %d, each less the fixed cost of a "
                    "process: less the empty window, simulated %.1f×, systemd %.1f×; less the tool with no services, "
                    "simulated %.1f×, systemd %.1f×.\n",
                    large.count, small.count, growth(&AtCount::simulated, empty), growth(&AtCount::systemd, empty),
                    growth(&AtCount::simulated, none), growth(&AtCount::systemd, none));
    }

    std::printf("\n### Report (highlighting a service until its report is printed, median over every service)\n\n");
    std::printf("| services | tool, systemd (ms) | max (ms) | bus calls | round trips: counted + connecting | "
                "systemctl show -p ActiveState,Type (ms) | ÷ systemctl | tool, simulated (ms) | "
                "reports without a state |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& c : counts) {
        const double tool = ms(first(c.systemdReports, "report_median_ns"));
        const double show = median(c.systemctlShow);
        std::printf("| %.0f | %.2f | %.1f | %.0f | %.0f + 2 | %.1f | %.2f | %.3f | %.0f |\n",
                    first(c.systemdReports, "reports"), tool, ms(first(c.systemdReports, "report_max_ns")),
                    first(c.systemdReports, "report_calls"), first(c.systemdReports, "report_round_trips_max"), show,
                    tool / show, ms(first(c.simulatedReports, "report_median_ns")),
                    first(c.systemdReports, "unreported") + first(c.simulatedReports, "unreported"));
    }

    std::printf("\n### Over ssh (the same sandbox behind an sshd on 127.0.0.1, `--host root@127.0.0.1:PORT`; "
                "median of %d runs)\n\n",
                settings.runs);
    std::printf("| services here / there | handshake (ms) | start-up here (ms) | start-up there (ms) | "
                "handshake + 1.5 × here | report here (ms) | report there (ms) | ÷ here | "
                "report there: bus calls / round trips |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& c : counts) {
        const double handshake = median(c.ssh.handshakes), here = c.ssh.here.median(&StartUp::ms);
        const double reportHere = ms(first(c.systemdReports, "report_median_ns"));
        const double reportThere = ms(first(c.ssh.reports, "report_median_ns"));
        std::printf("| %.0f / %.0f | %.0f | %.1f | %.1f | %.1f | %.2f | %.2f | %.2f | %.0f / %.0f |\n",
                    c.ssh.here.median(&StartUp::services), c.ssh.there.median(&StartUp::services), handshake, here,
                    c.ssh.there.median(&StartUp::ms), handshake + 1.5 * here, reportHere, reportThere,
                    reportThere / reportHere, first(c.ssh.reports, "report_calls"),
                    first(c.ssh.reports, "report_round_trips_max"));
    }
    for (const auto& c : counts)
        if (c.ssh.there.failed())
            std::printf("\n%d of the runs over ssh at %d services failed and are left out.\n", c.ssh.there.failed(),
                        c.count);

    std::printf("\n### Verdict latency (ms from the unit reaching the state until the verdict is printed, "
                "%d repeats)\n\n",
                settings.verdictRepeats);
    std::printf("| operation | median | max | whole operation, median | bus calls / round trips |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    const auto row = [](const Values& values, const std::string& key, const char* label, bool counts) {
        const auto get = [&](const std::string& suffix) {
            const auto it = values.find(key + suffix);
            return it == values.end() ? std::vector<double>{} : it->second;
        };
        std::printf("| %s | %.1f | %.1f | %.0f |", label, ms(median(get("_latency_ns"))),
                    ms(maximum(get("_latency_ns"))), ms(median(get("_total_ns"))));
        if (counts)
            std::printf(" %.0f / %.0f |\n", median(get("_bus_calls")), median(get("_round_trips")));
        else
            std::printf(" |\n");
    };
    row(verdicts.second, "stop", "stop, a unit that takes 1 s", true);
    row(verdicts.between, "stop", "stop, a unit that takes 1.05 s", true);
    row(verdicts.second, "systemctl_stop", "systemctl stop, the unit that takes 1 s", false);
    row(verdicts.between, "systemctl_stop", "systemctl stop, the unit that takes 1.05 s", false);
    row(verdicts.second, "pause", "pause", true);
    row(verdicts.second, "continue", "continue", true);
    row(verdicts.second, "start", "start (no target)", true);

    std::printf("\n### Memory (MiB after the first paint, median of %d runs: peak resident set, and in brackets "
                "the process's own data resident then)\n\n",
                settings.runs);
    std::printf("| services | empty window | tool, no services | tool, simulated | tool, systemd | "
                "systemd − empty | systemd − no services |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& c : counts) {
        const auto cell = [](const StartUps& s) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f (%.1f)", s.median(&StartUp::peakMiB), s.median(&StartUp::anonymousMiB));
            return std::string(text);
        };
        const double systemd = c.systemd.median(&StartUp::peakMiB);
        std::printf("| %d | %s | %s | %s | %s | %.1f | %.1f |\n", c.count, cell(c.empty).c_str(),
                    cell(c.noServices).c_str(), cell(c.simulated).c_str(), cell(c.systemd).c_str(),
                    systemd - c.empty.median(&StartUp::peakMiB), systemd - c.noServices.median(&StartUp::peakMiB));
    }
}

// Matches the exact count and gives null when it was not among those measured, which the callers
// have to check. The pointer leads into the vector and holds as long as that is not changed.
const AtCount* atCount(const std::vector<AtCount>& counts, int count) {
    for (const auto& c : counts)
        if (c.count == count)
            return &c;
    return nullptr;
}

// A quotient of two figures, or "not measured" where either is missing.
double ratio(double numerator, double denominator) {
    // The test also keeps a division by zero or by the -1 of a missing figure from making a number
    // that could pass for a met target: -1 / 50 would otherwise lie below any bound.
    return numerator > 0 && denominator > 0 ? numerator / denominator : -1;
}

// The peak resident set at a count over the tool's with no services (MB of 10^6 bytes; the
// tables' MiB are 2^20), and its floor: the records and texts of the table, and the pages of code
// that reading and showing them runs, resident and shared.
struct ResidentGrowth {
    double tool = -1, table = -1, code = -1;
    double floor() const { return table + code; }
};

ResidentGrowth residentGrowth(const AtCount& c) {
    constexpr double mb = 1.048576;
    ResidentGrowth growth;
    const double systemd = c.systemd.median(&StartUp::peakMiB), bare = c.noServices.median(&StartUp::peakMiB);
    if (systemd > 0 && bare > 0)
        growth.tool = std::max(0.0, systemd - bare) * mb;
    growth.table = medianOf(c.enumerations, &Enumeration::tableMiB) * mb;
    growth.code = (c.systemd.median(&StartUp::fileMiB) - c.noServices.median(&StartUp::fileMiB)) * mb;
    return growth;
}

std::vector<Target> targetsOf(const std::vector<AtCount>& counts, const bench::NetworkFigures& network) {
    const Floors floors = floorsOf(counts);
    const double text = floors.text.median(&StartUp::ms), none = floors.none.median(&StartUp::ms);
    const AtCount* thousand = atCount(counts, 1000);
    const AtCount* tenThousand = atCount(counts, 10000);
    const auto startUp = [&](const AtCount* c) { return c ? c->systemd.median(&StartUp::ms) : -1; };
    std::vector<Target> targets;
    targets.push_back({"start-up, tool with no services ÷ the window with one text", ratio(none, text), 1.1, "×"});
    targets.push_back({"start-up on systemd at 1,000 ÷ tool with no services", ratio(startUp(thousand), none), 1.2, "×"});
    targets.push_back({"start-up on systemd at 10,000 ÷ tool with no services", ratio(startUp(tenThousand), none), 3, "×"});
    targets.push_back({"enumeration at 10,000 ÷ `systemctl list-units --all --type=service` (whole process)",
                       tenThousand ? ratio(medianOf(tenThousand->enumerations, &Enumeration::ms), median(tenThousand->listUnits))
                                   : -1,
                       1.0, "×"});
    const ResidentGrowth growth = tenThousand ? residentGrowth(*tenThousand) : ResidentGrowth{};
    targets.push_back({"peak RSS at 10,000 − tool with no services, ÷ its floor",
                       growth.tool >= 0 ? ratio(growth.tool, growth.floor()) : -1, 1.3, "×"});
    targets.push_back({"report at 10,000 ÷ `systemctl show -p ActiveState,Type`",
                       tenThousand ? ratio(ms(first(tenThousand->systemdReports, "report_median_ns")), median(tenThousand->systemctlShow))
                                   : -1,
                       0.2, "×"});
    // Over ssh the installed services come as their files' texts, read here as the local ones are:
    // 9,000 more cost the command there and the reading here, not the manager's loading of each.
    const auto there = [](const AtCount* c) { return c ? c->ssh.there.median(&StartUp::ms) : -1; };
    targets.push_back({"over ssh: start-up there at 10,000 ÷ the same at 1,000", ratio(there(tenThousand), there(thousand)),
                       1.6, "×"});
    for (Target& target : bench::networkTargets(network))
        targets.push_back(std::move(target));
    return targets;
}

// What any program would pay where a target asks for less: a window that shows a text at all, and
// a listing's own records and the code that makes and shows it.
void printFloors(const std::vector<AtCount>& counts) {
    const Floors floors = floorsOf(counts);
    const double empty = floors.empty.median(&StartUp::ms), text = floors.text.median(&StartUp::ms),
                 none = floors.none.median(&StartUp::ms);
    std::printf("\n### Floors\n\n| figure | floor | the tool | |\n|---|---:|---:|---|\n");
    std::printf("| start-up: an empty window with one text, the fonts loaded beside Qt's start-up as the tool "
                "does (%.1f ms) ÷ empty window | %.2f× | %.2f× (no services) | the tool ÷ the floor: %.2f× |\n",
                text, ratio(text, empty), ratio(none, empty), ratio(none, text));
    if (const AtCount* c = atCount(counts, 10000)) {
        const ResidentGrowth growth = residentGrowth(*c);
        std::printf("| peak RSS at 10,000 − tool with no services: the records and texts of the table (%.2f MB) and "
                    "the pages of code that reading and showing them runs, resident and shared (%.2f MB) | %.2f MB | "
                    "%.2f MB | above the floor: %.2f MB |\n",
                    growth.table, growth.code, growth.floor(), growth.tool, growth.tool - growth.floor());
    }
}

// Prints the targets and a last line that counts them; returns how many were missed.
int printTargets(const std::vector<AtCount>& counts, const bench::NetworkFigures& network) {
    std::printf("\n### Targets\n\n| figure | target | this run | |\n|---|---:|---:|---|\n");
    int met = 0, missed = 0;
    for (const Target& target : targetsOf(counts, network)) {
        char figure[32] = "not measured";
        if (target.figure >= 0)
            std::snprintf(figure, sizeof figure, *target.unit ? "%.2f%s" : "%.0f%s", target.figure, target.unit);
        std::printf("| %s | ≤ %g%s | %s | %s |\n", target.what.c_str(), target.bound, target.unit, figure,
                    target.met() ? "met" : "missed");
        ++(target.met() ? met : missed);
    }
    std::printf("\ntargets: %d met, %d missed\n", met, missed);
    return missed;
}

// "1000,100" becomes 100, 1000, the ascending order that printTable needs. std::stoi throws on an
// item that does not begin with a number, such as the empty one in "100,,1000".
std::vector<int> parseCounts(const std::string& text) {
    std::vector<int> counts;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        counts.push_back(std::stoi(item));
    std::sort(counts.begin(), counts.end());
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    const char* const usage = "usage: varnok-bench [--runs R] [--counts 100,1000,10000] [--unit-files-runs K] "
                              "[--verdict-repeats V] [--network-round-trip MS] [--check]";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--check") {
            settings.check = true;
            continue;
        }
        if (i + 1 >= argc)
            die(usage);
        const std::string value = argv[++i];
        if (option == "--runs")
            settings.runs = std::stoi(value);
        else if (option == "--counts")
            settings.counts = parseCounts(value);
        else if (option == "--unit-files-runs")
            settings.unitFileRuns = std::stoi(value);
        else if (option == "--verdict-repeats")
            settings.verdictRepeats = std::stoi(value);
        else if (option == "--network-round-trip")
            settings.networkRoundTripMs = std::stoi(value);
        else
            die("unknown option " + option + "\n" + usage);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<AtCount> counts = measureCounts(settings);
    for (auto& at : counts)
        at.box.reset();
    const Verdicts verdicts = measureVerdicts(settings);
    bench::NetworkFigures network;
    if (settings.networkRoundTripMs > 0)
        network = bench::measureOverNetwork(settings.networkRoundTripMs, settings.runs, settings.networkRepeats);
    printTable(counts, verdicts, settings);
    if (settings.networkRoundTripMs > 0)
        bench::printNetwork(network);
    printFloors(counts);
    const int missed = printTargets(counts, network);
    return settings.check && missed > 0 ? 1 : 0;
}
