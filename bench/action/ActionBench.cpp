// The file manager's action on many files against the same action on one file, on a private
// Xvfb through SDL, as a user's window is.
//
// As the user waits for it: from the start of tessolt-addon-host, as a file manager starts it
// (the add-on and the paths as arguments, run as a user, not as root), until the window has
// listed every file and shown them; a preloaded probe (ShownProbe.cpp) tells when. Rounds of
// 1 and 20,000 files take turns.
//
// Inside a running application: process_refs called on a thread of its own, until the window
// lists every file and has shown it, on 1, 20,000 and 100,000 files (100,000 paths do not fit
// one argument vector); this shows the cost of each file apart from the start.
//
// action_bench [FOLDER [ROUNDS]]: makes 100,000 files in a new folder under FOLDER (default
// $TMPDIR or /tmp), removes it at the end, and prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines, the medians of ROUNDS rounds (default 7; at most 3 of 100,000 files).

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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <grp.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct TessoltWindowTestAccess {
	static CFilelistView* FileList(CTessoltWindow* w) { return w->m_FileList; }
};

namespace {

// Who the host runs as when the bench runs as root: nobody.
const uid_t kUser = 65534;
const int kMostWait = 120000; // ms for one action, before the bench gives up

long long Nanoseconds()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::string FilePath(const std::string& folder, int i)
{
	char name[32];
	snprintf(name, sizeof(name), "/file %06d.txt", i);
	return folder + name;
}

// The host as a file manager starts it, with the paths as arguments.
class HostAction {
public:
	HostAction(const std::string& files, int count, const std::string& home)
		: fArgs{HOST_PROGRAM, ADD_ON}
	{
		for (int i = 0; i < count; i++)
			fArgs.push_back(FilePath(files, i));
		for (char** variable = environ; *variable != NULL; variable++) {
			std::string text = *variable;
			std::string name = text.substr(0, text.find('='));
			if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "TESSOLT_DISPLAY" && name != "LD_PRELOAD"
				&& name != "TESSOLT_INSPECT")
				fEnvironment.push_back(text);
		}
		AddHomeVariables(fEnvironment, home);
		fEnvironment.push_back(std::string("LD_PRELOAD=") + SHOWN_PROBE);
		fEnvironment.push_back("SHOWN_PROBE_ROWS=" + std::to_string(count));
		fEnvironment.push_back("SHOWN_PROBE_FD=3");
		for (std::string& arg : fArgs)
			fArgv.push_back(arg.data());
		fArgv.push_back(NULL);
		for (std::string& variable : fEnvironment)
			fEnvp.push_back(variable.data());
		fEnvp.push_back(NULL);
		fFolder = files;
	}

	// Milliseconds from the start of the host to its window showing every file.
	double Once()
	{
		int fds[2];
		if (pipe2(fds, O_CLOEXEC) != 0)
			Fail("no pipe");
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
		// Where a file manager runs its actions: the folder the files were chosen in.
		posix_spawn_file_actions_addchdir_np(&actions, fFolder.c_str());
		pid_t pid;
		long long start = Nanoseconds();
		int error = posix_spawn(&pid, fArgv[0], &actions, NULL, fArgv.data(), fEnvp.data());
		posix_spawn_file_actions_destroy(&actions);
		close(fds[1]);
		if (error != 0)
			Fail(std::string("cannot start ") + fArgv[0]);
		struct pollfd wait = {fds[0], POLLIN, 0};
		char text[64] = "";
		ssize_t got = poll(&wait, 1, kMostWait) == 1 ? read(fds[0], text, sizeof(text) - 1) : -1;
		close(fds[0]);
		if (got <= 0)
			kill(pid, SIGKILL);
		int status;
		waitpid(pid, &status, 0);
		if (got <= 0)
			Fail("the window of " + std::to_string(fArgs.size() - 2) + " files did not show them all");
		return (atoll(text) - start) / 1e6;
	}

private:
	std::vector<std::string> fArgs, fEnvironment;
	std::vector<char*> fArgv, fEnvp;
	std::string fFolder;
};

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

// Runs body in a child process and waits for it; the child ends without tearing down what it
// opened (its display), before the server goes. False when it failed.
bool InChild(const std::function<void()>& body)
{
	fflush(stdout);
	pid_t child = fork();
	if (child < 0)
		Fail("cannot fork");
	if (child == 0) {
		body();
		fflush(stdout);
		_exit(0);
	}
	int status = 1;
	waitpid(child, &status, 0);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void HostRounds(const std::string& files, const std::string& home, int rounds)
{
	// As a user, not as root: libX11 keeps no Compose cache for root.
	if (getuid() == 0 && (setgroups(0, NULL) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0))
		Fail("cannot become nobody");
	HostAction one(files, 1, home), many(files, 20000, home);
	// Warm: the page cache, and the fonts the program keeps from its first start.
	one.Once();
	many.Once();
	std::vector<double> ones, manys;
	for (int round = 0; round < rounds; round++) {
		ones.push_back(one.Once());
		manys.push_back(many.Once());
	}
	char baseline[32];
	snprintf(baseline, sizeof(baseline), "%.2f", Median(ones));
	printf("BENCH\tfile manager action as started, 1 file\t%s\t-\tms\t\n", baseline);
	printf("BENCH\tfile manager action as started, 20000 files\t%.2f\t%s\tms\tratio <= 10\n", Median(manys),
		baseline);
}

void InProcessRounds(const std::string& files, int roundsWanted)
{
	BApplication application("application/x-vnd.tessolt-action-bench");
	const int counts[] = {1, 20000, 100000};
	const int most = counts[std::size(counts) - 1];
	BMessage selection(B_REFS_RECEIVED);
	std::vector<BMessage> selections;
	for (int i = 0; i < most; i++) {
		entry_ref ref;
		std::string name = FilePath(files, i);
		if (get_ref_for_path(name.c_str(), &ref) != B_OK)
			Fail("no reference for " + name);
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
	printf("BENCH\taction in a running application, 20000 files\t%.2f\t%.2f\tms\t\n", figures[1], figures[0]);
	printf("BENCH\taction in a running application, 100000 files\t%.2f\t-\tms\t<= 2000\n", figures[2]);
}

} // namespace

int main(int argc, char** argv)
{
	const char* tmp = getenv("TMPDIR");
	std::string parent = argc > 1 ? argv[1] : tmp != NULL ? tmp : "/tmp";
	int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
	std::string pattern = parent + "/tessolt-action-bench-XXXXXX";
	if (mkdtemp(pattern.data()) == NULL)
		Fail("cannot make a folder in " + parent);
	std::string root = pattern.c_str();
	std::string home = root + "/home", files = root + "/files";
	chmod(root.c_str(), 0755);
	for (const std::string& folder : {home, files, home + "/.run"})
		mkdir(folder.c_str(), folder == home + "/.run" ? 0700 : 0755);
	for (int i = 0; i < 100000; i++) {
		std::string name = FilePath(files, i);
		int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			Fail("cannot make " + name);
		close(fd);
	}
	if (getuid() == 0) {
		nftw(home.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
			return lchown(path, kUser, kUser);
		}, 64, FTW_PHYS);
	}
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
	unsetenv("TESSOLT_INSPECT");

	bool done = InChild([&] { HostRounds(files, home, rounds); })
		&& InChild([&] { InProcessRounds(files, rounds); });
	nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 64,
		FTW_DEPTH | FTW_PHYS);
	return done ? 0 : 1;
}
