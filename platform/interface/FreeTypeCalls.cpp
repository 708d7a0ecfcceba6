#include "FreeTypeCalls.h"

FreeTypeCalls::Table FreeTypeCalls::sTable;

status_t FreeTypeCalls::Load(std::string* error)
{
	// Never destroyed: a thread may still draw while the process ends.
	static LazyLibrary* library = new LazyLibrary(TESSOLT_FREETYPE_SONAME, Bind);
	return library->Load(error);
}
