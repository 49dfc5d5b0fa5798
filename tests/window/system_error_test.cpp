// showSystemError: the system's text under "Error", or the fallback naming the code.
#include "service/system_error.h"
#include "tests/support/sim/simulated_system.h"

#include <QTest>

#include <atomic>
#include <thread>

class SystemErrorTest : public QObject {
    Q_OBJECT

private slots:
    void boxForACode_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::newRow("with text, line break kept") << uint(ERROR_ACCESS_DENIED) << true << "Access is denied.\n"
                                                    << "Error";
        QTest::newRow("zero, no special case") << 0u << true << "The operation completed.\n" << "Error";
        QTest::newRow("without text") << 4321u << false << "Unknown Error (ErrorCode 4321)" << "Unknown Error";
        QTest::newRow("all bits set") << 0xFFFFFFFFu << false << "Unknown Error (ErrorCode -1)" << "Unknown Error";
        QTest::newRow("top bit only") << 0x80000000u << false << "Unknown Error (ErrorCode -2147483648)"
                                      << "Unknown Error";
    }
    void boxForACode() {
        QFETCH(uint, code);
        QFETCH(bool, hasText);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        sim::SimulatedSystem system;
        QCOMPARE(showSystemError(code), hasText);
        const auto boxes = system.boxes().shown();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(boxes[0].text), text);
        QCOMPARE(QString::fromStdString(boxes[0].caption), caption);
        QCOMPARE(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
    }

    // The call returns only once the box has been dismissed.
    void returnsWhenTheBoxIsClosed() {
        sim::SimulatedSystem system;
        system.boxes().holdOpen();
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            showSystemError(ERROR_ACCESS_DENIED);
            returned = true;
        });
        QVERIFY(system.boxes().waitForShown(1, std::chrono::seconds(10)));
        QTest::qWait(50);
        QVERIFY(!returned);
        system.boxes().release();
        caller.join();
        QVERIFY(returned);
        QCOMPARE(system.boxes().open(), std::size_t(0));
    }
};

QTEST_MAIN(SystemErrorTest)
#include "system_error_test.moc"
