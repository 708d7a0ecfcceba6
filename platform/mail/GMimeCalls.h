/*
 * Calls to GLib, GObject and GMime go through three tables of function pointers, so the libraries
 * need not be linked to the program. Each list of names is expanded twice, once into the fields of
 * a table and once into the binder that fills it. The binders are handed to the LazyLibrary
 * objects behind LoadGLib() and Load(), and the tables are statics shared by the files that
 * include this. The defines at the end replace each listed name by its table field, so calling
 * code reads as it would for the plain libraries.
 */
#pragma once

// GLib, GObject and GMime are opened at the first mail made or address list read, not when a
// program starts. Included after every GLib and GMime header of a source file, this routes
// that file's calls, and those of the type-check macros it uses, through the functions
// resolved by GMimeCalls::Load() (or LoadGLib() for the GLib ones): call them only after it
// gave B_OK. A function missing from these lists makes the program's link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <gmime/gmime.h>

#include <string>

// A new function needs an entry in a list and a define below. With the define alone, a call does
// not compile, since the table has no such field; with the entry alone, the pointer is there but
// calls still go to the library's own symbol. The names are grouped by library because each binder
// is given just one.
#define TESSOLT_GLIB_CALLS(X) \
	X(g_base64_encode) \
	X(g_date_time_new_now_local) \
	X(g_date_time_unref) \
	X(g_free) \
	X(g_string_free) \
	X(g_string_new) \
	X(g_utf8_make_valid) \
	X(g_utf8_validate)

// The type-check functions are rarely seen by name in calling code: casts such as
// GMIME_OBJECT(fMessage) expand to g_type_check_instance_cast when cast checks are on, and the "is
// a" tests to g_type_check_instance_is_a.
#define TESSOLT_GOBJECT_CALLS(X) \
	X(g_object_unref) \
	X(g_type_check_instance_cast) \
	X(g_type_check_instance_is_a)

// The _get_type functions serve those same macros: GMIME_PART(text) calls g_mime_part_get_type to
// learn the type to check against.
#define TESSOLT_GMIME_CALLS(X) \
	X(g_mime_data_wrapper_new_with_stream) \
	X(g_mime_format_options_new) \
	X(g_mime_format_options_set_newline_format) \
	X(g_mime_header_list_get_header) \
	X(g_mime_header_set_raw_value) \
	X(g_mime_init) \
	X(g_mime_message_get_addresses) \
	X(g_mime_message_get_from) \
	X(g_mime_message_new) \
	X(g_mime_message_set_date) \
	X(g_mime_message_set_message_id) \
	X(g_mime_message_set_mime_part) \
	X(g_mime_message_set_subject) \
	X(g_mime_multipart_get_boundary) \
	X(g_mime_multipart_new_with_subtype) \
	X(g_mime_object_append_header) \
	X(g_mime_object_encode) \
	X(g_mime_object_get_header_list) \
	X(g_mime_object_get_headers) \
	X(g_mime_object_get_type) \
	X(g_mime_object_remove_header) \
	X(g_mime_object_set_header) \
	X(g_mime_object_to_string) \
	X(g_mime_param_list_encode) \
	X(g_mime_param_list_get_parameter) \
	X(g_mime_param_list_new) \
	X(g_mime_param_list_set_parameter) \
	X(g_mime_param_set_charset) \
	X(g_mime_param_set_encoding_method) \
	X(g_mime_parser_options_new) \
	X(g_mime_parser_options_set_address_compliance_mode) \
	X(g_mime_part_get_type) \
	X(g_mime_part_set_content) \
	X(g_mime_stream_mem_new_with_buffer) \
	X(g_mime_text_part_new_with_subtype) \
	X(g_mime_text_part_set_charset) \
	X(g_mime_utils_generate_message_id) \
	X(internet_address_group_get_members) \
	X(internet_address_group_get_type) \
	X(internet_address_get_name) \
	X(internet_address_list_add) \
	X(internet_address_list_append) \
	X(internet_address_list_clear) \
	X(internet_address_list_get_address) \
	X(internet_address_list_length) \
	X(internet_address_list_new) \
	X(internet_address_list_parse) \
	X(internet_address_mailbox_get_idn_addr) \
	X(internet_address_mailbox_get_type) \
	X(internet_address_mailbox_new) \
	X(internet_address_set_charset)

// The pointers and binders are written here while the names still mean the library's functions.
struct GMimeCalls {
	// GLib alone, for its UTF-8 functions.
	static status_t LoadGLib(std::string* error = NULL);
	// GLib, GObject and GMime. On a fault, error names the library and the loader's reason.
	static status_t Load(std::string* error = NULL);

	// A field bears the very name of the function it points to: X(g_free) gives sGLib.g_free,
	// which the define for g_free relies on.
	struct GLib {
		TESSOLT_GLIB_CALLS(TESSOLT_LAZY_POINTER)
	};
	struct GObject {
		TESSOLT_GOBJECT_CALLS(TESSOLT_LAZY_POINTER)
	};
	struct GMime {
		TESSOLT_GMIME_CALLS(TESSOLT_LAZY_POINTER)
	};
	// Static storage starts the tables zeroed, so a call made before its binder has run goes
	// through a null pointer. LoadGLib() sees to sGLib alone: if nothing else was loaded, g_free
	// can be called after it but g_object_unref cannot.
	static GLib sGLib;
	static GObject sGObject;
	static GMime sGMime;

	static void BindGLib(LazyLibrary& library)
	{
		// The list hands on only a function name, so the resolve macro depends on the local names
		// "table" and "library"; keep them the same in all three binders.
		GLib& table = sGLib;
		TESSOLT_GLIB_CALLS(TESSOLT_LAZY_RESOLVE)
	}
	static void BindGObject(LazyLibrary& library)
	{
		GObject& table = sGObject;
		TESSOLT_GOBJECT_CALLS(TESSOLT_LAZY_RESOLVE)
	}
	// Load() takes this library last and stops at the first one that fails, so sGMime may be
	// unfilled while sGLib is already in use.
	static void BindGMime(LazyLibrary& library)
	{
		GMime& table = sGMime;
		TESSOLT_GMIME_CALLS(TESSOLT_LAZY_RESOLVE)
	}
};


// g_free(text) now becomes (GMimeCalls::sGLib.g_free)(text); the inner g_free stays, as a macro is
// not expanded again within its own replacement. The defines take no arguments, so a bare name,
// such as one passed as a callback, turns into the pointer too. Moved above the struct, they would
// rewrite the names in the lists before these became fields.
#define g_base64_encode (GMimeCalls::sGLib.g_base64_encode)
#define g_date_time_new_now_local (GMimeCalls::sGLib.g_date_time_new_now_local)
#define g_date_time_unref (GMimeCalls::sGLib.g_date_time_unref)
#define g_free (GMimeCalls::sGLib.g_free)
#define g_string_free (GMimeCalls::sGLib.g_string_free)
#define g_string_new (GMimeCalls::sGLib.g_string_new)
#define g_utf8_make_valid (GMimeCalls::sGLib.g_utf8_make_valid)
#define g_utf8_validate (GMimeCalls::sGLib.g_utf8_validate)

// Calling code has to use the plain name: GMimeCalls::sGObject.g_object_unref written out after
// this point does not compile, because its last part is itself replaced.
#define g_object_unref (GMimeCalls::sGObject.g_object_unref)
#define g_type_check_instance_cast (GMimeCalls::sGObject.g_type_check_instance_cast)
#define g_type_check_instance_is_a (GMimeCalls::sGObject.g_type_check_instance_is_a)

#define g_mime_data_wrapper_new_with_stream (GMimeCalls::sGMime.g_mime_data_wrapper_new_with_stream)
#define g_mime_format_options_new (GMimeCalls::sGMime.g_mime_format_options_new)
#define g_mime_format_options_set_newline_format (GMimeCalls::sGMime.g_mime_format_options_set_newline_format)
#define g_mime_header_list_get_header (GMimeCalls::sGMime.g_mime_header_list_get_header)
#define g_mime_header_set_raw_value (GMimeCalls::sGMime.g_mime_header_set_raw_value)
#define g_mime_init (GMimeCalls::sGMime.g_mime_init)
#define g_mime_message_get_addresses (GMimeCalls::sGMime.g_mime_message_get_addresses)
#define g_mime_message_get_from (GMimeCalls::sGMime.g_mime_message_get_from)
#define g_mime_message_new (GMimeCalls::sGMime.g_mime_message_new)
#define g_mime_message_set_date (GMimeCalls::sGMime.g_mime_message_set_date)
#define g_mime_message_set_message_id (GMimeCalls::sGMime.g_mime_message_set_message_id)
#define g_mime_message_set_mime_part (GMimeCalls::sGMime.g_mime_message_set_mime_part)
#define g_mime_message_set_subject (GMimeCalls::sGMime.g_mime_message_set_subject)
#define g_mime_multipart_get_boundary (GMimeCalls::sGMime.g_mime_multipart_get_boundary)
#define g_mime_multipart_new_with_subtype (GMimeCalls::sGMime.g_mime_multipart_new_with_subtype)
#define g_mime_object_append_header (GMimeCalls::sGMime.g_mime_object_append_header)
#define g_mime_object_encode (GMimeCalls::sGMime.g_mime_object_encode)
#define g_mime_object_get_header_list (GMimeCalls::sGMime.g_mime_object_get_header_list)
#define g_mime_object_get_headers (GMimeCalls::sGMime.g_mime_object_get_headers)
#define g_mime_object_get_type (GMimeCalls::sGMime.g_mime_object_get_type)
#define g_mime_object_remove_header (GMimeCalls::sGMime.g_mime_object_remove_header)
#define g_mime_object_set_header (GMimeCalls::sGMime.g_mime_object_set_header)
#define g_mime_object_to_string (GMimeCalls::sGMime.g_mime_object_to_string)
#define g_mime_param_list_encode (GMimeCalls::sGMime.g_mime_param_list_encode)
#define g_mime_param_list_get_parameter (GMimeCalls::sGMime.g_mime_param_list_get_parameter)
#define g_mime_param_list_new (GMimeCalls::sGMime.g_mime_param_list_new)
#define g_mime_param_list_set_parameter (GMimeCalls::sGMime.g_mime_param_list_set_parameter)
#define g_mime_param_set_charset (GMimeCalls::sGMime.g_mime_param_set_charset)
#define g_mime_param_set_encoding_method (GMimeCalls::sGMime.g_mime_param_set_encoding_method)
#define g_mime_parser_options_new (GMimeCalls::sGMime.g_mime_parser_options_new)
#define g_mime_parser_options_set_address_compliance_mode (GMimeCalls::sGMime.g_mime_parser_options_set_address_compliance_mode)
#define g_mime_part_get_type (GMimeCalls::sGMime.g_mime_part_get_type)
#define g_mime_part_set_content (GMimeCalls::sGMime.g_mime_part_set_content)
#define g_mime_stream_mem_new_with_buffer (GMimeCalls::sGMime.g_mime_stream_mem_new_with_buffer)
#define g_mime_text_part_new_with_subtype (GMimeCalls::sGMime.g_mime_text_part_new_with_subtype)
#define g_mime_text_part_set_charset (GMimeCalls::sGMime.g_mime_text_part_set_charset)
#define g_mime_utils_generate_message_id (GMimeCalls::sGMime.g_mime_utils_generate_message_id)
// The internet_address functions have a prefix of their own but are exported by GMime, hence the
// same table.
#define internet_address_group_get_members (GMimeCalls::sGMime.internet_address_group_get_members)
#define internet_address_group_get_type (GMimeCalls::sGMime.internet_address_group_get_type)
#define internet_address_get_name (GMimeCalls::sGMime.internet_address_get_name)
#define internet_address_list_add (GMimeCalls::sGMime.internet_address_list_add)
#define internet_address_list_append (GMimeCalls::sGMime.internet_address_list_append)
#define internet_address_list_clear (GMimeCalls::sGMime.internet_address_list_clear)
#define internet_address_list_get_address (GMimeCalls::sGMime.internet_address_list_get_address)
#define internet_address_list_length (GMimeCalls::sGMime.internet_address_list_length)
#define internet_address_list_new (GMimeCalls::sGMime.internet_address_list_new)
#define internet_address_list_parse (GMimeCalls::sGMime.internet_address_list_parse)
#define internet_address_mailbox_get_idn_addr (GMimeCalls::sGMime.internet_address_mailbox_get_idn_addr)
#define internet_address_mailbox_get_type (GMimeCalls::sGMime.internet_address_mailbox_get_type)
#define internet_address_mailbox_new (GMimeCalls::sGMime.internet_address_mailbox_new)
#define internet_address_set_charset (GMimeCalls::sGMime.internet_address_set_charset)
