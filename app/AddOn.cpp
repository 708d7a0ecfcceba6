#include "TessoltWindow.h"

#include <Entry.h>
#include <Message.h>
#include <Messenger.h>
#include <Node.h>
#include <OS.h>
#include <TrackerAddOn.h>

// The file manager's entry: opens a window on the selection and returns once it has closed.
extern "C" void process_refs(entry_ref, BMessage* message, void*)
{
	CTessoltWindow* window = new CTessoltWindow();

	// Once shown, the window may close at any time and delete itself: from then on it is reached
	// only through the messenger, made while it surely exists. Holding its lock across Show keeps
	// it alive until its thread is known.
	BMessenger messenger(window);
	window->Lock();
	window->Show();
	thread_id thread = window->Thread();
	window->Unlock();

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

	status_t exitValue;
	wait_for_thread(thread, &exitValue);
}
