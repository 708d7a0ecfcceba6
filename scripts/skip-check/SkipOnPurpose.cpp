#include "Skip.h"

TEST(SkipCheck, Runs)
{
	EXPECT_TRUE(true);
}

TEST(SkipCheck, SkipsThroughTheMacro)
{
	// A scope's trace is no part of the reason.
	SCOPED_TRACE("in a scope");
	TESSOLT_SKIP() << "skipped on purpose through TESSOLT_SKIP";
}

TEST(SkipCheck, SkipsPastTheMacro)
{
	GTEST_SKIP() << "skipped on purpose past TESSOLT_SKIP";
}

TEST(SkipCheck, DISABLED_IsOff)
{
}
