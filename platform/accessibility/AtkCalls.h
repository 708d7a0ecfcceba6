/*
 * Turns lists of function names into one table of function pointers per library, and then turns
 * the plain names into calls through those tables. A list is expanded twice, once to declare the
 * table's members and once in the Bind function that fills them when the library is opened. After
 * the defines at the end, g_free(p) in an including file means AtkCalls::sGLib.g_free(p). A
 * further function therefore needs two things: its name in the list of its library and an undef
 * and define below.
 */
#pragma once

// GLib, GObject, GIO, ATK and ATK's bridge to AT-SPI are opened only when a screen reader's bus is
// there (see Accessibility.h). Included after every GLib and ATK header of a source file, this
// routes that file's calls through the functions resolved by AtkCalls::Load...(): call them only
// after it gave B_OK. A function missing from these lists makes the program's link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <atk-bridge.h>
#include <atk/atk.h>
#include <gio/gio.h>

#include <string>

// X is applied to one name after another with nothing between them, so the macro passed in has to
// bring its own semicolon. List and defines must agree: a define whose name is not in the list
// points at a member that does not exist and fails to compile where it is used, while a name that
// is only in the list leaves its calls going straight to the library.
#define TESSOLT_GLIB_CALLS(X) \
	X(g_error_free) \
	X(g_free) \
	X(g_idle_source_new) \
	X(g_main_loop_new) \
	X(g_main_loop_quit) \
	X(g_main_loop_run) \
	X(g_main_loop_unref) \
	X(g_source_attach) \
	X(g_source_set_callback) \
	X(g_source_unref) \
	X(g_strdup) \
	X(g_strfreev) \
	X(g_strndup) \
	X(g_strsplit) \
	X(g_unichar_isalnum) \
	X(g_utf8_get_char) \
	X(g_utf8_offset_to_pointer) \
	X(g_utf8_pointer_to_offset) \
	X(g_utf8_strlen) \
	X(g_variant_get) \
	X(g_variant_get_boolean) \
	X(g_variant_new) \
	X(g_variant_unref)

// Some of these are seldom written out in a source file. The macros of GObject's headers expand to
// them, so they have to be listed as soon as such a macro is used.
#define TESSOLT_GOBJECT_CALLS(X) \
	X(g_object_new) \
	X(g_object_ref) \
	X(g_object_unref) \
	X(g_signal_add_emission_hook) \
	X(g_signal_emit_by_name) \
	X(g_signal_lookup) \
	X(g_signal_remove_emission_hook) \
	X(g_type_add_interface_static) \
	X(g_type_class_peek_parent) \
	X(g_type_check_instance_is_a) \
	X(g_type_class_ref) \
	X(g_type_default_interface_ref) \
	X(g_type_from_name) \
	X(g_type_register_static)

// What AtkBusProbe needs to look at the session bus, kept apart from ATK so that LoadGio can do
// without it. The g_variant functions it also uses belong to GLib and are in that list.
#define TESSOLT_GIO_CALLS(X) \
	X(g_bus_get_sync) \
	X(g_dbus_connection_call_sync) \
	X(g_dbus_connection_set_exit_on_close) \
	X(g_dbus_connection_signal_subscribe) \
	X(g_dbus_connection_signal_unsubscribe)

// The get_type functions stand behind ATK's type macros: ATK_TYPE_UTIL in SetUpUtil of
// AtkBackend.cpp expands to atk_util_get_type().
#define TESSOLT_ATK_CALLS(X) \
	X(atk_action_get_type) \
	X(atk_component_get_type) \
	X(atk_object_add_relationship) \
	X(atk_object_get_type) \
	X(atk_object_notify_state_change) \
	X(atk_object_remove_relationship) \
	X(atk_object_set_description) \
	X(atk_object_set_name) \
	X(atk_object_set_parent) \
	X(atk_object_set_role) \
	X(atk_selection_get_type) \
	X(atk_state_set_add_state) \
	X(atk_state_set_new) \
	X(atk_text_get_type) \
	X(atk_util_get_type) \
	X(atk_window_get_type)

// The bridge is only started from here; after that it works through ATK's signals and the AtkUtil
// functions.
#define TESSOLT_ATK_BRIDGE_CALLS(X) \
	X(atk_bridge_adaptor_init)

// Has static members only and is not meant to be instantiated. A table holds nothing to call until
// its Bind function has run.
struct AtkCalls {
	// GLib, GObject and GIO, for looking at the session bus.
	static status_t LoadGio(std::string* error = NULL);
	// Those and ATK with its bridge.
	static status_t LoadAtk(std::string* error = NULL);

	struct GLib {
		// Expanded above the defines, while g_free and the rest still name the library's own
		// functions. Below them the same list would expand to accesses to this very table.
		TESSOLT_GLIB_CALLS(TESSOLT_LAZY_POINTER)
	};
	static GLib sGLib;
	static void BindGLib(LazyLibrary& library)
	{
		// The resolve macro works on the names library and table, which is why each Bind function
		// has them both and why neither can be renamed alone.
		GLib& table = sGLib;
		TESSOLT_GLIB_CALLS(TESSOLT_LAZY_RESOLVE)
	}

	struct GObject {
		TESSOLT_GOBJECT_CALLS(TESSOLT_LAZY_POINTER)
	};
	static GObject sGObject;
	static void BindGObject(LazyLibrary& library)
	{
		GObject& table = sGObject;
		TESSOLT_GOBJECT_CALLS(TESSOLT_LAZY_RESOLVE)
	}

	struct Gio {
		TESSOLT_GIO_CALLS(TESSOLT_LAZY_POINTER)
	};
	static Gio sGio;
	static void BindGio(LazyLibrary& library)
	{
		// Run by LoadGio as the last of its three, after GLib and GObject.
		Gio& table = sGio;
		TESSOLT_GIO_CALLS(TESSOLT_LAZY_RESOLVE)
	}

	struct Atk {
		TESSOLT_ATK_CALLS(TESSOLT_LAZY_POINTER)
	};
	static Atk sAtk;
	static void BindAtk(LazyLibrary& library)
	{
		Atk& table = sAtk;
		TESSOLT_ATK_CALLS(TESSOLT_LAZY_RESOLVE)
	}

	struct AtkBridge {
		TESSOLT_ATK_BRIDGE_CALLS(TESSOLT_LAZY_POINTER)
	};
	static AtkBridge sAtkBridge;
	static void BindAtkBridge(LazyLibrary& library)
	{
		AtkBridge& table = sAtkBridge;
		TESSOLT_ATK_BRIDGE_CALLS(TESSOLT_LAZY_RESOLVE)
	}

};

#undef g_error_free
// A define without parameters, so that it also holds where a function is passed on rather than
// called, as g_free is to g_signal_add_emission_hook in AddListener. A macro's name is not
// expanded again inside its own expansion, so the one after the dot stays the member's name.
#define g_error_free (AtkCalls::sGLib.g_error_free)
#undef g_free
#define g_free (AtkCalls::sGLib.g_free)
#undef g_idle_source_new
#define g_idle_source_new (AtkCalls::sGLib.g_idle_source_new)
#undef g_main_loop_new
#define g_main_loop_new (AtkCalls::sGLib.g_main_loop_new)
#undef g_main_loop_quit
#define g_main_loop_quit (AtkCalls::sGLib.g_main_loop_quit)
#undef g_main_loop_unref
#define g_main_loop_unref (AtkCalls::sGLib.g_main_loop_unref)
#undef g_main_loop_run
#define g_main_loop_run (AtkCalls::sGLib.g_main_loop_run)
#undef g_source_attach
#define g_source_attach (AtkCalls::sGLib.g_source_attach)
#undef g_source_set_callback
#define g_source_set_callback (AtkCalls::sGLib.g_source_set_callback)
#undef g_source_unref
#define g_source_unref (AtkCalls::sGLib.g_source_unref)
#undef g_strdup
#define g_strdup (AtkCalls::sGLib.g_strdup)
#undef g_strfreev
#define g_strfreev (AtkCalls::sGLib.g_strfreev)
#undef g_strndup
#define g_strndup (AtkCalls::sGLib.g_strndup)
#undef g_strsplit
#define g_strsplit (AtkCalls::sGLib.g_strsplit)
#undef g_unichar_isalnum
#define g_unichar_isalnum (AtkCalls::sGLib.g_unichar_isalnum)
#undef g_utf8_get_char
#define g_utf8_get_char (AtkCalls::sGLib.g_utf8_get_char)
#undef g_utf8_offset_to_pointer
#define g_utf8_offset_to_pointer (AtkCalls::sGLib.g_utf8_offset_to_pointer)
#undef g_utf8_pointer_to_offset
#define g_utf8_pointer_to_offset (AtkCalls::sGLib.g_utf8_pointer_to_offset)
#undef g_utf8_strlen
#define g_utf8_strlen (AtkCalls::sGLib.g_utf8_strlen)
#undef g_variant_get
#define g_variant_get (AtkCalls::sGLib.g_variant_get)
#undef g_variant_get_boolean
#define g_variant_get_boolean (AtkCalls::sGLib.g_variant_get_boolean)
#undef g_variant_new
// Takes variable arguments, like g_variant_get and g_signal_emit_by_name, so the member must have
// exactly the function's own type for the arguments to be passed rightly.
#define g_variant_new (AtkCalls::sGLib.g_variant_new)
#undef g_variant_unref
#define g_variant_unref (AtkCalls::sGLib.g_variant_unref)

#undef g_object_new
#define g_object_new (AtkCalls::sGObject.g_object_new)
#undef g_object_ref
// GLib's headers may define this name as a macro themselves, to give the result the argument's
// type. The undef makes way for ours; with it the result is a plain gpointer, which C++ needs
// cast.
#define g_object_ref (AtkCalls::sGObject.g_object_ref)
#undef g_object_unref
#define g_object_unref (AtkCalls::sGObject.g_object_unref)
#undef g_signal_add_emission_hook
#define g_signal_add_emission_hook (AtkCalls::sGObject.g_signal_add_emission_hook)
#undef g_signal_emit_by_name
#define g_signal_emit_by_name (AtkCalls::sGObject.g_signal_emit_by_name)
#undef g_signal_lookup
#define g_signal_lookup (AtkCalls::sGObject.g_signal_lookup)
#undef g_signal_remove_emission_hook
#define g_signal_remove_emission_hook (AtkCalls::sGObject.g_signal_remove_emission_hook)
#undef g_type_add_interface_static
#define g_type_add_interface_static (AtkCalls::sGObject.g_type_add_interface_static)
#undef g_type_class_peek_parent
#define g_type_class_peek_parent (AtkCalls::sGObject.g_type_class_peek_parent)
#undef g_type_check_instance_is_a
// Macros are expanded where they are used, so those of GLib's headers that call this function come
// through here too, though they were defined earlier.
#define g_type_check_instance_is_a (AtkCalls::sGObject.g_type_check_instance_is_a)
#undef g_type_class_ref
#define g_type_class_ref (AtkCalls::sGObject.g_type_class_ref)
#undef g_type_default_interface_ref
#define g_type_default_interface_ref (AtkCalls::sGObject.g_type_default_interface_ref)
#undef g_type_from_name
#define g_type_from_name (AtkCalls::sGObject.g_type_from_name)
#undef g_type_register_static
#define g_type_register_static (AtkCalls::sGObject.g_type_register_static)

#undef g_bus_get_sync
// This and the other GIO calls can be used once LoadGio gave B_OK; the ATK ones below need
// LoadAtk.
#define g_bus_get_sync (AtkCalls::sGio.g_bus_get_sync)
#undef g_dbus_connection_signal_subscribe
#define g_dbus_connection_signal_subscribe (AtkCalls::sGio.g_dbus_connection_signal_subscribe)
#undef g_dbus_connection_signal_unsubscribe
#define g_dbus_connection_signal_unsubscribe (AtkCalls::sGio.g_dbus_connection_signal_unsubscribe)
#undef g_dbus_connection_set_exit_on_close
#define g_dbus_connection_set_exit_on_close (AtkCalls::sGio.g_dbus_connection_set_exit_on_close)
#undef g_dbus_connection_call_sync
#define g_dbus_connection_call_sync (AtkCalls::sGio.g_dbus_connection_call_sync)

#undef atk_action_get_type
#define atk_action_get_type (AtkCalls::sAtk.atk_action_get_type)
#undef atk_component_get_type
#define atk_component_get_type (AtkCalls::sAtk.atk_component_get_type)
#undef atk_object_add_relationship
#define atk_object_add_relationship (AtkCalls::sAtk.atk_object_add_relationship)
#undef atk_object_get_type
#define atk_object_get_type (AtkCalls::sAtk.atk_object_get_type)
#undef atk_object_notify_state_change
#define atk_object_notify_state_change (AtkCalls::sAtk.atk_object_notify_state_change)
#undef atk_object_remove_relationship
#define atk_object_remove_relationship (AtkCalls::sAtk.atk_object_remove_relationship)
#undef atk_object_set_description
#define atk_object_set_description (AtkCalls::sAtk.atk_object_set_description)
#undef atk_object_set_name
#define atk_object_set_name (AtkCalls::sAtk.atk_object_set_name)
#undef atk_object_set_parent
#define atk_object_set_parent (AtkCalls::sAtk.atk_object_set_parent)
#undef atk_object_set_role
#define atk_object_set_role (AtkCalls::sAtk.atk_object_set_role)
#undef atk_selection_get_type
#define atk_selection_get_type (AtkCalls::sAtk.atk_selection_get_type)
#undef atk_state_set_add_state
#define atk_state_set_add_state (AtkCalls::sAtk.atk_state_set_add_state)
#undef atk_state_set_new
#define atk_state_set_new (AtkCalls::sAtk.atk_state_set_new)
#undef atk_text_get_type
#define atk_text_get_type (AtkCalls::sAtk.atk_text_get_type)
#undef atk_util_get_type
#define atk_util_get_type (AtkCalls::sAtk.atk_util_get_type)
#undef atk_window_get_type
#define atk_window_get_type (AtkCalls::sAtk.atk_window_get_type)

#undef atk_bridge_adaptor_init
// In the table filled last, so when this can be called the others can be too.
#define atk_bridge_adaptor_init (AtkCalls::sAtkBridge.atk_bridge_adaptor_init)

