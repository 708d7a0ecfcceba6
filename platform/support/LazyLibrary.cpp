#include <LazyLibrary.h>

#include <cstdlib>
#include <dlfcn.h>

namespace {

// Once the process's end has run a library's destructors, opening it again runs its
// constructors a second time (GObject's abort then). So the end waits for an opening under way,
// and none starts after it.
struct Ending {
	std::mutex lock;
	bool ended = false;
};

Ending& TheEnd()
{
	static Ending* ending = [] {
		atexit([] {
			std::lock_guard<std::mutex> guard(TheEnd().lock);
			TheEnd().ended = true;
		});
		return new Ending;
	}();
	return *ending;
}

} // namespace

LazyLibrary::LazyLibrary(const char* soname, binder bind)
	:
	fSoname(soname),
	fBind(bind)
{
}

status_t LazyLibrary::Load(std::string* error)
{
	std::call_once(fOnce, &LazyLibrary::Open, this);
	if (fStatus != B_OK && error != NULL)
		*error = fError;
	return fStatus;
}

void LazyLibrary::Open()
{
	Ending& end = TheEnd();
	{
		std::lock_guard<std::mutex> guard(end.lock);
		if (end.ended) {
			fStatus = B_MISSING_LIBRARY;
			fError = std::string("The library ") + fSoname + " is not opened: the program is ending.";
			return;
		}
		fHandle = dlopen(fSoname, RTLD_NOW | RTLD_LOCAL);
	}
	if (fHandle == NULL) {
		const char* reason = dlerror();
		fStatus = B_MISSING_LIBRARY;
		fError = std::string("The library ") + fSoname + " could not be loaded ("
			+ (reason != NULL ? reason : "no reason given") + ").";
		return;
	}
	// Never closed: the pointers resolved from it stay valid for the life of the process.
	fStatus = B_OK;
	fBind(*this);
}

void* LazyLibrary::Symbol(const char* name)
{
	// After one missing symbol the binder's remaining lookups give NULL, so fError keeps the first
	// name that failed.
	if (fStatus != B_OK)
		return NULL;
	// Clears an older error, so that the text read below belongs to this lookup.
	dlerror();
	void* address = dlsym(fHandle, name);
	if (address == NULL) {
		const char* reason = dlerror();
		fStatus = B_MISSING_SYMBOL;
		fError = std::string("The library ") + fSoname + " has no function " + name + " ("
			+ (reason != NULL ? reason : "no reason given") + ").";
	}
	return address;
}
