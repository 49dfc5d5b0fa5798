// One measurement per process, spawned by varnok-bench, which reads its "key value" lines:
//
//   varnok-bench-probe window [--simulated N | --host HOST]   the tool's start-up, until the first report is printed
//   varnok-bench-probe empty                    an empty window of the same size: the floor
//   varnok-bench-probe text                     the same with one text: the floor of any window with text
//   varnok-bench-probe enumeration [--simulated N]  the enumeration alone, as the window makes it
//   varnok-bench-probe reports [--simulated N | --host HOST]  a report per service
//   varnok-bench-probe connect --host HOST       the connection to HOST's manager alone: the ssh handshake
//   varnok-bench-probe verdicts UNIT REPEATS    how soon each verdict follows the state it reports
//   varnok-bench-probe operations UNIT REPEATS --host HOST  the round trips of each operation, by part
//
// Without --simulated the tool speaks to the system bus (DBUS_SYSTEM_BUS_ADDRESS: a sandbox); with
// --host to HOST's, as `varnok --host HOST` does.
#include "bench/measure.h"
#include "bench/poll_counter.h"
#include "bench/unit_monitor.h"
#include "desktop/font_warm_up.h"
#include "service/machine.h"
#include "service/service_table.h"
#include "tests/support/sim/simulated_manager.h"
#include "winapi/seams.h"
#include "backends/systemd/bus_statistics.h"
#include "window/QServiceTool.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QAbstractItemModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using bench::monotonicNs;
using win32::systemd::busCallCount;
using win32::systemd::busRoundTripCount;

std::atomic<int> boxesShown{0};

void print(const char* key, long long value) {
    std::printf("%s %lld\n", key, value);
}

// The simulated manager with `count` services, half of them running. What building it costs is
// the manager's own work, not the tool's: the driver takes it off.
void installSimulatedManager(int count) {
    const std::int64_t begin = monotonicNs();
    std::vector<sim::Service> services;
    services.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "varnok-bench-%05d.service", i);
        sim::Service service{name, "Generated service " + std::to_string(i)};
        service.state = i % 2 ? SERVICE_STOPPED : SERVICE_RUNNING;
        services.push_back(std::move(service));
    }
    win32::seams::installServiceManager(std::make_shared<sim::SimulatedManager>(std::move(services)));
    print("setup_ns", monotonicNs() - begin);
}

// A box would wait for a user who is not there: count it, so that the driver can tell.
void countBoxes() {
    win32::seams::installMessageBoxHandler([](const win32::seams::MessageBoxCall& call) {
        std::fprintf(stderr, "box: %s: %s\n", call.caption.c_str(), call.text.c_str());
        ++boxesShown;
        return IDOK;
    });
}

// Shows the window and lets Qt paint it once; the memory is read after that paint.
void showAndPaint(QWidget& window) {
    window.show();
    const std::int64_t deadline = monotonicNs() + 2'000'000'000;
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (monotonicNs() > deadline)
            break;
    }
    window.repaint();
    QApplication::processEvents();
    print("painted_ns", monotonicNs());
    print("peak_rss_kib", bench::peakResidentKiB());
    print("anonymous_rss_kib", bench::anonymousResidentKiB());
    print("file_rss_kib", bench::statusKiB("RssFile"));
}

enum class Window { Tool, Empty, Text };

int startUp(int argc, char** argv, Window kind) {
    // As app/main.cpp starts the tool; the empty window is Qt's own start-up alone, the window
    // with a text that and the font configuration loaded beside it, as the tool loads it.
    const auto calls = busCallCount();
    const auto trips = busRoundTripCount();
    std::optional<desktop::FontWarmUp> fonts;
    if (kind == Window::Tool)
        ServiceTable::readAhead();
    if (kind != Window::Empty)
        fonts.emplace();
    QApplication application(argc, argv);
    if (fonts)
        fonts->wait();
    if (kind == Window::Tool) {
        QServiceTool window(nullptr, "QServiceTool");
        print("ready_ns", monotonicNs());
        print("bus_calls", static_cast<long long>(busCallCount() - calls));
        print("round_trips", static_cast<long long>(busRoundTripCount() - trips));
        print("services", window.findChild<QListView*>()->model()->rowCount());
        showAndPaint(window);
    } else {
        QWidget window;
        window.setObjectName("QServiceTool");
        window.setWindowTitle("Varnok (Qt-based)");
        window.setFixedSize(420, 315);
        if (kind == Window::Text) {
            // The tool's font, and one text measured: what any window that shows text pays first.
            QFont font;
            font.setFamily("Verdana");
            QApplication::setFont(font);
            auto* label = new QLabel("Known Services", &window);
            label->setGeometry(5, 5, label->sizeHint().width(), 20);
        }
        print("ready_ns", monotonicNs());
        showAndPaint(window);
    }
    print("boxes", boxesShown);
    return 0;
}

template <class T>
T median(std::vector<T> values) {
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The enumeration alone, as the window's constructor makes it, first thing in a process of its own.
int enumeration() {
    const auto calls = busCallCount();
    const auto trips = busRoundTripCount();
    const std::int64_t begin = monotonicNs();
    const ServiceTable table = ServiceTable::read();
    print("enumeration_ns", monotonicNs() - begin);
    const DWORD listed = table.count();
    // What the records and their texts take at least, however they are kept.
    std::size_t bytes = std::size_t(listed) * sizeof(ENUM_SERVICE_STATUSA);
    for (DWORD i = 0; i < listed; ++i)
        bytes += std::strlen(table[i].lpServiceName) + 1 + std::strlen(table[i].lpDisplayName) + 1;
    print("table_bytes", static_cast<long long>(bytes));
    print("enumeration_calls", static_cast<long long>(busCallCount() - calls));
    print("enumeration_round_trips", static_cast<long long>(busRoundTripCount() - trips));
    print("enumerated", listed);
    print("boxes", boxesShown);
    return 0;
}

int reports(int argc, char** argv) {
    QApplication application(argc, argv);
    QServiceTool window;
    auto* list = window.findChild<QListView*>();
    const int rows = list->model()->rowCount();
    auto* output = window.findChild<QPlainTextEdit*>("m_mleOutput");
    std::vector<std::int64_t> times;
    std::vector<long long> callsPerReport, tripsPerReport;
    int unreported = 0;
    // Every service once; row 0 is current already, so it comes last.
    for (int step = 1; step <= rows; ++step) {
        const int row = step % rows;
        const auto calls = busCallCount();
        const auto trips = busRoundTripCount();
        const std::int64_t begin = monotonicNs();
        list->setCurrentIndex(list->model()->index(row, 0));
        times.push_back(monotonicNs() - begin);
        callsPerReport.push_back(static_cast<long long>(busCallCount() - calls));
        tripsPerReport.push_back(static_cast<long long>(busRoundTripCount() - trips));
        if (!output->toPlainText().contains("Current State:"))
            ++unreported;
    }
    print("reports", static_cast<long long>(times.size()));
    print("report_median_ns", median(times));
    print("report_max_ns", times.empty() ? 0 : *std::max_element(times.begin(), times.end()));
    print("report_calls", median(callsPerReport));
    print("report_round_trips_max",
          tripsPerReport.empty() ? 0 : *std::max_element(tripsPerReport.begin(), tripsPerReport.end()));
    print("unreported", unreported);
    print("boxes", boxesShown);
    return 0;
}

// Runs `arguments` and waits for it; the time at which it had ended, or -1.
std::int64_t runToEnd(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& word : arguments)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const std::int64_t ended = monotonicNs();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ended : -1;
}

// The four operations in the order that brings a stopped unit back to stopped.
struct Operation {
    const char* name;
    void (QServiceTool::*slot)();
    bench::UnitPhase target;
    const char* success;
};
constexpr Operation operationCycle[] = {
    {"start", &QServiceTool::startService, bench::UnitPhase::Running, "Successfully started."},
    {"pause", &QServiceTool::pauseService, bench::UnitPhase::Paused, "Successfully paused."},
    {"continue", &QServiceTool::continueService, bench::UnitPhase::Running, "Successfully continued."},
    {"stop", &QServiceTool::stopService, bench::UnitPhase::Stopped, "Successfully stopped."},
};

// Highlights `unit` in the window and sets a timeout that every operation on it keeps within.
bool highlightForOperations(QServiceTool& window, const std::string& unit) {
    auto* list = window.findChild<QListView*>();
    const auto found =
        list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, QString::fromStdString(unit), 1, Qt::MatchExactly);
    if (found.isEmpty()) {
        std::fprintf(stderr, "%s is not listed\n", unit.c_str());
        return false;
    }
    list->setCurrentIndex(found.front());
    window.findChild<QSpinBox*>()->setValue(10);
    return true;
}

// The operation's verdict and the moment it is appended (a report may replace it right after).
class VerdictWatch {
public:
    explicit VerdictWatch(QServiceTool& window) : output_(window.findChild<QPlainTextEdit*>("m_mleOutput")) {
        QObject::connect(output_, &QPlainTextEdit::textChanged, output_, [this] {
            const QString text = output_->toPlainText();
            if (at < 0 && (text.contains("Successfully") || text.contains("Error"))) {
                at = monotonicNs();
                verdict = text.section('\n', -2, -2);
            }
        });
    }
    void clear() {
        at = -1;
        verdict.clear();
    }
    std::int64_t at = -1;
    QString verdict;

private:
    QPlainTextEdit* output_;
};

// One click of `operation`: how soon its verdict follows the state it reports, its time, bus
// calls and round trips; false when it did not end in that state with its success.
bool measureVerdict(QServiceTool& window, VerdictWatch& watch, bench::UnitMonitor& monitor,
                    const Operation& operation) {
    watch.clear();
    const auto calls = busCallCount();
    const auto trips = busRoundTripCount();
    const std::int64_t clicked = monotonicNs();
    (window.*operation.slot)();
    const std::int64_t done = monotonicNs();
    const std::int64_t reached = monitor.reached(operation.target, clicked);
    if (watch.at < 0 || reached < 0 || watch.verdict != operation.success) {
        std::fprintf(stderr, "%s: verdict \"%s\", state %s\n", operation.name, qPrintable(watch.verdict),
                     reached < 0 ? "not reached" : "reached");
        return false;
    }
    std::printf("%s_latency_ns %lld\n", operation.name, static_cast<long long>(watch.at - reached));
    std::printf("%s_total_ns %lld\n", operation.name, static_cast<long long>(done - clicked));
    std::printf("%s_bus_calls %lld\n", operation.name, static_cast<long long>(busCallCount() - calls));
    std::printf("%s_round_trips %lld\n", operation.name, static_cast<long long>(busRoundTripCount() - trips));
    return true;
}

// systemctl's own stop of `unit`, from the same state as the tool's (so started first): its
// latency and its time; false when either failed, or there is no user manager to ask.
bool measureSystemctlStop(bench::UnitMonitor& monitor, const std::string& unit) {
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (!runtimeDir || !*runtimeDir || runToEnd({"systemctl", "--user", "start", unit}) < 0)
        return false;
    const std::int64_t asked = monotonicNs();
    const std::int64_t ended = runToEnd({"systemctl", "--user", "stop", unit});
    const std::int64_t reached = monitor.reached(bench::UnitPhase::Stopped, asked);
    if (ended < 0 || reached < 0)
        return false;
    print("systemctl_stop_latency_ns", ended - reached);
    print("systemctl_stop_total_ns", ended - asked);
    return true;
}

int verdicts(int argc, char** argv, const std::string& unit, int repeats) {
    QApplication application(argc, argv);
    std::string error;
    bench::UnitMonitor monitor(unit, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    QServiceTool window;
    if (!highlightForOperations(window, unit))
        return 1;
    VerdictWatch watch(window);
    int failures = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        for (const Operation& operation : operationCycle)
            failures += measureVerdict(window, watch, monitor, operation) ? 0 : 1;
        failures += measureSystemctlStop(monitor, unit) ? 0 : 1;
    }
    print("failures", failures);
    print("boxes", boxesShown);
    return failures == 0 ? 0 : 1;
}

// Each operation on `unit` in turn, as a click runs it: its time, and its round trips in three
// parts: the opens (the worker's and the closing report's), the worker's status polls, and the
// rest, which is the operation itself.
int operations(int argc, char** argv, const std::string& unit, int repeats) {
    bench::PollCount& count = bench::countPolls();
    QApplication application(argc, argv);
    QServiceTool window;
    if (!highlightForOperations(window, unit))
        return 1;
    VerdictWatch watch(window);
    int failures = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        for (const Operation& operation : operationCycle) {
            watch.clear();
            const auto calls = busCallCount();
            const auto trips = busRoundTripCount();
            const auto polls = count.roundTrips.load(), queries = count.queries.load();
            const auto opens = count.openRoundTrips.load();
            const std::int64_t clicked = monotonicNs();
            (window.*operation.slot)();
            const std::int64_t done = monotonicNs();
            if (watch.verdict != operation.success) {
                std::fprintf(stderr, "%s: verdict \"%s\"\n", operation.name, qPrintable(watch.verdict));
                ++failures;
                continue;
            }
            const auto value = [&](const char* key, long long figure) {
                std::printf("%s_%s %lld\n", operation.name, key, figure);
            };
            value("total_ns", done - clicked);
            value("bus_calls", static_cast<long long>(busCallCount() - calls));
            value("round_trips", static_cast<long long>(busRoundTripCount() - trips));
            value("open_round_trips", static_cast<long long>(count.openRoundTrips - opens));
            value("polls", static_cast<long long>(count.queries - queries));
            value("poll_round_trips", static_cast<long long>(count.roundTrips - polls));
        }
    }
    print("failures", failures);
    print("boxes", boxesShown);
    return failures == 0 ? 0 : 1;
}

// The connection alone, from the spawn of ssh until its bus has answered Hello.
int connect() {
    const std::int64_t begin = monotonicNs();
    SC_HANDLE manager = OpenSCManagerA(machineNameForManager(), nullptr, SC_MANAGER_ALL_ACCESS);
    print("connect_ns", monotonicNs() - begin);
    if (!manager)
        return 1;
    CloseServiceHandle(manager);
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: varnok-bench-probe window|empty|text|enumeration|reports [--simulated N | --host HOST] | "
                         "connect --host HOST | verdicts UNIT REPEATS | operations UNIT REPEATS --host HOST\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The mode and its words, and the options wherever they stand.
    std::vector<std::string> words;
    int simulated = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulated") == 0 && i + 1 < argc)
            simulated = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc)
            setMachine(argv[++i]);
        else
            words.emplace_back(argv[i]);
    }
    if (words.empty())
        return usage();
    const std::string& mode = words.front();
    if (simulated >= 0)
        installSimulatedManager(simulated);
    countBoxes();
    int qtArgc = 1;  // Qt sees none of the probe's own arguments
    if (mode == "window")
        return startUp(qtArgc, argv, Window::Tool);
    if (mode == "empty")
        return startUp(qtArgc, argv, Window::Empty);
    if (mode == "text")
        return startUp(qtArgc, argv, Window::Text);
    if (mode == "enumeration")
        return enumeration();
    if (mode == "reports")
        return reports(qtArgc, argv);
    if (mode == "connect" && machineNameForManager())
        return connect();
    if (mode == "verdicts" && words.size() == 3)
        return verdicts(qtArgc, argv, words[1], std::atoi(words[2].c_str()));
    if (mode == "operations" && words.size() == 3)
        return operations(qtArgc, argv, words[1], std::atoi(words[2].c_str()));
    return usage();
}
