// What the worker tests share: the four routines by name and the check of a reported error.
#pragma once

#include "test_services.h"
#include "worker_thread.h"

#include "service/workers.h"

#include <gtest/gtest.h>

struct NamedWorker {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
};

inline constexpr NamedWorker allWorkers[] = {
    {"start", startServiceThread},
    {"stop", stopServiceThread},
    {"pause", pauseServiceThread},
    {"continue", continueServiceThread},
};

// The tick count moves in steps of a timer tick: a sleep measured with it may read that much short.
constexpr DWORD tickSlackMs = 50;

// One box from the worker's thread with the system's text for `code`, then ResultReported.
inline void expectReported(const WorkerOutcome& outcome, DWORD code) {
    EXPECT_EQ(outcome.result, static_cast<DWORD>(ResultReported));
    ASSERT_EQ(outcome.boxes.size(), 1u);
    EXPECT_EQ(outcome.boxes[0].caption, "Error");
    EXPECT_EQ(outcome.boxes[0].text, systemText(code));
}
