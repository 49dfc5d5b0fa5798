// The command line: Qt's own options, help and version through Qt's parser, and --host, the
// machine whose services the window holds; any other argument is ignored.
#pragma once

#include <QCommandLineParser>

#include <string>

namespace command_line {

// The options the tool knows, for every parser that reads its command line.
void describe(QCommandLineParser& parser);

// What the command line asks for that is answered without the tool's window: on standard output
// (or, for a --host without a machine, standard error), or where those lead nowhere on Windows,
// in a box (answer_output.h).
enum class Question { none, help, helpAll, version, hostMissing };

struct Asked {
    Question question = Question::none;
    std::string host;  // --host: the machine whose services the window holds; empty: this one
};

// Read before the application object exists, so that no display is needed to answer.
Asked asked(int argc, char** argv);

// Prints the answer as Qt's parser does and exits.
[[noreturn]] void answer(Question question, char* program);

} // namespace command_line
