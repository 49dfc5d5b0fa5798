// The scenario table on a real systemd in a sandbox, one for the whole table, as root; the test
// asks systemd itself, past the tool, for the states a row starts from. A situation is a unit of
// units/, as its "systemd" entry names it:
//   "unit": the service the row clicks on
//   "with": units started before it and left running, as its dependants
#include "tests/differential/rows.h"
#include "tests/support/common/eventually.h"
#include "tests/fixtures/systemd/direct.h"
#include "tests/fixtures/systemd_window/window_on_systemd.h"

#include <QJsonArray>
#include <QTest>

#include <filesystem>

#include <csignal>

using namespace scenarios;
using namespace systemd_window;

namespace {

namespace fs = std::filesystem;

// Whether systemd's own state of `unit` is `state` in the tool's terms.
bool reads(const std::string& unit, DWORD state) {
    const std::string active = direct::activeState(unit);
    switch (state) {
    case SERVICE_STOPPED: return active == "inactive" || active == "failed";
    case SERVICE_STOP_PENDING: return active == "deactivating";
    case SERVICE_RUNNING: return active == "active" && direct::freezerState(unit) == "running";
    case SERVICE_PAUSED: return active == "active" && direct::freezerState(unit) == "frozen";
    default: return false;
    }
}

// Asks systemd for a request's job or freezer call, and waits until it reads `reached`.
bool bring(const std::string& unit, DWORD control, DWORD reached) {
    const bool sent = control == SERVICE_CONTROL_STOP       ? direct::stop(unit)
                      : control == SERVICE_CONTROL_PAUSE    ? direct::freeze(unit)
                      : control == SERVICE_CONTROL_CONTINUE ? direct::thaw(unit)
                                                            : direct::start(unit);
    return sent && sim::eventually([&] { return reads(unit, reached); }, std::chrono::seconds(10));
}

// Stops `unit`; one that refuses a stop by hand is ended by its main process's PID.
void stop(const std::string& unit) {
    if (reads(unit, SERVICE_STOPPED))
        return;
    if (!direct::stop(unit))
        if (const auto pid = direct::mainPid(unit))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (!sim::eventually([&] { return reads(unit, SERVICE_STOPPED); }, std::chrono::seconds(15)))
        qWarning("%s did not stop", unit.c_str());
}

class Systemd final : public Manager {
public:
    explicit Systemd(WindowSandbox& sandbox) : sandbox_(sandbox) {}

    QString prepare(const Situation& situation, const QString& from, QString& error) override {
        const QJsonObject how = situation.on.value("systemd");
        for (const QString& key : how.keys())
            if (key != "unit" && key != "with")
                error = "unknown key \"" + key + "\"";
        unit_ = how.value("unit").toString().toStdString();
        with_.clear();
        for (const QJsonValue& unit : how.value("with").toArray())
            with_.push_back(unit.toString().toStdString());
        boxesBefore_ = sandbox_.boxes().shown().size();
        if (!error.isEmpty())
            return {};
        for (const std::string& unit : with_)
            if (!bring(unit, 0, SERVICE_RUNNING))
                error = QString::fromStdString(unit + " did not start");
        const DWORD state = stateNamed(from);
        if (state != SERVICE_STOPPED && !bring(unit_, 0, SERVICE_RUNNING))
            error = QString::fromStdString(unit_ + " did not start");
        if (state == SERVICE_PAUSED && !bring(unit_, SERVICE_CONTROL_PAUSE, SERVICE_PAUSED))
            error = QString::fromStdString(unit_ + " was not frozen");
        return error.isEmpty() ? QString::fromStdString(unit_) : QString();
    }

    QString change(const QString& meanwhile) override {
        if (meanwhile == "removed") {
            // systemd, which unloads a stopped unit at once, finds it no more.
            std::error_code failed;
            fs::remove(installed(), failed);
            removed_ = !failed;
            return failed ? QString::fromStdString(failed.message()) : QString();
        }
        const Request request = requestFor(meanwhile);
        return bring(unit_, request.control, request.reached) ? QString() : "systemd did not get there";
    }

    QList<Box> boxes() override {
        QList<Box> boxes;
        const auto shown = sandbox_.boxes().shown();
        for (std::size_t i = boxesBefore_; i < shown.size(); ++i)
            boxes.append({QString::fromStdString(shown[i].caption), QString::fromStdString(shown[i].text)});
        return boxes;
    }

    void finish() override {
        std::error_code failed;
        if (removed_ && !fs::copy_file(fs::path(VARNOK_SCENARIO_UNITS_DIR) / unit_, installed(), failed))
            qWarning("%s could not be put back: %s", unit_.c_str(), failed.message().c_str());
        removed_ = false;
        for (const std::string& unit : with_)
            stop(unit);
        if (!unit_.empty())
            stop(unit_);
    }

private:
    fs::path installed() const { return fs::path(sandbox_.sandbox().state()) / "units" / unit_; }

    WindowSandbox& sandbox_;
    std::string unit_;
    std::vector<std::string> with_;
    std::size_t boxesBefore_ = 0;
    bool removed_ = false;
};

} // namespace

class ScenariosOnSystemdTest : public RowsTest {
    Q_OBJECT

    std::unique_ptr<WindowSandbox> sandbox_;
    std::unique_ptr<Systemd> manager_;

public:
    ScenariosOnSystemdTest() : RowsTest("systemd") {}

protected:
    Manager& manager() override { return *manager_; }

private slots:
    void initTestCase() {
        sandbox::Options options;
        options.units = {VARNOK_SCENARIO_UNITS_DIR};
        sandbox_ = std::make_unique<WindowSandbox>(options);
        if (sandbox_->unsupported())
            QSKIP(qPrintable(sandbox_->error()));
        QVERIFY2(sandbox_->up(), qPrintable(sandbox_->error()));
        manager_ = std::make_unique<Systemd>(*sandbox_);
    }
    void cleanupTestCase() {
        manager_.reset();
        sandbox_.reset();
    }
};

QTEST_MAIN(ScenariosOnSystemdTest)
#include "on_systemd.moc"
