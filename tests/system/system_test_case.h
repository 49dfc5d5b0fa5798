// A QtTest class on one system sandbox in which the probe can run: booted before the class's
// first test, with root's own checks pointed at its bus, and taken down after its last. A host
// that cannot boot it skips the class.
#pragma once

#include "tests/system/system_sandbox.h"

#include <QObject>

#include <memory>

namespace system_sandbox {

class SystemTestCase : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<SystemSandbox> sandbox_;

protected slots:
    void initTestCase();
    void cleanupTestCase();
};

} // namespace system_sandbox
