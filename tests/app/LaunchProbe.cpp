// A windowless application for the single-launch tests: LaunchProbe SIGNATURE.
// Prints "running" once it is the instance that runs, "window activated" and "activated" when a
// later start hands over to it, and quits when its standard input closes.
#include <AppDefs.h>
#include <Application.h>
#include <Message.h>

#ifdef SINGLE_LAUNCH
#include <ResourceRecord.h>
#include <TypeConstants.h>

B_RESOURCE auto kFlags = resource_record(B_APP_FLAGS_TYPE, 1, "BEOS:APP_FLAGS", resource_uint32(B_SINGLE_LAUNCH));
#endif

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

void say(const char* line)
{
	printf("%s\n", line);
	fflush(stdout);
}

class ProbeApp : public BApplication {
public:
	explicit ProbeApp(const char* signature) : BApplication(signature) {}
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_PRIVATE_ACTIVATE)
			say("activated");
		BApplication::MessageReceived(message);
	}
	void Register(BLooper* window) { AddWindow(reinterpret_cast<BWindow*>(window), window); }
	void Unregister(BLooper* window) { RemoveWindow(reinterpret_cast<BWindow*>(window)); }
};

// Stands for the application's window.
class ProbeWindow : public BLooper {
public:
	explicit ProbeWindow(ProbeApp* app) : BLooper("probe window"), fApp(app) { app->Register(this); }
	~ProbeWindow() override { fApp->Unregister(this); }
	void MessageReceived(BMessage* message) override
	{
		if (message->what == B_PRIVATE_ACTIVATE)
			say("window activated");
	}

private:
	ProbeApp* fApp;
};

} // namespace

int main(int argc, char** argv)
{
	if (argc != 2)
		return 2;
	ProbeApp* app = new ProbeApp(argv[1]);
	ProbeWindow* window = new ProbeWindow(app);
	window->Run();
	say("running");
	std::thread([] {
		char buffer[64];
		while (read(0, buffer, sizeof(buffer)) > 0) {
		}
		be_app->PostMessage(B_QUIT_REQUESTED);
	}).detach();
	app->Run();
	say("done");
	return 0;
}
