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

TESSOLT_LAZY_CALLS(ResolvCalls, TESSOLT_RESOLV_CALLS)

#define ns_get16 (ResolvCalls::sTable.ns_get16)
#define ns_initparse (ResolvCalls::sTable.ns_initparse)
#define ns_parserr (ResolvCalls::sTable.ns_parserr)
