#include <FontconfigCalls.h>

FontconfigCalls::Table FontconfigCalls::sTable;

status_t FontconfigCalls::Load(std::string* error)
{
	static LazyLibrary library(TESSOLT_FONTCONFIG_SONAME, Bind);
	return library.Load(error);
}
