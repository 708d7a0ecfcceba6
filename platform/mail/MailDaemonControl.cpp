// The parts of the mail daemon that programs handing mail over use: finding, starting and
// stopping it. Apart from the daemon's own loop, so that they need no mail transport.
#include <MailDaemon.h>

#include <image.h>
#include <ChildProcess.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The process that holds an exclusive lock on the file open at fd, 0 when none does. The lock
// is a flock(), which needs no file open for writing (the outbox may turn read-only under a
// running daemon); the kernel's lock table names its holder.
pid_t MailDaemon::LockHolder(int fd)
{
	struct stat st;
	FILE* locks = fstat(fd, &st) == 0 ? fopen("/proc/locks", "re") : NULL;
	if (locks == NULL)
		return 0;
	char file[64];
	snprintf(file, sizeof(file), "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
		(unsigned long long)st.st_ino);
	pid_t holder = 0;
	char line[256];
	while (holder == 0 && fgets(line, sizeof(line), locks) != NULL) {
		char kind[16], mode[16], access[16], where[64];
		long pid;
		// "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiting ones have "->" first.
		if (sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, mode, access, &pid, where) == 5
			&& strcmp(access, "WRITE") == 0 && strcmp(where, file) == 0 && pid > 0)
			holder = (pid_t)pid;
	}
	fclose(locks);
	return holder;
}

std::string MailDaemon::LockPath()
{
	return Outbox().LockPath();
}

std::string MailDaemon::Program()
{
	char self[4096];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	return ProgramFor(length > 0 ? std::string(self, length) : "");
}

std::string MailDaemon::ProgramFor(const std::string& exe)
{
	// Running from the build tree: its own daemon; otherwise the one installed beside the
	// program (an install moved to another prefix), then where it was to be installed.
	std::string built = TESSOLT_MAILD_BUILT;
	std::string installed = TESSOLT_MAILD_INSTALLED;
	std::string tree = std::string(TESSOLT_BUILD_TREE) + "/";
	if (exe.compare(0, tree.size(), tree) == 0 && is_executable_file(built))
		return built;
	size_t slash = exe.rfind('/');
	std::string beside = slash == std::string::npos ? "" : exe.substr(0, slash + 1) + "tessolt-maild";
	if (!beside.empty() && is_executable_file(beside))
		return beside;
	if (is_executable_file(installed))
		return installed;
	if (is_executable_file(built))
		return built;
	return find_program("tessolt-maild");
}

pid_t MailDaemon::RunningPid()
{
	int fd = open(LockPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return 0;
	pid_t pid = LockHolder(fd);
	close(fd);
	return pid;
}

status_t MailDaemon::Start(bool retryFailed)
{
	std::string program = Program();
	if (program.empty())
		return B_ENTRY_NOT_FOUND;
	std::vector<std::string> arguments = {program, "start"};
	if (retryFailed)
		arguments.push_back("--retry-failed");
	// "start" forks the daemon off and ends at once, so nothing is left to reap later.
	pid_t child = -1;
	if (ChildProcess::Spawn(program, std::move(arguments), -1, -1, -1, true, &child) != 0)
		return B_ERROR;
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? B_OK : B_ERROR;
}

status_t MailDaemon::Stop(int timeout)
{
	pid_t pid = RunningPid();
	if (pid <= 0)
		return B_OK;
	kill(pid, SIGTERM);
	for (int i = 0; i < timeout * 50; i++) {
		if (RunningPid() == 0)
			return B_OK;
		usleep(20000);
	}
	return B_TIMED_OUT;
}
