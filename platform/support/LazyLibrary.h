#pragma once

#include <SupportDefs.h>

#include <mutex>
#include <string>

// A shared library opened at its first use instead of at the program's start: once, by
// whichever thread comes first, and kept open until the process ends. The binder given with
// it resolves the functions the program calls into typed pointers.
class LazyLibrary {
public:
	typedef void (*binder)(LazyLibrary& library);

	LazyLibrary(const char* soname, binder bind);

	// B_OK once the library is open and every function resolved; otherwise B_MISSING_LIBRARY
	// or B_MISSING_SYMBOL, with error (when not NULL) naming the library and the loader's reason.
	status_t Load(std::string* error = NULL);

	// For the binder: the library's function name into *slot (NULL, and Load fails, when it
	// has none). Function is the pointer type of the declaration, e.g. decltype(&::name).
	template<typename Function>
	void Resolve(const char* name, Function* slot)
	{
		*slot = reinterpret_cast<Function>(Symbol(name));
	}

	const char* Soname() const { return fSoname; }

private:
	void Open();
	void* Symbol(const char* name);

	const char* fSoname;
	binder fBind;
	std::once_flag fOnce;
	void* fHandle = NULL;
	status_t fStatus = B_NO_INIT;
	std::string fError;
};

// For the lists of functions (X-macros) of a lazily opened library: one typed pointer per name,
// declared from the library's own header, and its resolution into table, inside a binder whose
// LazyLibrary is named library.
#define TESSOLT_LAZY_POINTER(name) decltype(&::name) name;
#define TESSOLT_LAZY_RESOLVE(name) library.Resolve(#name, &table.name);

// A library's calls as a struct Name: Load() opens it (error names the library and the loader's
// reason on a fault) and sTable holds a typed pointer for each function of the list.
#define TESSOLT_LAZY_CALLS(Name, LIST) \
	struct Name { \
		static status_t Load(std::string* error = NULL); \
		struct Table { \
			LIST(TESSOLT_LAZY_POINTER) \
		}; \
		static Table sTable; \
		static void Bind(LazyLibrary& library) \
		{ \
			Table& table = sTable; \
			LIST(TESSOLT_LAZY_RESOLVE) \
		} \
	};

// Its definitions, in one source file. The library is never destroyed: a thread may still use
// it while the process ends.
#define TESSOLT_LAZY_CALLS_DEFINE(Name, SONAME) \
	Name::Table Name::sTable; \
	status_t Name::Load(std::string* error) \
	{ \
		static LazyLibrary* library = new LazyLibrary(SONAME, Bind); \
		return library->Load(error); \
	}
