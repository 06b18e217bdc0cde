// Built into every test binary by kestrin_add_test. CTest counts a binary whose cases called
// GTEST_SKIP as passed; so a binary that skipped any case and failed none ends with one line
// per skipped case, which the test's SKIP_REGULAR_EXPRESSION matches and scripts/test.sh lists.
// A binary with a failure never prints them: a failure must never be taken for a skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class SkipReport : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest& unit) override
    {
        if (!unit.Passed() || unit.skipped_test_count() == 0)
            return;
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const testing::TestInfo& info = *suite.GetTestInfo(t);
                const testing::TestResult& result = *info.result();
                if (!result.Skipped())
                    continue;
                std::string why;
                for (int p = 0; p < result.total_part_count() && why.empty(); ++p)
                    if (result.GetTestPartResult(p).skipped())
                        why = result.GetTestPartResult(p).message();
                why = why.substr(0, why.find('\n'));
                std::printf("kestrin-test: skipped %s.%s: %s\n", suite.name(), info.name(),
                            why.empty() ? "(no reason given)" : why.c_str());
            }
        }
        std::fflush(stdout);
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
    return true;
}();

}  // namespace
