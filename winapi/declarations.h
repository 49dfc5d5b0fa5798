// The subset of the Windows API that the tool calls, declared for systems other than Windows.
// Names, layouts and values are those of the Windows API, so that window/ and service/ compile
// unchanged against either; the implementation lives beside this header.
#pragma once

#include "winapi/backend/windows_types.h"

#include <cstdarg>

// Last error (per thread)
DWORD GetLastError();
void SetLastError(DWORD code);

// Threads
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL CloseHandle(HANDLE handle);

// Time
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// Message texts and boxes
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
HLOCAL LocalFree(HLOCAL memory);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Windows replaces a window that handles no events for a while with a "not responding" frame;
// no other system does, so elsewhere this does nothing.
void DisableProcessWindowsGhosting();

// Service control
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
BOOL EnumServicesStatusA(SC_HANDLE manager, DWORD serviceType, DWORD serviceState, LPENUM_SERVICE_STATUSA services,
                         DWORD bufferSize, LPDWORD bytesNeeded, LPDWORD servicesReturned, LPDWORD resumeHandle);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL CloseServiceHandle(SC_HANDLE handle);
