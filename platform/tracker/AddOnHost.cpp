// tessolt-addon-host: stands in for the file manager. Loads an add-on, hands it the files
// named on the command line as a selection, and quits once the add-on's entry has returned.

#include <AppDefs.h>
#include <Application.h>
#include <Entry.h>
#include <Message.h>
#include <OS.h>
#include <TrackerAddOn.h>

#include "StoragePaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

struct Call {
	process_refs_func entry;
	BMessage selection;
	entry_ref directory;
	int calls;
};

status_t RunAddOn(void* data)
{
	Call* call = static_cast<Call*>(data);
	// Each call is given a selection of its own; the last takes the host's.
	for (int i = 0; i + 1 < call->calls; i++) {
		BMessage selection(call->selection);
		call->entry(call->directory, &selection, NULL);
	}
	call->entry(call->directory, &call->selection, NULL);
	be_app->PostMessage(B_QUIT_REQUESTED);
	return B_OK;
}

int Usage()
{
	fprintf(stderr, "usage: tessolt-addon-host [--calls N] ADD-ON FILE...\n");
	return 2;
}

} // namespace

int main(int argc, char** argv)
{
	int calls = 1;
	int next = 1;
	if (next + 1 < argc && strcmp(argv[next], "--calls") == 0) {
		char* end;
		long count = strtol(argv[next + 1], &end, 10);
		if (*end != '\0' || count < 1 || count > 1000000)
			return Usage();
		calls = (int)count;
		next += 2;
	}
	if (next >= argc)
		return Usage();

	const char* addOnPath = argv[next++];
	// The add-on is a file: a bare name is one in the working folder, not a library to search for.
	std::string file = strchr(addOnPath, '/') != NULL ? addOnPath : std::string("./") + addOnPath;
	void* addOn = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (addOn == NULL) {
		fprintf(stderr, "tessolt-addon-host: cannot load %s: %s\n", addOnPath, dlerror());
		return 1;
	}
	process_refs_func entry = reinterpret_cast<process_refs_func>(dlsym(addOn, "process_refs"));
	if (entry == NULL) {
		fprintf(stderr, "tessolt-addon-host: %s has no process_refs entry\n", addOnPath);
		return 1;
	}

	new BApplication("application/x-vnd.tessolt-addon-host");

	Call* call = new Call{entry, BMessage(B_REFS_RECEIVED), entry_ref(), calls};
	// The folder the selection was made in: where a file manager runs its actions.
	char folder[4096];
	if (getcwd(folder, sizeof(folder)) != NULL)
		get_ref_for_path(folder, &call->directory);
	// A selection is made in one folder: its path is resolved once for a run of its files.
	storage_paths::folder_memo memo;
	entry_ref ref;
	for (int i = next; i < argc; i++) {
		// A file that cannot be resolved is passed over, as a file manager would.
		if (storage_paths::ref_for_path(argv[i], &ref, &memo) == B_OK)
			call->selection.AddRef("refs", &ref);
	}

	thread_id thread = spawn_thread(RunAddOn, "add-on call", B_NORMAL_PRIORITY, call);
	resume_thread(thread);
	be_app->Run();
	status_t result;
	wait_for_thread(thread, &result);
	delete call;
	return 0;
}
