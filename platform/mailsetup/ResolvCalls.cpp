#include "ResolvCalls.h"

ResolvCalls::Table ResolvCalls::sTable;

status_t ResolvCalls::Load(std::string* error)
{
	// Never destroyed: a lookup may still run while the process ends.
	static LazyLibrary* library = new LazyLibrary(TESSOLT_RESOLV_SONAME, Bind);
	return library->Load(error);
}
