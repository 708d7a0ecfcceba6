#include "Skip.h"

TEST(SkipCheck, Runs)
{
	EXPECT_TRUE(true);
}

TEST(SkipCheck, SkipsThroughTheMacro)
{
	TESSOLT_SKIP() << "skipped on purpose through TESSOLT_SKIP";
}

TEST(SkipCheck, SkipsPastTheMacro)
{
	GTEST_SKIP() << "skipped on purpose past TESSOLT_SKIP";
}

TEST(SkipCheck, DISABLED_IsOff)
{
}
