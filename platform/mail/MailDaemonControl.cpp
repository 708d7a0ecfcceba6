// The parts of the mail daemon that programs handing mail over use: finding, starting and
// stopping it. Apart from the daemon's own loop, so that they need no mail transport.
#include <MailDaemon.h>

#include <image.h>
#include <ChildProcess.h>
#include <FindDirectory.h>
#include <Path.h>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

struct flock WholeFile(short type)
{
	struct flock lock = {};
	lock.l_type = type;
	lock.l_whence = SEEK_SET;
	return lock;
}

} // namespace

std::string MailDaemon::LockPath()
{
	BPath runtime;
	std::string folder = find_directory(B_USER_RUNTIME_DIRECTORY, &runtime, true) == B_OK
		? runtime.Path() : "/tmp";
	return folder + "/tessolt-maild.lock";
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
	int fd = open(LockPath().c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	struct flock lock = WholeFile(F_WRLCK);
	pid_t pid = 0;
	if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK)
		pid = lock.l_pid;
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
