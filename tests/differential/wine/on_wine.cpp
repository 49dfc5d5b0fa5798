// The scenario table on Wine's Service Control Manager, through the window built for Windows. A
// situation is a service of the test service's, as its "wine" entry describes it:
//   "mode": the test service's mode (test_service_modes.h)
//   "start type": "disabled", for a service that may not be started
//   "binary": "missing", for a service whose program does not exist
#include "tests/differential/rows.h"
#include "tests/wine/window/window_on_wine.h"

#include <QTest>

#include <memory>

using namespace scenarios;

namespace {

// A service whose program is not there: nothing of the test service's runs for it.
class WithoutProgram {
public:
    WithoutProgram(const std::string& name, const std::string& displayName)
        : manager_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)),
          service_(CreateServiceA(manager_, name.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                  (programFolder() + "\\varnok_no_such_program.exe").c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr)),
          error_(service_ ? 0 : GetLastError()) {}
    ~WithoutProgram() {
        if (service_) {
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        CloseServiceHandle(manager_);
    }
    WithoutProgram(const WithoutProgram&) = delete;
    WithoutProgram& operator=(const WithoutProgram&) = delete;

    DWORD error() const { return error_; }

private:
    SC_HANDLE manager_;
    SC_HANDLE service_;
    DWORD error_;
};

QString creationFailed(DWORD error) {
    QString why = "CreateService failed with " + QString::number(error);
    if (error == ERROR_DUPLICATE_SERVICE_NAME)
        why += ": an earlier row's service with this display name is still there, as a worker that the window "
               "terminated never closed its handle on it; the row must come before that one";
    return why;
}

class Wine final : public Manager {
public:
    QString prepare(const Situation& situation, const QString& from, QString& error) override {
        const QJsonObject how = situation.on.value("wine");
        for (const QString& key : how.keys())
            if (key != "mode" && key != "start type" && key != "binary")
                error = "unknown key \"" + key + "\"";
        if (!error.isEmpty())
            return {};
        // A name of its own for each row: a deleted service may linger in the manager for a while.
        const std::string suffix = "Scenario" + std::to_string(++rows_);
        const std::string display = situation.display.toStdString();
        boxes_ = std::make_unique<BoxAnswerer>(BoxAnswerer::Answer::AtOnce);
        if (how.value("binary").toString() == "missing") {
            name_ = "VarnokTest_" + suffix;
            withoutProgram_ = std::make_unique<WithoutProgram>(name_, display);
            if (withoutProgram_->error())
                error = creationFailed(withoutProgram_->error());
        } else {
            const DWORD startType =
                how.value("start type").toString() == "disabled" ? SERVICE_DISABLED : SERVICE_DEMAND_START;
            service_ = std::make_unique<TestService>(suffix, qPrintable(how.value("mode").toString()),
                                                     displayed(display, startType));
            name_ = service_->name();
            if (!service_->created())
                error = creationFailed(service_->creationError());
        }
        const DWORD state = stateNamed(from);
        if (error.isEmpty() && state != SERVICE_STOPPED &&
            !(service_ && service_->startAndWaitFor(SERVICE_RUNNING) &&
              (state == SERVICE_RUNNING || change("paused").isEmpty())))
            error = "it did not reach the state " + from;
        return error.isEmpty() ? QString::fromStdString(name_) : QString();
    }

    QString change(const QString& meanwhile) override {
        if (meanwhile == "removed") {
            // Deleted, and gone once it has stopped and every handle on it is closed.
            service_.reset();
            withoutProgram_.reset();
            return gone() ? QString() : "it is still there after DeleteService";
        }
        if (!service_)
            return "a service without its program can only be removed";
        const Request request = requestFor(meanwhile);
        if (request.control && service_->control(request.control) != 0)
            return "the manager refused the control";
        const bool reached = request.control ? service_->waitFor(request.reached)
                                             : service_->startAndWaitFor(request.reached);
        return reached ? QString() : "its state did not come";
    }

    QList<Box> boxes() override {
        QList<Box> boxes;
        for (const SeenBox& box : boxes_->boxes())
            boxes.append({QString::fromStdString(box.caption), QString::fromStdString(box.text)});
        return boxes;
    }

    void finish() override {
        service_.reset();
        withoutProgram_.reset();
        boxes_.reset();
    }

private:
    bool gone() const {
        const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        const SC_HANDLE service = OpenServiceA(manager, name_.c_str(), SERVICE_QUERY_STATUS);
        const bool gone = !service && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        if (service)
            CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return gone;
    }

    int rows_ = 0;
    std::string name_;
    std::unique_ptr<TestService> service_;
    std::unique_ptr<WithoutProgram> withoutProgram_;
    std::unique_ptr<BoxAnswerer> boxes_;
};

} // namespace

class ScenariosOnWineTest : public RowsTest {
    Q_OBJECT

public:
    ScenariosOnWineTest() : RowsTest("wine") {}

protected:
    Manager& manager() override { return manager_; }

private:
    Wine manager_;
};

QTEST_MAIN(ScenariosOnWineTest)
#include "on_wine.moc"
