// The tool's one window: the service list, the timeout box, five buttons and the output area.
#pragma once

#include "service/service_table.h"
#include "winapi/winapi.h"
#include "window/service_list.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class QServiceTool : public QWidget {
    Q_OBJECT

public:
    explicit QServiceTool(QWidget* parent = nullptr, const char* name = nullptr);
    ~QServiceTool() override;

public slots:
    void startService();
    void stopService();
    void pauseService();
    void continueService();
    void infoService(int);
    void infoService();
    void appendText(QString text);

private:
    struct Operation;  // one operation's first line, worker and verdicts (runner.cpp)

    void runOperation(const Operation& operation);
    const char* currentServiceName() const;
    void appendAndPaint(const QString& text);

    ServiceList* m_lbServices;
    QSpinBox* m_sbTimeout;
    QPushButton* m_pbStart;
    QPushButton* m_pbStop;
    QPushButton* m_pbInfo;
    QPushButton* m_pbPause;
    QPushButton* m_pbContinue;
    QPlainTextEdit* m_mleOutput;
    HANDLE m_hThread = nullptr;  // the most recent worker
    ServiceTable m_services;  // read once by the constructor, never changed
    // The list's model. Members go in reverse order: it goes before the table it reads, and the
    // list, destroyed later with the other controls, is left with no model.
    ServiceNames m_names{m_services};
};
