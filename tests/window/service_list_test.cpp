// The service list against Qt's item-based list box holding the same names: what a user, the
// keyboard and accessibility tools see of them must not tell the two apart.
#include "tests/support/sim/simulated_system.h"
#include "window/service_list.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

std::vector<sim::Service> services(const QStringList& names) {
    std::vector<sim::Service> all;
    for (const QString& name : names)
        all.push_back({name.toLatin1().toStdString(), "A service"});
    return all;
}

// Types `text` as a keyboard does, one key press per character (any Latin-1 character).
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// The names as both lists hold them: several that type-ahead must tell apart, and Latin-1.
const QStringList names = {"beta", "alpha", "Bravo", "be-quick", QString::fromLatin1("\xe9t\xe9"), "zulu",
                           QString::fromLatin1("\xc9" "cole"), "alpine"};

struct Lists {
    sim::SimulatedSystem system{services(names)};
    ServiceTable table = ServiceTable::read();
    ServiceNames model{table};
    // Each in a window of its own, so that neither takes the other's focus.
    QWidget ourWindow, qtWindow;
    ServiceList* ours = new ServiceList(&ourWindow);
    QListWidget* qts = new QListWidget(&qtWindow);

    Lists() {
        ours->setModel(&model);
        qts->addItems(names);
        for (QListView* list : {static_cast<QListView*>(ours), static_cast<QListView*>(qts)}) {
            list->setGeometry(5, 5, 135, 305);
            list->setUniformItemSizes(true);
        }
    }
};

// What a list showed of the current row while a user acted on it.
struct Seen {
    QList<int> signalled;  // currentRowChanged, in order
    int current = -1;
    QList<int> selected;
    bool operator==(const Seen&) const = default;
};

char* toString(const Seen& seen) {
    QStringList rows;
    for (const int row : seen.signalled)
        rows << QString::number(row);
    return qstrdup(qPrintable(QString("signalled [%1], current %2, %3 selected")
                                  .arg(rows.join(", "))
                                  .arg(seen.current)
                                  .arg(seen.selected.size())));
}

// Shows the list's window, makes `start` current, then types `typed` or presses `key`.
Seen act(QListView* list, int start, const QString& typed, int key) {
    Seen seen;
    QWidget* window = list->window();
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return seen;
    QSignalSpy rows(list, SIGNAL(currentRowChanged(int)));
    if (auto* ours = qobject_cast<ServiceList*>(list))
        ours->setCurrentRow(start);
    else
        qobject_cast<QListWidget*>(list)->setCurrentRow(start);
    if (!typed.isEmpty())
        type(list, typed);
    else
        QTest::keyClick(list, Qt::Key(key));
    for (const auto& arguments : rows)
        seen.signalled << arguments.at(0).toInt();
    seen.current = list->currentIndex().row();
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        seen.selected << index.row();
    window->hide();
    return seen;
}
} // namespace

class ServiceListTest : public QObject {
    Q_OBJECT

private slots:
    void holdsTheTableInItsOrder() {
        Lists lists;
        QCOMPARE(lists.table.count(), DWORD(names.size()));
        QCOMPARE(lists.model.rowCount(), int(names.size()));
        for (int row = 0; row < lists.model.rowCount(); ++row) {
            const QString shown = lists.model.index(row, 0).data().toString();
            QCOMPARE(shown, names[row]);
            QCOMPARE(shown.toLatin1(), QByteArray(lists.table[DWORD(row)].lpServiceName));
        }
        QCOMPARE(lists.model.rowCount(lists.model.index(0, 0)), 0);  // a list: no row has children
    }

    void itemsLookTheSame() {
        Lists lists;
        const QAbstractItemModel& theirs = *lists.qts->model();
        QCOMPARE(lists.ours->selectionMode(), lists.qts->selectionMode());
        QCOMPARE(lists.ours->selectionBehavior(), lists.qts->selectionBehavior());
        QCOMPARE(lists.ours->editTriggers(), lists.qts->editTriggers());
        QCOMPARE(lists.ours->dragEnabled(), lists.qts->dragEnabled());
        QCOMPARE(lists.ours->viewMode(), lists.qts->viewMode());
        QCOMPARE(lists.model.flags({}), theirs.flags({}));
        const int roles[] = {Qt::DisplayRole,    Qt::EditRole,          Qt::ToolTipRole,  Qt::StatusTipRole,
                             Qt::WhatsThisRole,  Qt::DecorationRole,    Qt::CheckStateRole, Qt::FontRole,
                             Qt::ForegroundRole, Qt::AccessibleTextRole, Qt::TextAlignmentRole};
        for (int row = 0; row < int(names.size()); ++row) {
            const QModelIndex mine = lists.model.index(row, 0), qt = theirs.index(row, 0);
            QCOMPARE(lists.model.flags(mine), theirs.flags(qt));
            for (const int role : roles)
                QVERIFY2(lists.model.data(mine, role) == theirs.data(qt, role),
                         qPrintable(QString("row %1, role %2").arg(row).arg(role)));
            QCOMPARE(lists.ours->visualRect(mine), lists.qts->visualRect(qt));
        }
    }

    // Each step acts on both lists alike; the current rows, the signals and what is selected
    // must stay the same.
    void keyboardAndTypeAheadMoveTheSameWay_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::newRow("type-ahead from the top") << 0 << "al" << 0;
        QTest::newRow("type-ahead, case ignored") << 1 << "BR" << 0;
        QTest::newRow("type-ahead wraps round") << 5 << "be" << 0;
        QTest::newRow("type-ahead, Latin-1") << 0 << QString::fromLatin1("\xe9") << 0;
        QTest::newRow("type-ahead, no match") << 2 << "q" << 0;
        QTest::newRow("down") << 0 << "" << int(Qt::Key_Down);
        QTest::newRow("up at the top") << 0 << "" << int(Qt::Key_Up);
        QTest::newRow("end") << 1 << "" << int(Qt::Key_End);
        QTest::newRow("home") << 6 << "" << int(Qt::Key_Home);
        QTest::newRow("page down") << 0 << "" << int(Qt::Key_PageDown);
        QTest::newRow("no row current yet, down") << -1 << "" << int(Qt::Key_Down);
    }
    void keyboardAndTypeAheadMoveTheSameWay() {
        QFETCH(int, start);
        QFETCH(QString, typed);
        QFETCH(int, key);
        Lists lists;
        const Seen ours = act(lists.ours, start, typed, key);
        const Seen qts = act(lists.qts, start, typed, key);
        QCOMPARE(ours, qts);
        QVERIFY(ours.current >= 0);  // the keys reached the lists
    }

    // Here the list box differs from Qt's on purpose: the buttons act on the current item, so the
    // highlight never leaves it. A click below the items, a Ctrl+click or Ctrl+Space on the
    // current one would clear an item view's selection and keep its current item.
    void theHighlightIsAlwaysTheCurrentItem_data() {
        QTest::addColumn<std::function<void(ServiceList*)>>("act");
        QTest::addColumn<int>("current");  // after it; 2 before
        const auto ctrlClickOn = [](int row) {
            return std::function<void(ServiceList*)>([row](ServiceList* list) {
                const QPoint on = list->visualRect(list->model()->index(row, 0)).center();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, on);
            });
        };
        QTest::newRow("a click below the items") << std::function<void(ServiceList*)>([](ServiceList* list) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(10, list->viewport()->height() - 5));
        }) << 2;
        QTest::newRow("a Ctrl+click on it") << ctrlClickOn(2) << 2;
        QTest::newRow("Ctrl+Space") << std::function<void(ServiceList*)>(
            [](ServiceList* list) { QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier); }) << 2;
        QTest::newRow("a Ctrl+click on another") << ctrlClickOn(4) << 4;
    }
    void theHighlightIsAlwaysTheCurrentItem() {
        QFETCH(std::function<void(ServiceList*)>, act);
        QFETCH(int, current);
        Lists lists;
        lists.ourWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&lists.ourWindow));
        lists.ours->setCurrentRow(2);

        act(lists.ours);

        QCOMPARE(lists.ours->currentRow(), current);
        QCOMPARE(lists.ours->selectionModel()->selectedRows(), QModelIndexList{lists.model.index(current, 0)});
    }

    void accessibilityToolsSeeTheSameList() {
        Lists lists;
        for (QWidget* window : {&lists.ourWindow, &lists.qtWindow}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        lists.ours->setCurrentRow(3);
        lists.qts->setCurrentRow(3);
        QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(lists.ours);
        QAccessibleInterface* theirs = QAccessible::queryAccessibleInterface(lists.qts);
        QVERIFY(ours && theirs);
        QCOMPARE(ours->role(), theirs->role());
        QCOMPARE(ours->childCount(), theirs->childCount());
        QVERIFY(ours->childCount() > 0);
        for (int i = 0; i < theirs->childCount(); ++i) {
            QAccessibleInterface* mine = ours->child(i);
            QAccessibleInterface* qt = theirs->child(i);
            QVERIFY(mine && qt);
            QCOMPARE(mine->role(), qt->role());
            QCOMPARE(mine->text(QAccessible::Name), qt->text(QAccessible::Name));
            QCOMPARE(mine->text(QAccessible::Description), qt->text(QAccessible::Description));
            QCOMPARE(mine->state().selectable, qt->state().selectable);
            QCOMPARE(mine->state().selected, qt->state().selected);
            QCOMPARE(mine->state().checkable, qt->state().checkable);
            QCOMPARE(mine->state().focusable, qt->state().focusable);
            QCOMPARE(mine->rect(), qt->rect());
        }
    }

    void anEmptyTableGivesAnEmptyList() {
        sim::SimulatedSystem system;
        const ServiceTable table = ServiceTable::read();
        ServiceNames model(table);
        ServiceList list(nullptr);
        list.setModel(&model);
        QSignalSpy rows(&list, &ServiceList::currentRowChanged);
        list.setCurrentRow(0);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(list.currentRow(), -1);
        QVERIFY(rows.isEmpty());
    }
};

QTEST_MAIN(ServiceListTest)
#include "service_list_test.moc"
