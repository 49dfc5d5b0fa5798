// The window's controls as a user sees them, found by kind, caption and object name.
#pragma once

#include "window/QServiceTool.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

struct WindowControls {
    explicit WindowControls(QServiceTool& tool)
        : list(tool.findChild<QListView*>()),
          timeout(tool.findChild<QSpinBox*>()),
          start(button(tool, "Start")),
          stop(button(tool, "Stop")),
          info(button(tool, "Update Info")),
          pause(button(tool, "Pause")),
          resume(button(tool, "Continue")),
          output(tool.findChild<QPlainTextEdit*>("m_mleOutput")) {}

    QString text() const { return output->toPlainText(); }
    QStringList lines() const { return text().split('\n'); }
    // The service list through the item view that every list box is.
    int count() const { return list->model()->rowCount(); }
    QString name(int row) const { return list->model()->index(row, 0).data().toString(); }
    QStringList names() const {
        QStringList all;
        for (int i = 0; i < count(); ++i)
            all.append(name(i));
        return all;
    }
    int currentRow() const { return list->currentIndex().row(); }
    bool isSelected(int row) const { return list->selectionModel()->isSelected(list->model()->index(row, 0)); }
    // Highlights `row` as a click on it does.
    void highlight(int row) const { list->setCurrentIndex(list->model()->index(row, 0)); }
    // The captions of the enabled operation buttons, in the order Start, Stop, Pause, Continue.
    QStringList enabledOperations() const {
        QStringList enabled;
        for (const QPushButton* b : {start, stop, pause, resume})
            if (b->isEnabled())
                enabled.append(b->text());
        return enabled;
    }

    QListView* list;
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
