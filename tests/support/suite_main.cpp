// The entry of the programs that run one suite a process (see test_rules.cmake), chosen by
// --gtest_filter: a filter that selects no test is a mistake, not a pass, and a suite that skipped
// every test reads as skipped. Built with VARNOK_SUITE_MAIN_APPLICATION, it holds the application
// object that the window's tests need.
#ifdef VARNOK_SUITE_MAIN_APPLICATION
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VARNOK_SUITE_MAIN_APPLICATION
    QApplication application(argc, argv);
#endif
    const int result = RUN_ALL_TESTS();
    const auto& run = *::testing::UnitTest::GetInstance();
    if (run.test_to_run_count() == 0) {
        std::fprintf(stderr, "no test matched the filter\n");
        return 1;
    }
    // Every test skipped (the host cannot): CTest's skip code, so that it reads as skipped.
    if (result == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
        return 77;
    return result;
}
