// The Windows API as the tool uses it: the real one on Windows, our own layer elsewhere.
// window/ and service/ include this header and nothing platform-specific.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "winapi/declarations.h"
#endif
