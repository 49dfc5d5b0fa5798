// X11: the server sends DestroyNotify for a window Qt watches the structure of, whoever
// destroyed it.
#include "desktop/outside_destruction.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

#include <cstdio>

#include <xcb/xproto.h>

namespace {

// A child of the window: it goes with it, and with it its filter.
class DestructionWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    DestructionWatch(QWidget& window, int exitCode) : QObject(&window), window_(window), exitCode_(exitCode) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
            return false;
        // When Qt itself destroys a native window, the widget has let go of its id before the
        // notice arrives.
        const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
        if (window_.internalWinId() == 0 || destroyed->window != window_.internalWinId())
            return false;
        std::fprintf(stderr, "%s: the window was destroyed from outside\n",
                     qPrintable(QCoreApplication::applicationName()));
        QCoreApplication::exit(exitCode_);
        return false;
    }

private:
    QWidget& window_;
    int exitCode_;
};

} // namespace

namespace desktop {

void endWhenDestroyedFromOutside(QWidget& window, int exitCode) {
    QCoreApplication::instance()->installNativeEventFilter(new DestructionWatch(window, exitCode));
}

} // namespace desktop
