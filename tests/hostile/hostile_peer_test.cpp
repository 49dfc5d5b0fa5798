// Another machine that floods the tool with messages it did not ask for, never answers, answers
// with a huge error, or talks without end on ssh's standard error: every operation ends within its
// timeout and a bounded slack, the window answers afterwards, and what the tool holds stays bounded.
#include "tests/hostile/hostile_remote.h"
#include "tests/support/child_processes.h"
#include "tests/support/common/eventually.h"
#include "tests/support/qt_printers.h"
#include "tests/fixtures/systemd/layer.h"
#include "backends/systemd/bus.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <ostream>

#include <signal.h>

namespace {

using namespace hostile;
using namespace systemd_window;

const QString sleeper = "varnok-test-sleep.service";
// Beyond an operation's timeout, or a call's: what a loaded two-core machine may add.
constexpr qint64 slackMs = 3000;
// What a window may come to hold beyond what it held before the peer began.
constexpr std::size_t memoryBound = 48u << 20;

class HostilePeer : public testing::Test {
protected:
    static void TearDownTestSuite() { shared().reset(); }
    void SetUp() override {
        if (!shared())
            shared() = std::make_unique<HostileRemote>();
        if (!shared()->up()) {
            if (shared()->unsupported())
                GTEST_SKIP() << shared()->error().toStdString();
            FAIL() << shared()->error().toStdString();
        }
        ASSERT_EQ(layer::reach(sleeper.toStdString(), SERVICE_STOPPED), "");
        boxesBefore_ = remote().boxes().shown().size();
    }
    void TearDown() override {
        remote().behave({});
        win32::systemd::setCallTimeout(0);
        // The bridge ends with the window that ran it.
        EXPECT_TRUE(sim::eventually([] { return sim::childProcesses().empty(); }))
            << testing::PrintToString(sim::childProcesses());
    }

    HostileRemote& remote() { return *shared(); }
    std::vector<std::string> boxes() {
        std::vector<std::string> texts;
        const auto shown = remote().boxes().shown();
        for (std::size_t i = boxesBefore_; i < shown.size(); ++i)
            texts.push_back(shown[i].text);
        return texts;
    }

private:
    static std::unique_ptr<HostileRemote>& shared() {
        static std::unique_ptr<HostileRemote> instance;
        return instance;
    }
    std::size_t boxesBefore_ = 0;
};

struct Peer {
    const char* what;
    std::string bridge;      // the bridge's options
    QString verdict;         // the start's last line
    std::string boxBegins;   // empty: no box
};

void PrintTo(const Peer& peer, std::ostream* out) {
    *out << peer.what;
}

class HostilePeerStart : public HostilePeer, public testing::WithParamInterface<Peer> {};

TEST_P(HostilePeerStart, EndsWithinItsTimeoutAndTheWindowAnswersAfterIt) {
    const Peer& peer = GetParam();
    remote().behave(peer.bridge);
    const std::size_t heldBefore = heldMemory();
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, sleeper)) << c.text().toStdString();
    const int timeout = 3;
    c.timeout->setValue(timeout);

    QElapsedTimer took;
    took.start();
    c.start->click();
    EXPECT_LT(took.elapsed(), timeout * 1000 + slackMs);
    const QStringList lines = c.lines();
    if (peer.verdict == "Successfully started.\n") {
        EXPECT_EQ(lines, report(sleeper, "Test sleeper", "  Running")) << c.text().toStdString();
    } else {
        EXPECT_TRUE(c.text().startsWith("Starting " + sleeper + " ...\n")) << c.text().toStdString();
        EXPECT_TRUE(c.text().endsWith(peer.verdict)) << c.text().toStdString();
    }
    const auto shown = boxes();
    if (peer.boxBegins.empty()) {
        EXPECT_EQ(shown, std::vector<std::string>{});
    } else {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].starts_with(peer.boxBegins)) << shown[0].substr(0, 500);
        // A box that fits a screen, whatever the peer said.
        EXPECT_LE(shown[0].size(), 4096u + 200) << shown[0].substr(0, 500);
        EXPECT_LE(std::count(shown[0].begin(), shown[0].end(), '\n'), 40) << shown[0].substr(0, 500);
    }

    // The worker is gone from the connection, however the peer goes on: the report comes at once.
    took.restart();
    c.info->click();
    EXPECT_LT(took.elapsed(), slackMs);
    ASSERT_GE(c.lines().size(), 7);
    EXPECT_EQ(c.lines().mid(0, 4), report(sleeper, "Test sleeper", "  Running").mid(0, 4));
    if (heldMemoryTells) {
        EXPECT_LT(heldMemory(), heldBefore + memoryBound);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HostilePeerStart,
    testing::Values(
        Peer{"FloodsOnceTheStartIsAsked", "--flood-after=StartUnit", "Successfully started.\n", {}},
        Peer{"NeverAnswersTheStart", "--never-answer=StartUnit",
             "Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n", {}},
        Peer{"NeverAnswersTheStartAndFloods", "--never-answer=StartUnit --flood-after=StartUnit",
             "Timeout. Aborting ...\nUnknown Error (Errorcode: 259)\n", {}},
        Peer{"AnswersTheStartWithAHugeError", "--huge-error=StartUnit", "Unknown Error (Errorcode: 1)\n",
             "The service manager could not carry out the request.\nsystemd: line 0 of an error that goes on"}),
    [](const testing::TestParamInfo<Peer>& info) { return std::string(info.param.what); });

// The list's call never answered, and messages without end meanwhile: the box that says so comes
// after the tool's own call timeout, not whenever the peer pauses.
TEST_F(HostilePeer, AStartUpThatGetsNoAnswerForItsListEndsAtTheCallTimeoutWhileFlooded) {
    remote().behave("--flood-after=ListUnitsByPatterns --never-answer=ListUnitsByPatterns");
    win32::systemd::setCallTimeout(2000);
    QElapsedTimer took;
    took.start();
    {
        QServiceTool tool;
        EXPECT_LT(took.elapsed(), 2000 + slackMs);
        EXPECT_EQ(WindowControls(tool).count(), 0);
    }
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "The service did not answer in time.\nsystemd: The manager did not answer within 2 seconds.\n");
}

// ssh's standard error grows without end: only its last words are kept, and they are the ones a
// box shows when the session breaks.
TEST_F(HostilePeer, OnlyTheTailOfWhatSshSaysIsKept) {
    remote().behave("--talk-at=StartUnit --stderr-bytes=268435456 --never-answer=StartUnit");
    QServiceTool tool;
    WindowControls c(tool);
    ASSERT_TRUE(highlight(c, sleeper)) << c.text().toStdString();
    const std::size_t heldBefore = heldMemory();
    std::size_t heldWhileTalking = 0;
    c.timeout->setValue(5);
    // Three seconds after the start was asked for, once it is all said.
    QObject::connect(c.output, &QPlainTextEdit::textChanged, c.output, [&] {
        if (!c.text().endsWith("  Remaining: 2 seconds ..."))
            return;
        heldWhileTalking = heldMemory();
        for (const pid_t bridge : sim::childProcesses())
            kill(bridge, SIGKILL);
    });
    c.start->click();

    EXPECT_TRUE(c.text().endsWith("\nUnknown Error (Errorcode: 1)\n")) << c.text().toStdString();
    if (heldMemoryTells) {
        EXPECT_LT(heldWhileTalking, heldBefore + memoryBound);
    }
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("The service manager cannot be reached.\nsystemd: The connection to the service "
                                     "manager on hostile.test over ssh broke.\nssh: "))
        << shown[0].substr(0, 500);
    EXPECT_TRUE(shown[0].ends_with("\nssh: the last words\n")) << shown[0].substr(0, 500);
    EXPECT_LE(shown[0].size(), 4096u + 200);
}

} // namespace
