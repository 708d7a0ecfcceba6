#pragma once

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

// TESSOLT_SKIP() << "reason": a test that cannot run on this machine skips with a one-line
// reason. Where a run must test everything (TESSOLT_NO_SKIP=1, as CI sets), the same line
// fails the test instead, so a missing part or a fixture that did not start is never green.
namespace tessolt_test {

inline bool SkipsAreFailures()
{
	const char* value = getenv("TESSOLT_NO_SKIP");
	return value != nullptr && strcmp(value, "1") == 0;
}

inline ::testing::TestPartResult::Type SkipOutcome()
{
	return SkipsAreFailures() ? ::testing::TestPartResult::kFatalFailure
		: ::testing::TestPartResult::kSkip;
}

}

#define TESSOLT_SKIP() \
	return GTEST_MESSAGE_(tessolt_test::SkipsAreFailures() \
		? "Skipped, but TESSOLT_NO_SKIP=1 demands every test" : "", \
		tessolt_test::SkipOutcome())
