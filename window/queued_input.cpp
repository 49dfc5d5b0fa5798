#include "window/queued_input.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QObject>

namespace {

class DropInput final : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Mouse, keys, wheel, touch, tablet, context menus: every QInputEvent, and the shortcuts
        // that keys would set off.
        return dynamic_cast<QInputEvent*>(event) != nullptr || event->type() == QEvent::Shortcut ||
               event->type() == QEvent::ShortcutOverride;
    }
};

} // namespace

QueuedInputDrop::~QueuedInputDrop() {
    DropInput drop;
    QCoreApplication::instance()->installEventFilter(&drop);
    // Whatever the window system sent meanwhile, taken in and delivered, so into the filter.
    QGuiApplication::sync();
    QCoreApplication::instance()->removeEventFilter(&drop);
}
