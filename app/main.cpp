// The program's entry: the one window, shown, and the event loop until it is closed.
#include "window/QServiceTool.h"
#include "win32/win32.h"

#include <QApplication>

int main(int argc, char** argv) {
    // An operation holds the event thread while it counts down; Windows would otherwise soon
    // replace the window, countdown and all, with a "not responding" frame.
    DisableProcessWindowsGhosting();

    QApplication application(argc, argv);
    QServiceTool tool(nullptr, "QServiceTool");
    tool.show();
    return application.exec();
}
