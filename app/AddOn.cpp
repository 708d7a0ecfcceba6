#include "TessoltWindow.h"

#include <Entry.h>
#include <Message.h>
#include <Messenger.h>
#include <Node.h>
#include <OS.h>

extern "C" void process_refs(entry_ref directory, BMessage* message, void* reserved);

// The file manager's entry: opens a window on the selection and returns once it has closed.
extern "C" void process_refs(entry_ref, BMessage* message, void*)
{
	CTessoltWindow* window = new CTessoltWindow();
	window->Show();

	// The window may close at any time now and delete itself; reach it only through a messenger.
	BMessenger messenger(window);
	thread_id thread = -1;
	if (messenger.LockTarget() == B_OK) {
		thread = window->Thread();
		window->Unlock();
	}

	entry_ref ref;
	BNode node;
	for (int32 i = 0; message != NULL && message->FindRef("refs", i, &ref) == B_OK; i++) {
		node.SetTo(&ref);
		if (node.InitCheck() != B_OK)
			continue;
		if (messenger.LockTarget() != B_OK)
			break;
		window->AddRef(&ref);
		window->Unlock();
	}

	if (thread >= 0) {
		status_t exitValue;
		wait_for_thread(thread, &exitValue);
	}
}
