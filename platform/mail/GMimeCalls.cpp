#include <GMimeCalls.h>

GMimeCalls::GLib GMimeCalls::sGLib;
GMimeCalls::GObject GMimeCalls::sGObject;
GMimeCalls::GMime GMimeCalls::sGMime;

namespace {

LazyLibrary& GLibLibrary()
{
	static LazyLibrary library(TESSOLT_GLIB_SONAME, GMimeCalls::BindGLib);
	return library;
}

} // namespace

status_t GMimeCalls::LoadGLib(std::string* error)
{
	return GLibLibrary().Load(error);
}

status_t GMimeCalls::Load(std::string* error)
{
	static LazyLibrary gobject(TESSOLT_GOBJECT_SONAME, BindGObject);
	static LazyLibrary gmime(TESSOLT_GMIME_SONAME, BindGMime);
	status_t status = GLibLibrary().Load(error);
	if (status == B_OK)
		status = gobject.Load(error);
	if (status == B_OK)
		status = gmime.Load(error);
	return status;
}
