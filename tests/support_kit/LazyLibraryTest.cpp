#include <LazyLibrary.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void BindNothing(LazyLibrary&)
{
}

// Opens GObject once the process is ending: after the end has run GObject's destructors, that
// would run its constructor a second time, which aborts.
void OpenAtTheEnd()
{
	LazyLibrary gobject("libgobject-2.0.so.0", BindNothing);
	std::string error;
	fprintf(stderr, "%s\n", gobject.Load(&error) == B_OK ? "opened" : error.c_str());
}

} // namespace

TEST(LazyLibraryTest, OpensOnceAndSaysWhyItCannot)
{
	LazyLibrary gobject("libgobject-2.0.so.0", BindNothing);
	EXPECT_EQ(gobject.Load(), B_OK);
	EXPECT_EQ(gobject.Load(), B_OK);
	LazyLibrary missing("libtessolt-none.so.0", BindNothing);
	std::string error;
	EXPECT_EQ(missing.Load(&error), B_MISSING_LIBRARY);
	EXPECT_NE(error.find("libtessolt-none.so.0"), std::string::npos) << error;
}

TEST(LazyLibraryTest, NoLibraryIsOpenedOnceTheProcessEnds)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT({
		// Registered before the libraries' own handler, so run after it.
		atexit(OpenAtTheEnd);
		LazyLibrary glib("libglib-2.0.so.0", BindNothing);
		glib.Load();
		exit(0);
	}, ::testing::ExitedWithCode(0), "libgobject-2.0.so.0 is not opened: the program is ending");
}
