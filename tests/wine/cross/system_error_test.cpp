// showSystemError against the system's own message texts and a real message box. The expected
// text is what FormatMessageA gives here: Wine's wording differs from Windows', the rule does not.
#include "message_boxes.h"
#include "test_services.h"

#include "service/system_error.h"

#include <gtest/gtest.h>

namespace {

class SystemError : public ::testing::Test {
protected:
    BoxLog log;
    BoxHook hook{log};
};

TEST_F(SystemError, ShowsTheSystemTextUnchangedUnderTheCaptionError) {
    ASSERT_TRUE(hook.installed());
    // 0 is a code like any other; 123 and 1060 are ones the workers pass on.
    for (const DWORD code : {0ul, 5ul, 123ul, 1052ul, 1060ul}) {
        SCOPED_TRACE(code);
        const std::string text = systemText(code);
        ASSERT_FALSE(text.empty()) << "the system has a text for this code";
        const auto before = log.boxes().size();
        EXPECT_TRUE(showSystemError(code));
        const auto boxes = log.boxes();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().caption, "Error");
        // As delivered: the system's line break at the end stays.
        EXPECT_EQ(boxes.back().text, text);
    }
}

TEST_F(SystemError, FallsBackToTheCodeInSignedDecimalWhereTheSystemHasNoText) {
    ASSERT_TRUE(hook.installed());
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {0x12345678, "Unknown Error (ErrorCode 305419896)"},
        {0xFFFFFFFF, "Unknown Error (ErrorCode -1)"},
        {0xDEADBEEF, "Unknown Error (ErrorCode -559038737)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(systemText(c.code), "") << "the system must have no text for this code";
        const auto before = log.boxes().size();
        EXPECT_FALSE(showSystemError(c.code));
        const auto boxes = log.boxes();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().caption, "Unknown Error");
        EXPECT_EQ(boxes.back().text, c.text);
    }
}

} // namespace
