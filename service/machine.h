// The machine whose services the tool works on: this one, unless the command line names another.
// Set once at start-up, before any thread; every call that opens the manager passes its name.
#pragma once

#include "winapi/winapi.h"

#include <string>

// `host` as the user gave it ("server", "\\server", "admin@server:2222"); empty: this machine.
void setMachine(std::string host);

// The host as the user gave it, for the caption; empty for this machine.
const std::string& machineAsGiven();

// The machine name that OpenSCManagerA takes: "\\server", or null for this machine, whose
// manager is opened exactly as without a name.
LPCSTR machineNameForManager();
