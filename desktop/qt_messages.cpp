#include "desktop/qt_messages.h"

#include <QtGlobal>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace desktop {
namespace {

QtMessageHandler qtMessages = nullptr;
const char* programName = "";

void messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg && text.contains(QLatin1String("no Qt platform plugin could be initialized"))) {
        std::fprintf(stderr, "%s: no display to open a window on (DISPLAY or WAYLAND_DISPLAY, or -platform)\n",
                     programName);
        std::_Exit(1);
    }
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtMessages(type, context, text);
}

} // namespace

void tellQtMessagesPlainly(const char* program) {
    programName = program;
    qtMessages = qInstallMessageHandler(messages);
}

} // namespace desktop
