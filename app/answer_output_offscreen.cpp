#include "app/answer_output.h"

namespace command_line {

// The answer goes to standard output or error as they are; the application object draws
// nowhere, so no display is needed.
const char* prepareAnswerOutput() { return "offscreen"; }

} // namespace command_line
