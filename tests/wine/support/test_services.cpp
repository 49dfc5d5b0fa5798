/*
 * Installs real services for the tests, drives them and removes them again, and reads the system's
 * own texts and service list for comparison. A TestService passes its mode and a log path to the
 * service program on the command line; afterwards the two meet through the service manager, that
 * log and named events. The service name ties these together, since the log's file name and both
 * event names are built from it. Destruction undoes the installation, so a service lasts as long
 * as its object.
 */
#include "test_services.h"

#include "test_service_modes.h"

#include <fstream>

namespace {

constexpr char prefix[] = "VarnokTest_";

std::string narrow(const wchar_t* text) {
    // The length of -1 includes the NUL in the count, so even an empty text gives 1 and 0 means
    // that the conversion failed.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.pop_back();  // the NUL
    return result;
}

std::string tempFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof path, path);
    return std::string(path, length);
}

} // namespace

std::string programFolder() {
    char path[MAX_PATH] = {};
    // Both arguments are evaluated before the constructor copies, so path is already filled when
    // it is read.
    const std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return program.substr(0, program.find_last_of("\\/"));
}

// The system allocates the text, so it is freed here after copying. Where there is no text for the
// code, the pointer stays null, the length is 0 and the result is empty. Inserts such as %1 stay
// in the text as they are, because no arguments are given for them.
std::string systemText(DWORD code) {
    LPSTR text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                       nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                       nullptr);
    std::string result(text ? text : "", length);
    LocalFree(text);
    return result;
}

TestService::TestService(const std::string& suffix, const char* mode, const Options& options)
    : name_(prefix + suffix), controlLog_(tempFolder() + name_ + ".controls") {
    // The service appends to its log, so lines left by an earlier run under the same name would
    // count as controls of this one.
    DeleteFileA(controlLog_.c_str());
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The quotes keep a folder with spaces in one piece. The service reads the mode as its first
    // argument and the log path as its second.
    std::string binary = "\"";
    binary += programFolder();
    binary += "\\varnok_test_service.exe\" ";
    binary += mode;
    binary += " \"" + controlLog_ + "\"";
    // Two names A and B become A, NUL, B, NUL, NUL; without dependencies the list is just the
    // empty name.
    std::string dependencies;  // NUL-separated, ending in an empty name
    for (const std::string& dependency : options.dependencies)
        dependencies += dependency + '\0';
    dependencies += '\0';
    const std::string& displayName = options.displayName.empty() ? name_ : options.displayName;
    service_ = CreateServiceA(manager_, name_.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, options.startType, SERVICE_ERROR_NORMAL, binary.c_str(),
                               nullptr, nullptr, dependencies.c_str(), nullptr, nullptr);
    if (!service_)
        creationError_ = GetLastError();
}

TestService::~TestService() {
    if (service_) {
        // Release comes first because it also ends modes that accept no stop control. A service
        // that was never started has no event to signal and is already STOPPED, so the wait
        // returns at once. The stop control is sent only if release did not bring the service
        // down.
        release();
        if (!waitFor(SERVICE_STOPPED) && control(SERVICE_CONTROL_STOP) == 0)
            waitFor(SERVICE_STOPPED);
        DeleteService(service_);
        CloseServiceHandle(service_);
    }
    if (manager_)
        CloseServiceHandle(manager_);
    DeleteFileA(controlLog_.c_str());
}

SERVICE_STATUS TestService::status() const {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service_, &status))
        status.dwCurrentState = 0;
    return status;
}

bool TestService::waitFor(DWORD state, DWORD ms) const {
    const ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        // The state is read before the clock, so a limit of 0 still gets one look.
        if (this->state() == state)
            return true;
        if (GetTickCount64() >= until)
            return false;
        Sleep(20);
    }
}

bool TestService::startAndWaitFor(DWORD state) {
    return StartServiceA(service_, 0, nullptr) && waitFor(state);
}

DWORD TestService::control(DWORD code, SERVICE_STATUS* status) {
    // Zeroed first, so the caller gets zeros rather than leftovers if ControlService writes
    // nothing.
    SERVICE_STATUS record{};
    const DWORD error = ControlService(service_, code, &record) ? 0 : GetLastError();
    if (status)
        *status = record;
    return error;
}

std::vector<DWORD> TestService::controlsReceived() const {
    std::vector<DWORD> controls;
    // The service creates the file with its first logged control; until then opening fails and the
    // list is empty.
    std::ifstream log(controlLog_);
    for (unsigned long code = 0; log >> code;)
        controls.push_back(static_cast<DWORD>(code));
    return controls;
}

namespace {

void signal(const std::string& event) {
    // The service creates its events while starting, so a missing event means there is nothing to
    // signal and is passed over.
    if (const HANDLE handle = OpenEventA(EVENT_MODIFY_STATE, FALSE, event.c_str())) {
        SetEvent(handle);
        CloseHandle(handle);
    }
}

} // namespace

bool TestService::setStartType(DWORD startType) {
    return ChangeServiceConfigA(service_, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != FALSE;
}

void TestService::release() const { signal(testservice::releasePrefix + name_); }

void TestService::finish() const { signal(testservice::finishPrefix + name_); }

std::vector<std::unique_ptr<TestService>> createServices(const std::string& stem, int count,
                                                         std::size_t displayLength) {
    std::vector<std::unique_ptr<TestService>> services;
    TestService::Options options;
    for (int i = 0; i < count; ++i) {
        // Starting at 100000 keeps the numbers at six digits: i = 7 gives 100007, and a
        // displayLength of 250 adds 244 letters. displayLength must be at least 6, or the unsigned
        // subtraction wraps.
        const std::string number = std::to_string(100000 + i);
        options.displayName = number + std::string(displayLength - number.size(), 'd');
        services.push_back(std::make_unique<TestService>(stem + number, testservice::normal, options));
        // The first failure ends the loop but stays in the list, so checking the last element
        // tells whether all were created.
        if (!services.back()->created())
            break;
    }
    return services;
}

std::vector<ListedService> listServices() {
    std::vector<ListedService> services;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager)
        return services;
    DWORD needed = 0;
    DWORD count = 0;
    // Without a buffer this call only fetches the size.
    EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed,
                          &count, nullptr, nullptr);
    // The set can grow between the calls: ask again at the newly reported size.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Whole records keep the block aligned, and the extra one makes up for the division
        // rounding down. The names lie in the same block, so they are copied out before it goes.
        std::vector<ENUM_SERVICE_STATUS_PROCESSW> block(needed / sizeof(ENUM_SERVICE_STATUS_PROCESSW) + 1);
        const DWORD bytes = static_cast<DWORD>(block.size() * sizeof block[0]);
        if (EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                  reinterpret_cast<LPBYTE>(block.data()), bytes, &needed, &count, nullptr, nullptr)) {
            for (DWORD i = 0; i < count; ++i)
                services.push_back({narrow(block[i].lpServiceName), narrow(block[i].lpDisplayName),
                                    block[i].ServiceStatusProcess.dwServiceType,
                                    block[i].ServiceStatusProcess.dwCurrentState});
            break;
        }
        if (GetLastError() != ERROR_MORE_DATA)
            break;
        // After ERROR_MORE_DATA, needed covers only the entries that did not fit. If 40000 bytes
        // were offered and 600 are missing, the next attempt asks for 40600.
        needed += bytes;
    }
    CloseServiceHandle(manager);
    return services;
}
