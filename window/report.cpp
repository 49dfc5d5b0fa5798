// The report on the current service: names, state and type, and the operations that fit now.
#include "window/QServiceTool.h"

#include "service/machine.h"
#include "service/service_handle.h"
#include "service/system_error.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

enum class StatusRead { Read, NoSuchService, Failed };

// Asks the manager for the service's status afresh. Every handle is closed before this returns,
// so none stays open behind a message box. `error` is set when the read failed.
StatusRead readStatus(const char* name, SERVICE_STATUS& status, DWORD& error) {
    // A manager that cannot be opened shows up as a failed service open, with that call's code.
    const ServiceHandle manager(OpenSCManagerA(machineName(), nullptr, SC_MANAGER_ALL_ACCESS));
    const ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service.get()) {
        error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? StatusRead::NoSuchService : StatusRead::Failed;
    }
    if (!QueryServiceStatus(service.get(), &status)) {
        error = GetLastError();
        return StatusRead::Failed;
    }
    return StatusRead::Read;
}

} // namespace

void QServiceTool::infoService(int) {
    infoService();
}

void QServiceTool::infoService() {
    // The current entry's text; none when no entry is current.
    const QByteArray name = m_lbServices->currentIndex().data().toString().toLatin1();

    m_mleOutput->clear();
    appendText(QString("Information about \"%1\":\n").arg(QString::fromLatin1(name)));
    if (const ENUM_SERVICE_STATUSA* record = m_services.find({name.constData(), std::size_t(name.size())}))
        appendText(QString("Description:\n  %1\n").arg(QString::fromLatin1(record->lpDisplayName)));

    SERVICE_STATUS status{};
    DWORD error = ERROR_SUCCESS;
    switch (readStatus(name.constData(), status, error)) {
    case StatusRead::Read:
        break;
    case StatusRead::NoSuchService:
        appendText("NO SUCH SERVICE");
        return;
    case StatusRead::Failed:
        showSystemError(error);
        return;
    }

    m_pbContinue->setEnabled(false);
    m_pbPause->setEnabled(false);
    m_pbStart->setEnabled(false);
    m_pbStop->setEnabled(false);

    appendText("Current State:");
    switch (status.dwCurrentState) {
    case SERVICE_STOPPED:
        appendText("  Stopped\n");
        m_pbStart->setEnabled(true);
        break;
    case SERVICE_START_PENDING:
        appendText("  Starting ...\n");
        break;
    case SERVICE_STOP_PENDING:
        appendText("  Stopping ...\n");
        break;
    case SERVICE_RUNNING:
        appendText("  Running\n");
        m_pbPause->setEnabled(true);
        m_pbStop->setEnabled(true);
        break;
    case SERVICE_CONTINUE_PENDING:
        appendText("  Continue pending ...\n");
        break;
    case SERVICE_PAUSE_PENDING:
        appendText("  Pause pending ...\n");
        break;
    case SERVICE_PAUSED:
        appendText("  Paused\n");
        m_pbStop->setEnabled(true);
        m_pbContinue->setEnabled(true);
        break;
    default:
        appendText(QString("  Unknown (%1)\n").arg(status.dwCurrentState));
        break;
    }

    appendText("Service Type:");
    DWORD type = status.dwServiceType;
    if (type & SERVICE_INTERACTIVE_PROCESS) {
        appendText("  Service can interact with the desktop;");
        type &= ~SERVICE_INTERACTIVE_PROCESS;
    }
    switch (type) {
    case SERVICE_KERNEL_DRIVER:
        appendText("  Device driver\n");
        break;
    case SERVICE_FILE_SYSTEM_DRIVER:
        appendText("  File system driver\n");
        break;
    case SERVICE_WIN32_OWN_PROCESS:
        appendText("  Own process\n");
        break;
    case SERVICE_WIN32_SHARE_PROCESS:
        appendText("  Shared Process\n");
        break;
    default:
        // The whole type as the manager gave it, the interactive bit included.
        appendText(QString("  Unknown (%1)\n").arg(status.dwServiceType));
        break;
    }
}
