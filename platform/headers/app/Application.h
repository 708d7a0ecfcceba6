#pragma once

#include <Looper.h>
#include <Messenger.h>

class BResources;
class BWindow;

// The application object. Run() loops on the calling thread until B_QUIT_REQUESTED
// reaches it and QuitRequested agrees; it returns once the threads of all windows have ended.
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
	virtual void DispatchMessage(BMessage* message, BHandler* handler);
	virtual void MessageReceived(BMessage* message);
	virtual void ArgvReceived(int32 argc, char** argv);
	virtual void RefsReceived(BMessage* message);
	virtual void AboutRequested();

	const char* Signature() const;
	int32 CountWindows() const;
	BWindow* WindowAt(int32 index) const;

	// True in every application that runs: a second start of a single-launch application
	// hands over to the first one (which gets B_PRIVATE_ACTIVATE) and ends the process with
	// status 0 inside the constructor, before it can make a window.
	bool IsLaunching() const;

	// The resources of the running executable; NULL when they cannot be read.
	static BResources* AppResources();

protected:
	// The window registry behind RegisterWindow: looper is the window as a BLooper.
	void AddWindow(BWindow* window, BLooper* looper);
	void RemoveWindow(BWindow* window);

private:
	friend class BWindow;
	// Called by BWindow's constructor and destructor; a template so that the conversion to
	// BLooper happens where BWindow is complete.
	template <class Window> void RegisterWindow(Window* window) { AddWindow(window, window); }
	template <class Window> void UnregisterWindow(Window* window) { RemoveWindow(window); }

	void CheckLaunch();
	void ActivateWindows();
	void CloseRemainingWindows();
	void WaitForWindows();

	struct Impl;
	std::unique_ptr<Impl> fImpl;
	status_t fInitStatus = B_NO_INIT;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
