#include <GMimeCalls.h>

GMimeCalls::GLib GMimeCalls::sGLib;
GMimeCalls::GObject GMimeCalls::sGObject;
GMimeCalls::GMime GMimeCalls::sGMime;

namespace {

// Never destroyed, as the others: a thread may still use them while the process ends.
LazyLibrary& GLibLibrary()
{
	static LazyLibrary* library = new LazyLibrary(TESSOLT_GLIB_SONAME, GMimeCalls::BindGLib);
	return *library;
}

} // namespace

status_t GMimeCalls::LoadGLib(std::string* error)
{
	return GLibLibrary().Load(error);
}

status_t GMimeCalls::Load(std::string* error)
{
	static LazyLibrary* gobject = new LazyLibrary(TESSOLT_GOBJECT_SONAME, BindGObject);
	static LazyLibrary* gmime = new LazyLibrary(TESSOLT_GMIME_SONAME, BindGMime);
	status_t status = GLibLibrary().Load(error);
	if (status == B_OK)
		status = gobject->Load(error);
	if (status == B_OK)
		status = gmime->Load(error);
	return status;
}
