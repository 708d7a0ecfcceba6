#include <FontconfigCalls.h>

FontconfigCalls::Table FontconfigCalls::sTable;

status_t FontconfigCalls::Load(std::string* error)
{
	// Never destroyed: a thread may still use it while the process ends.
	static LazyLibrary* library = new LazyLibrary(TESSOLT_FONTCONFIG_SONAME, Bind);
	return library->Load(error);
}
