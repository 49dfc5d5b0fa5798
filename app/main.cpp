// The program's entry: the one window, shown, and the event loop until it is closed.
#include "app/command_line.h"
#include "desktop/font_warm_up.h"
#include "desktop/icon.h"
#include "desktop/outside_destruction.h"
#include "desktop/qt_messages.h"
#include "service/machine.h"
#include "service/service_table.h"
#include "window/QServiceTool.h"
#include "winapi/winapi.h"

#include <QApplication>

int main(int argc, char** argv) {
    desktop::tellQtMessagesPlainly("varnok");
    // An operation holds the event thread while it counts down; Windows would otherwise soon
    // replace the window, countdown and all, with a "not responding" frame.
    DisableProcessWindowsGhosting();

    QApplication::setApplicationName("varnok");
    QApplication::setApplicationVersion(VARNOK_VERSION);
    // Desktops match the windows to the desktop entry by this name (on Wayland, only by it).
    QApplication::setDesktopFileName("varnok");
    const auto asked = command_line::asked(argc, argv);
    if (asked.question != command_line::Question::none)
        command_line::answer(asked.question, argv[0]);
    // Before any thread: the workers read it as they open the manager.
    setMachine(asked.host);

    // The services are read, and the font configuration loaded, while Qt starts; the window takes
    // the services when it is built, after the fonts.
    ServiceTable::readAhead();
    desktop::FontWarmUp fonts;
    QApplication application(argc, argv);
    QApplication::setWindowIcon(desktop::icon());
    fonts.wait();
    QServiceTool tool(nullptr, "QServiceTool");
    desktop::endWhenDestroyedFromOutside(tool, 1);
    tool.show();
    return application.exec();
}
