// The scenario table on the simulated manager, with real worker threads and real time. A
// situation is the scripted service its "simulated" entry describes:
//   "start", "stop", "pause", "continue": the operation's pending phase,
//       {"ms": how long (absent: for ever), "then": the state after it (absent: the operation's
//        target), "checkpoint": "rising" (absent) or "constant", "hint": the wait hint in ms}
//   "refuse start": the error code StartService fails with
//   "accepts": the controls it accepts, "stop" and "pause and continue" (absent: both)
//   "dependants running": true, for a stop control that fails with 1051
#include "tests/differential/rows.h"
#include "tests/support/common/eventually.h"
#include "tests/support/sim/simulated_system.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace scenarios;

namespace {

struct Operation {
    const char* key;
    std::optional<sim::Phase> sim::Service::*phase;
    DWORD pending;
    DWORD target;
};
const Operation operations[] = {
    {"start", &sim::Service::onStart, SERVICE_START_PENDING, SERVICE_RUNNING},
    {"stop", &sim::Service::onStop, SERVICE_STOP_PENDING, SERVICE_STOPPED},
    {"pause", &sim::Service::onPause, SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
    {"continue", &sim::Service::onContinue, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING},
};

QString phaseOf(const QJsonObject& how, const Operation& operation, sim::Phase& phase) {
    for (const QString& key : how.keys())
        if (!QStringList{"ms", "then", "checkpoint", "hint"}.contains(key))
            return QString("unknown key \"%1\" in \"%2\"").arg(key, operation.key);
    phase.state = operation.pending;
    phase.then = how.contains("then") ? stateNamed(how.value("then").toString()) : operation.target;
    phase.waitHint = DWORD(how.value("hint").toInt());
    phase.checkpoint = how.value("checkpoint").toString() == "constant" ? sim::Checkpoint::Constant
                                                                        : sim::Checkpoint::Rising;
    if (how.contains("ms"))
        phase.durationMs = std::uint64_t(how.value("ms").toInt());
    return phase.then ? QString() : QString("\"then\" of \"%1\" is no state").arg(operation.key);
}

class Simulated final : public Manager {
public:
    QString prepare(const Situation& situation, const QString& from, QString& error) override {
        const QJsonObject how = situation.on.value("simulated");
        sim::Service service{QString(situation.name).replace(' ', '-').toStdString(),
                             situation.display.toStdString()};
        service.state = stateNamed(from);
        for (const QString& key : how.keys()) {
            const auto operation = std::find_if(std::begin(operations), std::end(operations),
                                                [&](const Operation& o) { return key == o.key; });
            if (operation != std::end(operations)) {
                sim::Phase phase;
                error = phaseOf(how.value(key).toObject(), *operation, phase);
                service.*operation->phase = phase;
            } else if (key == "refuse start") {
                service.refuseStart = DWORD(how.value(key).toInt());
            } else if (key == "accepts") {
                service.accepted = 0;
                for (const QJsonValue& control : how.value(key).toArray())
                    service.accepted |= control.toString() == "stop" ? SERVICE_ACCEPT_STOP : SERVICE_ACCEPT_PAUSE_CONTINUE;
            } else if (key == "dependants running") {
                service.dependentsRunning = how.value(key).toBool();
            } else {
                error = "unknown key \"" + key + "\"";
            }
            if (!error.isEmpty())
                return {};
        }
        name_ = service.name;
        system_ = std::make_unique<sim::SimulatedSystem>(std::vector<sim::Service>{service}, sim::Time::Real);
        return QString::fromStdString(name_);
    }

    QString change(const QString& meanwhile) override {
        sim::SimulatedManager& manager = system_->manager();
        if (meanwhile == "removed") {
            manager.remove(name_);
            return {};
        }
        const Request request = requestFor(meanwhile);
        SERVICE_STATUS status{};
        const win32::Outcome done = request.control ? manager.control(name_, request.control, status)
                                                    : manager.start(name_);
        if (!done)
            return QString("refused with %1").arg(done.error);
        return sim::eventually([&] { return manager.state(name_) == request.reached; }) ? QString()
                                                                                         : "its state did not come";
    }

    QList<Box> boxes() override {
        QList<Box> boxes;
        for (const auto& box : system_->boxes().shown())
            boxes.append({QString::fromStdString(box.caption), QString::fromStdString(box.text)});
        return boxes;
    }

    void finish() override { system_.reset(); }

private:
    std::string name_;
    std::unique_ptr<sim::SimulatedSystem> system_;
};

} // namespace

class ScenariosOnSimulatedTest : public RowsTest {
    Q_OBJECT

public:
    ScenariosOnSimulatedTest() : RowsTest("simulated") {}

protected:
    Manager& manager() override { return manager_; }

private:
    Simulated manager_;
};

QTEST_MAIN(ScenariosOnSimulatedTest)
#include "on_simulated.moc"
