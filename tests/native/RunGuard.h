// ctest runs each test case by name. A name that no longer matches (ctest cuts
// names at ';') would run nothing and still pass, so a run whose filter matched
// no test case fails.
#pragma once
#include <doctest/doctest.h>

#include <cstring>
#include <iostream>

namespace twtest
{
inline int& testCasesRun()
{
    static int n = -1;
    return n;
}

struct RunCounter : doctest::IReporter
{
    explicit RunCounter (const doctest::ContextOptions&) {}
    void report_query (const doctest::QueryData&) override {}
    void test_run_start() override {}
    void test_run_end (const doctest::TestRunStats& s) override { testCasesRun() = (int) s.numTestCasesPassingFilters; }
    void test_case_start (const doctest::TestCaseData&) override {}
    void test_case_reenter (const doctest::TestCaseData&) override {}
    void test_case_end (const doctest::CurrentTestCaseStats&) override {}
    void test_case_exception (const doctest::TestCaseException&) override {}
    void subcase_start (const doctest::SubcaseSignature&) override {}
    void subcase_end() override {}
    void log_assert (const doctest::AssertData&) override {}
    void log_message (const doctest::MessageData&) override {}
    void test_case_skipped (const doctest::TestCaseData&) override {}
};

/** The run's result, failed when a --test-case filter was given and matched nothing. */
inline int checkedResult (int result, int argc, char** argv)
{
    bool filtered = false;
    for (int i = 1; i < argc; ++i)
        filtered = filtered || std::strncmp (argv[i], "--test-case=", 12) == 0 || std::strncmp (argv[i], "-tc=", 4) == 0;
    if (filtered && testCasesRun() == 0)
    {
        std::cerr << "no test case matched the filter\n";
        return result != 0 ? result : 1;
    }
    return result;
}
} // namespace twtest

REGISTER_LISTENER ("tw-run-counter", 1, twtest::RunCounter);
