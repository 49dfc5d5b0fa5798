// The service list: a list box over the service table, which shows each record's key name
// straight from the table. No item object per service (at 10,000 services such objects cost
// 3 MB and the time to make them); otherwise the list box behaves as Qt's item-based one.
#pragma once

#include "service/service_table.h"

#include <QAbstractListModel>
#include <QListView>

// The key names of the table's records, in its order, read as Latin-1.
class ServiceNames final : public QAbstractListModel {
    Q_OBJECT

public:
    // `services` must outlive the model and not change while it is in use.
    explicit ServiceNames(const ServiceTable& services) : m_services(services) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const ServiceTable& m_services;
};

// A list box with a single selection and a signal for the current row, as QListWidget has. The
// highlight is always the current item: a click below the items or a Ctrl+click, which would
// clear an item view's selection and leave its current item, changes nothing.
class ServiceList final : public QListView {
    Q_OBJECT

public:
    explicit ServiceList(QWidget* parent);

    // The current row, -1 if none.
    int currentRow() const { return currentIndex().row(); }
    // Makes `row` current and selects it alone.
    void setCurrentRow(int row);

signals:
    // After the view has taken the change; -1 when no row is current.
    void currentRowChanged(int row);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
};
