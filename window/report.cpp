// The report on the current service: names, state and type, and the operations that fit now.
#include "window/QServiceTool.h"

#include "service/open_service.h"
#include "service/system_error.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <string>

namespace {

enum class Button { None, Start, Stop, Pause, Continue };

struct StateLine {
    DWORD state;
    const char* text;
    std::array<Button, 2> enabled;  // the operations that fit it, enabled in this order
};

constexpr StateLine stateLines[] = {
    {SERVICE_STOPPED, "  Stopped\n", {Button::Start}},
    {SERVICE_START_PENDING, "  Starting ...\n", {}},
    {SERVICE_STOP_PENDING, "  Stopping ...\n", {}},
    {SERVICE_RUNNING, "  Running\n", {Button::Pause, Button::Stop}},
    {SERVICE_CONTINUE_PENDING, "  Continue pending ...\n", {}},
    {SERVICE_PAUSE_PENDING, "  Pause pending ...\n", {}},
    {SERVICE_PAUSED, "  Paused\n", {Button::Stop, Button::Continue}},
};

struct TypeLine {
    DWORD type;  // without the interactive bit
    const char* text;
};

constexpr TypeLine typeLines[] = {
    {SERVICE_KERNEL_DRIVER, "  Device driver\n"},
    {SERVICE_FILE_SYSTEM_DRIVER, "  File system driver\n"},
    {SERVICE_WIN32_OWN_PROCESS, "  Own process\n"},
    {SERVICE_WIN32_SHARE_PROCESS, "  Shared Process\n"},
};

QString unknownLine(DWORD value) {
    return QString("  Unknown (%1)\n").arg(value);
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

    // An empty list because no manager could be opened at start-up: the service open would only
    // try again, and find the name empty once it reached one.
    if (name.isEmpty() && !m_services.managerOpened()) {
        showSystemError(ERROR_INVALID_HANDLE, "No manager was opened when the tool started. " +
                                                  std::string(ServiceTable::startAgain));
        return;
    }

    // Asked afresh on every run; the handles are closed before any box.
    const ServiceStatusRead read = readServiceStatus(name.constData());
    switch (read.outcome) {
    case Opening::Opened:
        break;
    case Opening::NoSuchService:
        appendText("NO SUCH SERVICE");
        return;
    case Opening::Failed:
        showSystemError(read.error);
        return;
    }
    const SERVICE_STATUS& status = read.status;

    QPushButton* const buttons[] = {nullptr, m_pbStart, m_pbStop, m_pbPause, m_pbContinue};  // by Button
    for (QPushButton* button : {m_pbContinue, m_pbPause, m_pbStart, m_pbStop})
        button->setEnabled(false);

    appendText("Current State:");
    const auto state = std::find_if(std::begin(stateLines), std::end(stateLines),
                                    [&](const StateLine& line) { return line.state == status.dwCurrentState; });
    if (state == std::end(stateLines)) {
        appendText(unknownLine(status.dwCurrentState));
    } else {
        appendText(state->text);
        for (const Button button : state->enabled)
            if (button != Button::None)
                buttons[static_cast<int>(button)]->setEnabled(true);
    }

    appendText("Service Type:");
    DWORD type = status.dwServiceType;
    if (type & SERVICE_INTERACTIVE_PROCESS) {
        appendText("  Service can interact with the desktop;");
        type &= ~SERVICE_INTERACTIVE_PROCESS;
    }
    const auto typeLine = std::find_if(std::begin(typeLines), std::end(typeLines),
                                       [&](const TypeLine& line) { return line.type == type; });
    // An unknown type prints whole, as the manager gave it, the interactive bit included.
    appendText(typeLine == std::end(typeLines) ? unknownLine(status.dwServiceType) : QString(typeLine->text));
}
