// The window's controls as a user sees them, found by kind, caption and object name.
#pragma once

#include "window/QServiceTool.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

struct WindowControls {
    explicit WindowControls(QServiceTool& tool)
        : list(tool.findChild<QListWidget*>()),
          timeout(tool.findChild<QSpinBox*>()),
          start(button(tool, "Start")),
          stop(button(tool, "Stop")),
          info(button(tool, "Update Info")),
          pause(button(tool, "Pause")),
          resume(button(tool, "Continue")),
          output(tool.findChild<QPlainTextEdit*>("m_mleOutput")) {}

    QString text() const { return output->toPlainText(); }
    QStringList lines() const { return text().split('\n'); }
    QStringList names() const {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all.append(list->item(i)->text());
        return all;
    }
    // The captions of the enabled operation buttons, in the order Start, Stop, Pause, Continue.
    QStringList enabledOperations() const {
        QStringList enabled;
        for (const QPushButton* b : {start, stop, pause, resume})
            if (b->isEnabled())
                enabled.append(b->text());
        return enabled;
    }

    QListWidget* list;
    QSpinBox* timeout;
    QPushButton* start;
    QPushButton* stop;
    QPushButton* info;
    QPushButton* pause;
    QPushButton* resume;
    QPlainTextEdit* output;

private:
    static QPushButton* button(QServiceTool& tool, const QString& caption) {
        for (QPushButton* b : tool.findChildren<QPushButton*>())
            if (b->text() == caption)
                return b;
        return nullptr;
    }
};
