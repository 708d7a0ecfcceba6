/*
 * Runs the tessolt-mail-settings program as a child process, passes it input over one pipe and
 * gathers its output and errors over two others until both end or time runs out. Run() owns all
 * six pipe ends, closes the child's three right after the spawn, and reaps the child before it
 * returns.
 */
#include <SettingsTool.h>

#include <ChildProcess.h>
#include <CompanionProgram.h>
#include <image.h>
#include <ProgramPath.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void ClosePipe(int fds[2])
{
	for (int i = 0; i < 2; i++) {
		// Ends that are -1 are skipped, so Run() can call this for all three pipes when only some
		// were made.
		if (fds[i] >= 0)
			close(fds[i]);
		fds[i] = -1;
	}
}

} // namespace

std::string SettingsTool::Path()
{
	std::string found = companion_program(running_program(), "tessolt-mail-settings",
		TESSOLT_MAIL_SETTINGS_BUILT, TESSOLT_MAIL_SETTINGS_INSTALLED);
	return found.empty() ? find_program("tessolt-mail-settings") : found;
}

status_t SettingsTool::Run(const std::vector<std::string>& arguments, const std::string& input,
	int timeoutSeconds, std::string* output, std::string* errors, int* exitCode,
	std::string* error)
{
	std::string tool = Path();
	if (tool.empty()) {
		*error = "the program tessolt-mail-settings is missing";
		return B_ENTRY_NOT_FOUND;
	}
	int in[2] = {-1, -1};
	int out[2] = {-1, -1};
	int err[2] = {-1, -1};
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
		*error = std::string("no pipe to tessolt-mail-settings: ") + strerror(errno);
		ClosePipe(in);
		ClosePipe(out);
		ClosePipe(err);
		return B_ERROR;
	}
	std::vector<std::string> words = {tool};
	words.insert(words.end(), arguments.begin(), arguments.end());
	pid_t child = -1;
	int spawned = ChildProcess::Spawn(tool, words, in[0], out[1], err[1], false, &child);
	// This process must give up its copies of the child's ends: while it held a write end, the
	// reads below would never see the end of the output.
	close(in[0]);
	close(out[1]);
	close(err[1]);
	if (spawned != 0) {
		close(in[1]);
		close(out[0]);
		close(err[0]);
		*error = "tessolt-mail-settings cannot be run: " + std::string(strerror(spawned));
		return B_ERROR;
	}
	// What is passed is far smaller than a pipe holds. A tool that ended early must not end
	// this program by SIGPIPE: it is held back and taken away again.
	sigset_t pipeSignal;
	sigset_t saved;
	sigemptyset(&pipeSignal);
	sigaddset(&pipeSignal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
	if (write(in[1], input.data(), input.size()) < 0 && errno == EPIPE) {
		struct timespec none = {0, 0};
		// Takes the pending SIGPIPE without waiting. This has to happen before the old mask
		// returns, or the signal would be delivered then.
		sigtimedwait(&pipeSignal, NULL, &none);
	}
	pthread_sigmask(SIG_SETMASK, &saved, NULL);
	// Gives the tool the end of its input.
	close(in[1]);

	time_t deadline = time(NULL) + timeoutSeconds;
	struct pollfd watch[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
	while ((watch[0].fd >= 0 || watch[1].fd >= 0) && time(NULL) < deadline) {
		// Waits a second at most, so that the deadline is checked even when the tool prints
		// nothing.
		int ready = poll(watch, 2, 1000);
		if (ready < 0 && errno != EINTR)
			break;
		for (int i = 0; i < 2 && ready > 0; i++) {
			if (i == 0)
				ChildProcess::ReadSome(&watch[i], output, SIZE_MAX);
			else
				ChildProcess::ReadSome(&watch[i], errors, 4096);
		}
	}
	// A descriptor still set means its output had not ended, whether the deadline passed or poll()
	// failed.
	bool timedOut = watch[0].fd >= 0 || watch[1].fd >= 0;
	for (const struct pollfd& item : watch) {
		if (item.fd >= 0)
			close(item.fd);
	}
	// Killed before waitpid(), which would otherwise block for as long as the tool goes on
	// running.
	if (timedOut)
		kill(child, SIGKILL);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	if (timedOut) {
		*error = "tessolt-mail-settings did not answer in time";
		return B_TIMED_OUT;
	}
	*exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return B_OK;
}
