// Shows one message box with an OK button (the only kind the tool shows) and exits with IDOK (1)
// once it is closed, or 0 when the box went unanswered (destroyed from outside).
// Started by the layer's MessageBoxA: argv[1] is the style, standard input holds the caption,
// a NUL, and the text, 8-bit Latin-1 like every text of the tool. Qt sees no arguments, so no
// text can pass for one of its options.
#include "desktop/icon.h"
#include "desktop/outside_destruction.h"
#include "desktop/qt_messages.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include <sys/prctl.h>

namespace {

// Values of the Windows style bits.
constexpr unsigned iconMask = 0xF0, iconHand = 0x10, iconQuestion = 0x20, iconExclamation = 0x30,
                   iconAsterisk = 0x40;
constexpr int noAnswer = 0, idOk = 1;

QMessageBox::Icon iconFor(unsigned style) {
    switch (style & iconMask) {
    case iconHand: return QMessageBox::Critical;
    case iconQuestion: return QMessageBox::Question;
    case iconExclamation: return QMessageBox::Warning;
    case iconAsterisk: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int main(int argc, char** argv) {
    // The box belongs to the thread that waits for it: if that goes, so does the box.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    const unsigned style = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 0;
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto separator = input.find('\0');
    const std::string caption = input.substr(0, separator);
    const std::string text = separator == std::string::npos ? std::string() : input.substr(separator + 1);

    int qtArgc = 1;
    desktop::tellQtMessagesPlainly("varnok-message-box");
    // The box belongs to the tool: its icon, and its entry in the task bar.
    QApplication::setDesktopFileName("varnok");
    QApplication app(qtArgc, argv);
    QApplication::setWindowIcon(desktop::icon());
    QMessageBox box(iconFor(style), QString::fromLatin1(caption), QString::fromLatin1(text), QMessageBox::Ok);
    desktop::endWhenDestroyedFromOutside(box, noAnswer);
    // NoButton: its event loop was ended from outside.
    return box.exec() == QMessageBox::NoButton ? noAnswer : idOk;
}
