#pragma once

// libresolv (the parser of DNS answers) is opened when a server is first looked up in the DNS,
// not by the loader before main. Included after <resolv.h>, this routes the file's calls through
// the functions ResolvCalls::Load() resolved; call them only after it gave B_OK. A function
// missing from the list makes the link fail.

#include <LazyLibrary.h>
#include <SupportDefs.h>

#include <arpa/nameser.h>
#include <resolv.h>

#include <string>

#define TESSOLT_RESOLV_CALLS(X) \
	X(ns_get16) \
	X(ns_initparse) \
	X(ns_parserr)

struct ResolvCalls {
	// On a fault, error names the library and the loader's reason.
	static status_t Load(std::string* error = NULL);

	struct Table {
		TESSOLT_RESOLV_CALLS(TESSOLT_LAZY_POINTER)
	};
	static Table sTable;

	static void Bind(LazyLibrary& library)
	{
		Table& table = sTable;
		TESSOLT_RESOLV_CALLS(TESSOLT_LAZY_RESOLVE)
	}
};

#define ns_get16 (ResolvCalls::sTable.ns_get16)
#define ns_initparse (ResolvCalls::sTable.ns_initparse)
#define ns_parserr (ResolvCalls::sTable.ns_parserr)
