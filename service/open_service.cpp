#include "service/open_service.h"

#include "service/machine.h"

OpenedService openService(LPCSTR name) {
    OpenedService opened;
    opened.manager = ServiceHandle(OpenSCManagerA(machineNameForManager(), nullptr, SC_MANAGER_ALL_ACCESS));
    opened.service = ServiceHandle(OpenServiceA(opened.manager.get(), name, SERVICE_ALL_ACCESS));
    if (opened.service) {
        opened.outcome = Opening::Opened;
        return opened;
    }
    opened.error = GetLastError();
    opened.outcome = opened.error == ERROR_SERVICE_DOES_NOT_EXIST ? Opening::NoSuchService : Opening::Failed;
    opened.manager = ServiceHandle();  // closed here, before any box shows the failure
    return opened;
}

ServiceStatusRead readServiceStatus(LPCSTR name) {
    ServiceStatusRead read;
    const OpenedService opened = openService(name);
    read.outcome = opened.outcome;
    read.error = opened.error;
    if (opened.outcome == Opening::Opened && !QueryServiceStatus(opened.service.get(), &read.status)) {
        read.outcome = Opening::Failed;
        read.error = GetLastError();
    }
    return read;
}
