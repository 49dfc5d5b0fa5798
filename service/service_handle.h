// A manager or service handle that closes itself when its holder is done with it.
#pragma once

#include "win32/win32.h"

#include <utility>

class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle = nullptr) : m_handle(handle) {}
    // On the Linux layer also when a terminated worker unwinds. Not on Windows: TerminateThread
    // runs no destructors, so a terminated worker's handles stay open until the process ends.
    ~ServiceHandle() {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ServiceHandle(ServiceHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    ServiceHandle& operator=(ServiceHandle&& other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }

    SC_HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    SC_HANDLE m_handle;
};
