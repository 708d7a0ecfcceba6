// The file manager's action on many files: process_refs called on a thread of its own with a
// selection, as the file manager's process calls it, until the window lists every file and has
// shown it, against the same action on one file. The window is on a private Xvfb through SDL,
// as a user's is.
//
// action_bench [FOLDER [ROUNDS]]: makes 100,000 files in a new folder under FOLDER (default
// $TMPDIR or /tmp), removes it at the end, and prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines, the medians of ROUNDS rounds (default 5; at most 3 of 100,000 files).

#include "BenchTiming.h"
#include "XvfbServer.h"
#include "FilelistView.h"
#include "TessoltWindow.h"

#include <AppDefs.h>
#include <Application.h>
#include <Entry.h>
#include <Message.h>
#include <Messenger.h>
#include <WindowPrivate.h>
#include <TrackerAddOn.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct TessoltWindowTestAccess {
	static CFilelistView* FileList(CTessoltWindow* w) { return w->m_FileList; }
};

namespace {

// Runs on the window's thread, then has it draw and present; waits for that.
void Sync(BWindow* window)
{
	WindowTask task;
	BMessage message(kMsgRunOnWindow);
	message.AddPointer("task", &task);
	if (BMessenger(window).SendMessage(&message) != B_OK)
		Fail("the window is gone");
	std::unique_lock<std::mutex> guard(task.lock);
	task.condition.wait(guard, [&] { return task.finished; });
}

// The seconds from the call of process_refs until the window has listed and shown every file.
double ActionOnce(const BMessage& selection, int32 count)
{
	entry_ref folder;
	double start = Now();
	std::thread host([&] { process_refs(folder, const_cast<BMessage*>(&selection), NULL); });
	CTessoltWindow* window = NULL;
	BMessenger target;
	for (int tries = 0; window == NULL; tries++) {
		if (tries > 100000)
			Fail("the window did not appear");
		// The window of the last round is gone: process_refs has returned.
		window = dynamic_cast<CTessoltWindow*>(be_app->WindowAt(0));
		if (window != NULL)
			target = BMessenger(window);
		if (window == NULL)
			usleep(100);
	}
	int32 rows = 0;
	for (;;) {
		if (target.LockTarget() != B_OK)
			Fail("the window is gone");
		rows = TessoltWindowTestAccess::FileList(window)->CountItems();
		window->Unlock();
		if (rows >= count)
			break;
		usleep(500);
	}
	// Until the window has presented them.
	Sync(window);
	double seconds = Now() - start;
	if (rows != count)
		Fail("the window listed " + std::to_string(rows) + " files, not " + std::to_string(count));
	target.SendMessage(B_QUIT_REQUESTED);
	host.join();
	return seconds;
}

} // namespace

int main(int argc, char** argv)
{
	const char* tmp = getenv("TMPDIR");
	std::string parent = argc > 1 ? argv[1] : tmp != NULL ? tmp : "/tmp";
	int roundsWanted = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
	std::string pattern = parent + "/tessolt-action-bench-XXXXXX";
	if (mkdtemp(pattern.data()) == NULL)
		Fail("cannot make a folder in " + parent);
	std::string root = pattern.c_str();
	std::string home = root + "/home", files = root + "/files";
	mkdir(home.c_str(), 0755);
	mkdir(files.c_str(), 0755);
	setenv("HOME", home.c_str(), 1);
	XvfbServer server;
	if (!server.IsRunning())
		Fail("no Xvfb: " + server.Error());
	for (const std::string& variable : server.Environment()) {
		size_t equals = variable.find('=');
		if (equals == std::string::npos)
			unsetenv(variable.c_str());
		else
			setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
	}
	unsetenv("TESSOLT_DISPLAY");
	// The rounds run in a child that ends without tearing its display down, before the server goes.
	fflush(stdout);
	pid_t child = fork();
	if (child < 0)
		Fail("cannot fork");
	if (child > 0) {
		int status = 1;
		waitpid(child, &status, 0);
		nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
			64, FTW_DEPTH | FTW_PHYS);
		return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
	}
	BApplication application("application/x-vnd.tessolt-action-bench");

	const int counts[] = {1, 20000, 100000};
	const int most = counts[std::size(counts) - 1];
	BMessage selection(B_REFS_RECEIVED);
	std::vector<BMessage> selections;
	for (int i = 0; i < most; i++) {
		char name[64];
		snprintf(name, sizeof(name), "%s/file %06d.txt", files.c_str(), i);
		int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			Fail(std::string("cannot make ") + name);
		close(fd);
		entry_ref ref;
		if (get_ref_for_path(name, &ref) != B_OK)
			Fail(std::string("no reference for ") + name);
		selection.AddRef("refs", &ref);
		if (std::find(std::begin(counts), std::end(counts), i + 1) != std::end(counts))
			selections.push_back(selection);
	}

	std::vector<double> figures;
	ActionOnce(selections[0], counts[0]);
	for (size_t which = 0; which < selections.size(); which++) {
		std::vector<double> rounds;
		int count = counts[which];
		for (int round = 0; round < (count >= 100000 ? std::min(roundsWanted, 3) : roundsWanted); round++)
			rounds.push_back(ActionOnce(selections[which], count));
		figures.push_back(Median(rounds) * 1000);
	}
	char baseline[32];
	snprintf(baseline, sizeof(baseline), "%.2f", figures[0]);
	printf("BENCH\tfile manager action, 1 file\t%.2f\t-\tms\t\n", figures[0]);
	printf("BENCH\tfile manager action, 20000 files\t%.2f\t%s\tms\tratio <= 10\n", figures[1], baseline);
	printf("BENCH\tfile manager action, 100000 files\t%.2f\t-\tms\t<= 2000\n", figures[2]);
	fflush(stdout);
	_exit(0);
}
