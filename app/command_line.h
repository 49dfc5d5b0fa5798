// The command line: Qt's own options, and help and version through Qt's parser; the tool has no
// options of its own, and any other argument is ignored.
#pragma once

#include <QCommandLineParser>

namespace command_line {

// The options the tool knows, for every parser that reads its command line.
void describe(QCommandLineParser& parser);

// What the command line asks for that is answered on standard output, without a window.
enum class Question { none, help, helpAll, version };

// Read before the application object exists, so that no display is needed to answer.
Question asked(int argc, char** argv);

// Prints the answer as Qt's parser does and exits.
[[noreturn]] void answer(Question question, char* program);

} // namespace command_line
