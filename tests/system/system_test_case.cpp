#include "tests/system/system_test_case.h"

#include "tests/system/probe_run.h"

#include <QTest>

namespace system_sandbox {

void SystemTestCase::initTestCase() {
    std::string error;
    bool unsupported = false;
    sandbox_ = SystemSandbox::up(probeOptions(), error, unsupported);
    if (unsupported)
        QSKIP(error.c_str());
    QVERIFY2(sandbox_, error.c_str());
    sandbox_->useBus();
}

void SystemTestCase::cleanupTestCase() {
    sandbox_.reset();
}

} // namespace system_sandbox
