// Construction of the window and the one way text reaches the output area.
#include "window/QServiceTool.h"

#include "service/machine.h"

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>

namespace {

// Says which machine's services the window holds when they are not this machine's.
QString windowCaption() {
    const std::string& host = machineAsGiven();
    if (host.empty())
        return "Varnok (Qt-based)";
    // The dash by its code, whatever the compiler takes the source's encoding for.
    const QString machine = QString::fromLocal8Bit(host.data(), qsizetype(host.size()));
    return QStringLiteral("Varnok (Qt-based) \u2014 %1").arg(machine);
}

} // namespace

QServiceTool::QServiceTool(QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(windowCaption());
    setFixedWidth(420);
    setFixedHeight(315);
    // A fixed size alone leaves Windows' sizing border on the frame: the window manager could
    // then still stretch the frame around the unchanged client area, or maximize it.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    // A default font with only the family changed: QFont("Verdana") alone would also set 12 pt,
    // which the fixed layout has no room for.
    QFont font;
    font.setFamily("Verdana");
    QApplication::setFont(font);
    // Qt posts the change to existing widgets; deliver it now, so that this window has the font
    // before its controls are made and they inherit it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);

    m_lbServices = new ServiceList(this);
    m_lbServices->setGeometry(5, 5, 135, 305);
    m_lbServices->setFrameShape(QFrame::Panel);
    m_lbServices->setFrameShadow(QFrame::Plain);
    m_lbServices->setLineWidth(1);
    m_lbServices->show();

    // The list shows the names straight from the table, in the manager's order.
    m_services = ServiceTable::read();
    m_lbServices->setModel(&m_names);

    m_sbTimeout = new QSpinBox(this);
    m_sbTimeout->setRange(1, 60);
    m_sbTimeout->setSingleStep(1);
    m_sbTimeout->setGeometry(145, 5, 85, 20);
    m_sbTimeout->setValue(3);
    m_sbTimeout->show();

    const auto button = [this](const char* caption, int x, int y) {
        auto* created = new QPushButton(caption, this);
        created->setGeometry(x, y, 85, 20);
        created->show();
        return created;
    };
    m_pbStart = button("Start", 235, 5);
    m_pbStop = button("Stop", 325, 5);
    m_pbInfo = button("Update Info", 145, 30);
    m_pbPause = button("Pause", 235, 30);
    m_pbContinue = button("Continue", 325, 30);

    m_mleOutput = new QPlainTextEdit(this);
    m_mleOutput->setObjectName("m_mleOutput");
    m_mleOutput->setGeometry(145, 55, 270, 255);
    m_mleOutput->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_mleOutput->setReadOnly(true);
    m_mleOutput->setFrameShape(QFrame::Panel);
    m_mleOutput->setFrameShadow(QFrame::Plain);
    m_mleOutput->document()->setDocumentMargin(4);
    m_mleOutput->setLineWidth(1);
    m_mleOutput->show();

    m_lbServices->setToolTip("Known Services");
    m_sbTimeout->setToolTip("Timeout in seconds\ne.g. 3 (seconds)");
    m_pbStart->setToolTip("Start Service");
    m_pbStop->setToolTip("Stop Service");
    m_pbInfo->setToolTip("Show Information about Service");
    m_pbPause->setToolTip("Pause Service");
    m_pbContinue->setToolTip("Continue Service");
    m_mleOutput->setToolTip("Output Area");

    connect(m_lbServices, &ServiceList::currentRowChanged, this, qOverload<int>(&QServiceTool::infoService));
    connect(m_pbInfo, &QPushButton::clicked, this, qOverload<>(&QServiceTool::infoService));
    connect(m_pbPause, &QPushButton::clicked, this, &QServiceTool::pauseService);
    connect(m_pbContinue, &QPushButton::clicked, this, &QServiceTool::continueService);
    connect(m_pbStart, &QPushButton::clicked, this, &QServiceTool::startService);
    connect(m_pbStop, &QPushButton::clicked, this, &QServiceTool::stopService);

    // Runs the first report before the window is shown; an empty list emits nothing.
    m_lbServices->setCurrentRow(0);
}

// The last worker has ended or been terminated by the time its slot returned.
QServiceTool::~QServiceTool() {
    if (m_hThread)
        CloseHandle(m_hThread);
}

void QServiceTool::appendText(QString text) {
    m_mleOutput->appendPlainText(text);
}
