#include <MailDaemonControl.h>

#include <Outbox.h>

#include <CompanionProgram.h>

#include <image.h>
#include <ProgramPath.h>
#include <ChildProcess.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// The daemon that holds the lock on the file open at fd, 0 when none does. The lock itself is a
// flock(), which needs no file open for writing (the outbox may turn read-only under a running
// daemon); beside it the daemon keeps a shared record lock, which F_GETLK reports with its
// process.
pid_t MailDaemonControl::LockHolder(int fd)
{
	struct flock lock = {};
	lock.l_type = F_WRLCK;
	lock.l_whence = SEEK_SET;
	if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_pid <= 0)
		return 0;
	return lock.l_pid;
}

std::string MailDaemonControl::LockPath()
{
	return Outbox().LockPath();
}

std::string MailDaemonControl::Program()
{
	return ProgramFor(running_program());
}

std::string MailDaemonControl::ProgramFor(const std::string& exe)
{
	std::string found = companion_program(exe, "tessolt-maild", TESSOLT_MAILD_BUILT,
		TESSOLT_MAILD_INSTALLED);
	if (found.empty() && is_executable_file(TESSOLT_MAILD_BUILT))
		found = TESSOLT_MAILD_BUILT;
	return found.empty() ? find_program("tessolt-maild") : found;
}

// Whether a daemon holds the lock, or is taking it and does not show yet.
static bool LockTaken()
{
	int fd = open(MailDaemonControl::LockPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool taken = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
	close(fd);
	return taken;
}

pid_t MailDaemonControl::RunningPid()
{
	int fd = open(LockPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return 0;
	pid_t pid = LockHolder(fd);
	close(fd);
	return pid;
}

status_t MailDaemonControl::Start(bool retryFailed)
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

namespace {

// The "start" commands of this process not yet ended, and whether a wake came meanwhile.
std::mutex sStartLock;
int sStarting = 0;
bool sWakeWhenStarted = false;

} // namespace

status_t MailDaemonControl::StartDetached()
{
	std::string program = Program();
	if (program.empty())
		return B_ENTRY_NOT_FOUND;
	std::lock_guard<std::mutex> guard(sStartLock);
	pid_t child = -1;
	if (ChildProcess::Spawn(program, {program, "start"}, -1, -1, -1, true, &child) != 0)
		return B_ERROR;
	sStarting++;
	// Reaped when it has the daemon going; nobody waits for that.
	std::thread([child] {
		int status;
		while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
		}
		bool wake = false;
		{
			std::lock_guard<std::mutex> guard(sStartLock);
			if (--sStarting == 0) {
				wake = sWakeWhenStarted;
				sWakeWhenStarted = false;
			}
		}
		if (wake)
			Wake();
	}).detach();
	return B_OK;
}

status_t MailDaemonControl::Wake()
{
	// A daemon about to let go of its lock looks at the outbox once more after it has.
	pid_t pid = RunningPid();
	if (pid > 0 && kill(pid, SIGUSR1) == 0)
		return B_OK;
	{
		// A second daemon started before the first holds its lock would take it once the
		// first has ended, even by a stop: the wake waits for the start under way instead.
		std::lock_guard<std::mutex> guard(sStartLock);
		if (sStarting > 0) {
			sWakeWhenStarted = true;
			return B_OK;
		}
	}
	return StartDetached();
}

status_t MailDaemonControl::Stop(int timeout)
{
	pid_t pid = RunningPid();
	if (pid <= 0)
		return B_OK;
	kill(pid, SIGTERM);
	int freeSeen = 0;
	for (int i = 0; i < timeout * 50; i++) {
		// One that took the lock from it is asked too, once it shows; one woken from waiting
		// for the lock takes it a moment after it is let go.
		pid_t holder = RunningPid();
		if (holder == 0 && !LockTaken()) {
			if (++freeSeen == 2)
				return B_OK;
		} else
			freeSeen = 0;
		if (holder > 0 && holder != pid) {
			pid = holder;
			kill(pid, SIGTERM);
		}
		usleep(20000);
	}
	return B_TIMED_OUT;
}
