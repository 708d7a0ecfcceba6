#include <PngCalls.h>

PngCalls::Table PngCalls::sTable;

status_t PngCalls::Load(std::string* error)
{
	// Never destroyed: a thread may still read an icon while the process ends.
	static LazyLibrary* library = new LazyLibrary(TESSOLT_PNG_SONAME, Bind);
	return library->Load(error);
}
