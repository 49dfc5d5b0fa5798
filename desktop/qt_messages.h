// Qt's messages on standard error, less those that would mislead the user of the tool: with no
// display to reach, Qt's advice to reinstall and its abort with a core dump become one line of
// the program's own and exit code 1; and run as root outside a login session, Qt's warning that
// it takes a runtime folder of its own, which no part of the tool uses, is left out.
#pragma once

namespace desktop {

// Before the application object; `program` names the program in that one line.
void tellQtMessagesPlainly(const char* program);

} // namespace desktop
