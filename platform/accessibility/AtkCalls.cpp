/*
 * Holds the tables behind the calls of AtkCalls.h and opens the libraries that fill them, GLib
 * first as the others build on it, stopping at the first that fails.
 */
#include "AtkCalls.h"

AtkCalls::GLib AtkCalls::sGLib;
AtkCalls::GObject AtkCalls::sGObject;
AtkCalls::Gio AtkCalls::sGio;
AtkCalls::Atk AtkCalls::sAtk;
AtkCalls::AtkBridge AtkCalls::sAtkBridge;

namespace {

// Never destroyed: the bus's thread may still use them while the process ends.
LazyLibrary& Library(const char* soname, LazyLibrary::binder bind)
{
	return *new LazyLibrary(soname, bind);
}

} // namespace

status_t AtkCalls::LoadGio(std::string* error)
{
	// Made at the first call and used again by later ones.
	static LazyLibrary& glib = Library(TESSOLT_A11Y_GLIB_SONAME, BindGLib);
	static LazyLibrary& gobject = Library(TESSOLT_A11Y_GOBJECT_SONAME, BindGObject);
	static LazyLibrary& gio = Library(TESSOLT_A11Y_GIO_SONAME, BindGio);
	status_t status = glib.Load(error);
	if (status == B_OK)
		status = gobject.Load(error);
	if (status == B_OK)
		status = gio.Load(error);
	return status;
}

status_t AtkCalls::LoadAtk(std::string* error)
{
	static LazyLibrary& atk = Library(TESSOLT_A11Y_ATK_SONAME, BindAtk);
	static LazyLibrary& bridge = Library(TESSOLT_A11Y_ATK_BRIDGE_SONAME, BindAtkBridge);
	// Opens GLib and GIO as well, since AtkBusProbe returns before LoadGio when the environment
	// names the bus.
	status_t status = LoadGio(error);
	if (status == B_OK)
		status = atk.Load(error);
	if (status == B_OK)
		status = bridge.Load(error);
	return status;
}
