// Start to first frame: the program against the smallest SDL2 window of the same size.
//
// start_bench [ROUNDS [PEOPLE]]: on a private Xvfb, starts each program ROUNDS times (default
// 21) with a preloaded probe that ends it at its first presented frame, and prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines: the medians of a first start (nothing kept from an earlier start of the program: its
// fonts; the desktop's Compose cache is there for both sides), of a start with the fonts kept,
// both with an empty People folder, of that start against one with the screen reader's side
// switched off (no bus in either), and of a start with kept fonts and PEOPLE people (default
// 10000), against the minimal window plus the plain attribute loop over the same People folder.

#include "BenchTiming.h"
#include "XvfbServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long Nanoseconds()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Who the programs run as when the bench runs as root: nobody.
const uid_t kUser = 65534;

// Milliseconds from the spawn to the first frame.
double StartOnce(const char* program, const std::vector<std::string>& environment)
{
	int fds[2];
	if (pipe(fds) != 0)
		Fail("no pipe");
	std::vector<std::string> variables = environment;
	variables.push_back("FIRST_FRAME_FD=" + std::to_string(fds[1]));
	std::vector<char*> envp;
	for (std::string& variable : variables)
		envp.push_back(variable.data());
	envp.push_back(NULL);
	char* argv[] = {const_cast<char*>(program), NULL};
	long long start = Nanoseconds();
	pid_t pid = fork();
	if (pid < 0)
		Fail(std::string("cannot start ") + program);
	if (pid == 0) {
		// As a user, not as root: libX11 keeps no Compose cache for root.
		if (getuid() == 0 && (setgroups(0, NULL) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0))
			_exit(126);
		execve(program, argv, envp.data());
		_exit(127);
	}
	close(fds[1]);
	char text[64] = "";
	ssize_t got = read(fds[0], text, sizeof(text) - 1);
	close(fds[0]);
	int status;
	waitpid(pid, &status, 0);
	if (got <= 0)
		Fail(std::string(program) + " showed no frame");
	return (atoll(text) - start) / 1e6;
}

void MakePeople(const std::string& folder, int count)
{
	mkdir(folder.c_str(), 0755);
	for (int i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "%s/Person %05d", folder.c_str(), i);
		int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			Fail(std::string("cannot make ") + name);
		std::string email = "person" + std::to_string(i) + "@example.org";
		fsetxattr(fd, "user.META:email", email.c_str(), email.size() + 1, 0);
		if (i % 2 == 0) {
			// The even numbers share 50 groups in turn: person 0 gets Group 0, 98 gets Group 49
			// and 100 gets Group 0 again.
			std::string group = "Group " + std::to_string(i / 2 % 50);
			fsetxattr(fd, "user.META:group", group.c_str(), group.size() + 1, 0);
		}
		close(fd);
	}
}

std::vector<std::string> Environment(const XvfbServer& server, const std::string& home)
{
	std::vector<std::string> variables;
	for (char** variable = environ; *variable != NULL; variable++) {
		std::string text = *variable;
		std::string name = text.substr(0, text.find('='));
		if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" && name != "XAUTHORITY"
			&& name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "TESSOLT_DISPLAY" && name != "LD_PRELOAD"
			&& name != "XCOMPOSECACHE"
			// No session or accessibility bus: a start without a screen reader.
			&& name != "DBUS_SESSION_BUS_ADDRESS" && name != "AT_SPI_BUS_ADDRESS" && name != "NO_AT_BRIDGE")
			variables.push_back(text);
	}
	variables.push_back("DISPLAY=" + server.Display());
	AddHomeVariables(variables, home);
	variables.push_back(std::string("LD_PRELOAD=") + FIRST_FRAME_PROBE);
	mkdir((home + "/.run").c_str(), 0700);
	return variables;
}

void Print(const std::string& name, double figure, double baseline, const char* goal)
{
	printf("BENCH\t%s\t%.2f\t%.2f\tms\t%s\n", name.c_str(), figure, baseline, goal);
}

// Milliseconds of readdir, open and the two attributes of each person: what a scan cannot do
// with less.
double PlainLoop(const std::string& folder, int expected)
{
	long long start = Nanoseconds();
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		Fail("cannot open " + folder);
	int people = 0;
	char value[256];
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		if (fgetxattr(fd, "user.META:email", value, sizeof(value)) >= 2)
			people++;
		fgetxattr(fd, "user.META:group", value, sizeof(value));
		close(fd);
	}
	closedir(dir);
	if (people != expected)
		Fail("the plain loop did not find everybody");
	return (Nanoseconds() - start) / 1e6;
}

// What an earlier start of the program kept: its fonts. libX11's Compose table is the desktop's,
// and stays compiled for the minimal window and the program alike.
void ForgetKept(const std::string& home)
{
	std::string kept = home + "/.cache/tessolt/fonts";
	if (unlink(kept.c_str()) != 0 && errno != ENOENT)
		Fail("cannot remove " + kept);
}

} // namespace

int main(int argc, char** argv)
{
	int rounds = argc > 1 ? atoi(argv[1]) : 21;
	int people = argc > 2 ? atoi(argv[2]) : 10000;
	if (rounds <= 0 || people < 0)
		Fail("give a number of rounds and of people");
	XvfbServer server;
	if (!server.IsRunning())
		Fail("no Xvfb: " + server.Error());
	const char* tmp = getenv("TMPDIR");
	std::string pattern = std::string(tmp != NULL ? tmp : "/tmp") + "/tessolt-start-bench-XXXXXX";
	if (mkdtemp(pattern.data()) == NULL)
		Fail("cannot make a folder");
	std::string root = pattern, empty = root + "/empty", full = root + "/full";
	mkdir(empty.c_str(), 0755);
	mkdir(full.c_str(), 0755);
	mkdir((empty + "/people").c_str(), 0755);
	// libX11's compiled Compose table, where the program keeps it: the minimal window is given
	// the same folder, so that both map the table instead of reading it.
	std::string compose = empty + "/.cache/libx11/compose";
	for (const std::string& folder : {empty + "/.cache", empty + "/.cache/libx11", compose})
		mkdir(folder.c_str(), 0700);
	MakePeople(full + "/people", people);
	if (getuid() == 0) {
		nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
			return lchown(path, kUser, kUser);
		}, 64, FTW_PHYS);
	}

	std::vector<std::string> plainEnv = Environment(server, empty), fullEnv = Environment(server, full);
	// The screen reader's side switched off altogether, against the usual start without one.
	std::vector<std::string> quietEnv = plainEnv;
	quietEnv.push_back("NO_AT_BRIDGE=1");
	std::vector<std::string> minimalEnv = plainEnv;
	minimalEnv.push_back("XCOMPOSECACHE=" + compose);
	std::vector<double> minimal, first, bare, quiet, crowded, plain;
	// Warm: each once before the timed rounds; the page cache stays warm, what the program
	// kept is taken away again before each first start.
	StartOnce(MINIMAL_WINDOW, minimalEnv);
	StartOnce(TESSOLT_PROGRAM, plainEnv);
	StartOnce(TESSOLT_PROGRAM, fullEnv);
	PlainLoop(full + "/people", people);
	for (int round = 0; round < rounds; round++) {
		minimal.push_back(StartOnce(MINIMAL_WINDOW, minimalEnv));
		ForgetKept(empty);
		first.push_back(StartOnce(TESSOLT_PROGRAM, plainEnv));
		bare.push_back(StartOnce(TESSOLT_PROGRAM, plainEnv));
		quiet.push_back(StartOnce(TESSOLT_PROGRAM, quietEnv));
		crowded.push_back(StartOnce(TESSOLT_PROGRAM, fullEnv));
		plain.push_back(PlainLoop(full + "/people", people));
	}
	double baseline = Median(minimal);
	Print("start to first frame, first start", Median(first), baseline, "ratio <= 1.4");
	Print("start to first frame, fonts kept", Median(bare), baseline, "ratio <= 1.2");
	Print("start to first frame, kept, with accessibility against without (NO_AT_BRIDGE=1)", Median(bare),
		Median(quiet), "ratio <= 1.05");
	Print("start to first frame, " + std::to_string(people) + " people", Median(crowded),
		baseline + Median(plain), "ratio <= 1.2");
	printf("The plain attribute loop over %d people takes %.2f ms\n", people, Median(plain));

	nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 64,
		FTW_DEPTH | FTW_PHYS);
	return 0;
}
