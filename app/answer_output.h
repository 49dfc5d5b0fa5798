// Where the answer to --help, --help-all, --version or a --host without a machine reaches the
// user: set up before Qt's parser prints it, as each platform needs.
#pragma once

namespace command_line {

// Prepares the process's output for the answer and returns the platform plugin for the
// application object that prints it (nullptr: Qt's default).
const char* prepareAnswerOutput();

} // namespace command_line
