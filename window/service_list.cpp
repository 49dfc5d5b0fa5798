#include "window/service_list.h"

#include <QItemSelectionModel>

int ServiceNames::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_services.count());
}

QVariant ServiceNames::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid) ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return QString::fromLatin1(m_services[static_cast<DWORD>(index.row())].lpServiceName);
}

// What a QListWidgetItem has by default, so that views and accessibility see the same items.
Qt::ItemFlags ServiceNames::flags(const QModelIndex& index) const {
    if (!index.isValid() || !checkIndex(index, CheckIndexOption::ParentIsInvalid))
        return Qt::ItemIsDropEnabled;  // as QListWidget's: drops outside the items
    return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

ServiceList::ServiceList(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);  // one line per name: a long list is laid out without measuring each
}

void ServiceList::setCurrentRow(int row) {
    if (selectionModel())
        selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

QItemSelectionModel::SelectionFlags ServiceList::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    // No item, no change of the highlight; an item, that item alone, however it was reached.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    return command == QItemSelectionModel::NoUpdate ? command : QItemSelectionModel::ClearAndSelect;
}

void ServiceList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    emit currentRowChanged(current.row());
}
