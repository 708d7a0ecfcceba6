#pragma once

#include <Looper.h>
#include <Messenger.h>

class BWindow;

// The application object. Run() loops on the calling thread until B_QUIT_REQUESTED
// reaches it and QuitRequested agrees.
class BApplication : public BLooper {
public:
	explicit BApplication(const char* signature);
	BApplication(const char* signature, status_t* error);
	virtual ~BApplication();

	status_t InitCheck() const;
	virtual thread_id Run();
	virtual void Quit();
	virtual bool QuitRequested(); // asks every window; true when all agree
	virtual void ReadyToRun();
	virtual void MessageReceived(BMessage* message);
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void RefsReceived(BMessage* message);
	virtual void AboutRequested();

	const char* Signature() const;
	int32 CountWindows() const;
	BWindow* WindowAt(int32 index) const;

	// False for the second start of a single-launch application: it has handed over to the
	// first one, makes no window, and Run() returns at once.
	bool IsLaunching() const;

private:
	friend class BWindow;
	void RegisterWindow(BWindow* window);
	void UnregisterWindow(BWindow* window);

	struct Impl;
	std::unique_ptr<Impl> fImpl;
	status_t fInitStatus = B_NO_INIT;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
