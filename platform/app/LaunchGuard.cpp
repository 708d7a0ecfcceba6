/*
 * Keeps one instance running per user, signature and display, and sends later starts to it. Claim
 * tries to lock a file: the winner opens a socket beside it and serves it on a listener thread,
 * while a loser asks over that socket for the running instance to be activated and returns B_BUSY.
 * The lock alone decides who is first; the socket only carries requests.
 */
#include "LaunchGuard.h"

#include <PrivateFolder.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char kRequest[] = "activate\n";
const char kAnswer[] = "ok\n";
const int kAnswerTimeoutMs = 2000;
// In microseconds, unlike the timeout above: 5 seconds for all attempts together.
const bigtime_t kHandOverTimeout = 5000000;

// $XDG_RUNTIME_DIR when it is the user's alone (it may be a link, as the session set it up).
bool is_private_runtime(const char* path)
{
	// The mask rejects any right for group or others: mode 0700 passes, 0750 does not.
	struct stat st;
	return path != NULL && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode)
		&& st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string fallback_folder(std::string* problem)
{
	std::string folder = "/tmp/tessolt-" + std::to_string(getuid());
	return make_private_folder(folder, true, problem) == B_OK ? folder : "";
}

// A file name for a signature: its safe characters, lower case, and a hash of the whole.
std::string key_for(const std::string& signature)
{
	// The hash covers the whole lower-case signature, so "a/b" and "a_b", which both read "a_b" in
	// the name, still differ, as do long ones cut at 40 characters. Signatures that differ only in
	// case share a key.
	uint64 hash = 14695981039346656037ULL;
	std::string lower;
	for (char c : signature) {
		char l = (char)tolower((unsigned char)c);
		lower.push_back(l);
		hash = (hash ^ (uint8)l) * 1099511628211ULL;
	}
	std::string name;
	for (char c : lower) {
		if (name.size() >= 40)
			break;
		name.push_back(isalnum((unsigned char)c) || c == '.' || c == '-' ? c : '_');
	}
	char hex[20];
	snprintf(hex, sizeof(hex), "-%016llx", (unsigned long long)hash);
	return "launch-" + name + hex;
}

// The display the windows go to, as the display backend picks it: one instance runs per
// display. ":1", ":1.0" and "unix:1" name one X display.
std::string display_name()
{
	const char* backend = getenv("TESSOLT_DISPLAY");
	if (backend != NULL && strcmp(backend, "headless") == 0)
		return "";
	const char* x11 = getenv("DISPLAY");
	const char* wayland = getenv("WAYLAND_DISPLAY");
	const char* driver = getenv("SDL_VIDEODRIVER");
	bool haveX11 = x11 != NULL && *x11 != '\0';
	bool haveWayland = wayland != NULL && *wayland != '\0';
	// With both displays set, X11 is taken unless SDL_VIDEODRIVER starts with "wayland".
	if (haveWayland && (!haveX11 || (driver != NULL && strncmp(driver, "wayland", 7) == 0)))
		return std::string("wayland:") + wayland;
	if (!haveX11)
		return "";
	std::string name = x11;
	size_t colon = name.rfind(':');
	if (colon == std::string::npos)
		return "x11:" + name;
	std::string host = name.substr(0, colon);
	std::string number = name.substr(colon + 1);
	// Drops the screen: "1.0" becomes "1". Without a dot, find returns npos and min keeps the full
	// length.
	number.resize(std::min(number.find('.'), number.size()));
	if (host == "unix")
		host.clear();
	return "x11:" + host + ":" + number;
}

// Asks the kernel who is at the other end. Both sides use it: the listener before reading a
// request, a later start before sending one.
bool peer_is_us(int fd)
{
	struct ucred cred;
	socklen_t length = sizeof(cred);
	return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof(cred)
		&& cred.uid == getuid();
}

// Reads up to a line break, waiting at most timeoutMs in all.
bool read_line(int fd, std::string* line, int timeoutMs)
{
	// One deadline for the whole line, so a peer sending a byte now and then cannot stretch the
	// wait.
	bigtime_t deadline = system_time() + (bigtime_t)timeoutMs * 1000;
	line->clear();
	while (line->size() < 64) {
		int left = (int)((deadline - system_time()) / 1000);
		if (left <= 0)
			return false;
		struct pollfd pfd = {fd, POLLIN, 0};
		int ready = poll(&pfd, 1, left);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return false;
		// Reading single bytes takes nothing beyond the line break; after 64 bytes without one the
		// loop gives up.
		char c;
		ssize_t got = read(fd, &c, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		line->push_back(c);
		if (c == '\n')
			return true;
	}
	return false;
}

bool write_all(int fd, const char* text)
{
	size_t left = strlen(text);
	while (left > 0) {
		// MSG_NOSIGNAL turns a closed peer into an error; otherwise SIGPIPE could end the process.
		ssize_t sent = send(fd, text, left, MSG_NOSIGNAL);
		if (sent < 0 && errno == EINTR)
			continue;
		if (sent <= 0)
			return false;
		text += sent;
		left -= (size_t)sent;
	}
	return true;
}

bool socket_address(const std::string& path, struct sockaddr_un* address)
{
	memset(address, 0, sizeof(*address));
	address->sun_family = AF_UNIX;
	// An equal length is refused too, because the closing zero needs a place.
	if (path.size() >= sizeof(address->sun_path))
		return false;
	memcpy(address->sun_path, path.c_str(), path.size() + 1);
	return true;
}

} // namespace

LaunchGuard::LaunchGuard(const char* signature)
	: fSignature(signature != NULL ? signature : "")
{
}

LaunchGuard::~LaunchGuard()
{
	// The socket has to go while the lock is still held. Were the lock released first, a new
	// instance could set up its socket and have it unlinked here.
	StopListening();
	if (fLockFd >= 0)
		close(fLockFd);
}

status_t LaunchGuard::Claim(std::function<void()> activate)
{
	// Set before the listener thread starts, which reads it without a lock.
	fActivate = std::move(activate);
	std::string display = display_name();
	std::string key = key_for(display.empty() ? fSignature : fSignature + "@" + display);
	struct sockaddr_un address;
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	std::string folder;
	// The runtime folder is used only if the whole socket path fits in an address; otherwise the
	// folder under /tmp is tried.
	if (is_private_runtime(runtime) && socket_address(std::string(runtime) + "/" + key + ".sock", &address))
		folder = runtime;
	else
		folder = fallback_folder(&fProblem);
	if (folder.empty())
		return B_NOT_ALLOWED;
	if (!socket_address(folder + "/" + key + ".sock", &address)) {
		fProblem = folder + " is too long a path for the launch socket";
		return B_NAME_TOO_LONG;
	}
	fLockPath = folder + "/" + key + ".lock";
	fSocketPath = folder + "/" + key + ".sock";

	// The lock lasts as long as this open file does. O_CLOEXEC keeps a program started from here
	// from inheriting it and holding the lock after this instance ends.
	fLockFd = open(fLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fLockFd < 0) {
		int fault = errno;
		fProblem = fLockPath + " cannot be opened: " + strerror(fault);
		return b_from_errno(fault);
	}
	bigtime_t deadline = system_time() + kHandOverTimeout;
	for (;;) {
		if (flock(fLockFd, LOCK_EX | LOCK_NB) == 0) {
			// The first instance. Without a socket it still runs, only later starts cannot reach it.
			if (MakeListener()) {
				fListener = spawn_thread(ListenEntry, "launch listener", B_NORMAL_PRIORITY, this);
				if (fListener >= 0)
					resume_thread(fListener);
			}
			return B_OK;
		}
		if (errno != EWOULDBLOCK && errno != EINTR) {
			int fault = errno;
			fProblem = fLockPath + " cannot be locked: " + strerror(fault);
			return b_from_errno(fault);
		}
		// Each round tries both ways: an instance still starting will soon answer, and one that is
		// ending gives up the lock, which makes this start the first.
		if (TellRunning() == B_OK)
			return B_BUSY;
		// Taken but not answering: the first instance is still starting, or it is ending.
		if (system_time() > deadline)
			return B_BUSY;
		// The deadline is checked only between rounds, and a round may itself wait 2 seconds for
		// an answer, so the total can exceed 5 seconds.
		snooze(20000);
	}
}

bool LaunchGuard::MakeListener()
{
	struct sockaddr_un address;
	if (!socket_address(fSocketPath, &address))
		return false;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	// Whatever is at the socket's place was left by an instance that has ended: the lock is ours.
	unlink(fSocketPath.c_str());
	// Connections are refused until listen, so coming last it lets nobody in before the mode is
	// 0600.
	if (bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0 || chmod(fSocketPath.c_str(), 0600) != 0
		|| listen(fd, 8) != 0) {
		close(fd);
		return false;
	}
	fListenFd = fd;
	return true;
}

status_t LaunchGuard::TellRunning()
{
	struct sockaddr_un address;
	if (!socket_address(fSocketPath, &address))
		return B_NAME_TOO_LONG;
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return b_from_errno(errno);
	status_t status = B_ERROR;
	std::string answer;
	// The steps stop at the first failure. The answer is sent after the callback has returned, so
	// B_OK means the activation was made, not merely received.
	if (connect(fd, (struct sockaddr*)&address, sizeof(address)) == 0 && peer_is_us(fd)
		&& write_all(fd, kRequest) && read_line(fd, &answer, kAnswerTimeoutMs) && answer == kAnswer)
		status = B_OK;
	close(fd);
	return status;
}

status_t LaunchGuard::ListenEntry(void* data)
{
	static_cast<LaunchGuard*>(data)->Listen();
	return B_OK;
}

// Serves one connection at a time, and the callback runs on this thread. A callback that takes
// longer than the 2 seconds the other side waits counts there as no answer.
void LaunchGuard::Listen()
{
	for (;;) {
		int fd = accept4(fListenFd, NULL, NULL, SOCK_CLOEXEC);
		if (fd < 0) {
			if (errno == EINTR || errno == ECONNABORTED)
				continue;
			// Out of descriptors or memory: the connection stays queued and accept4 would fail
			// again at once, so the pause keeps the loop from spinning.
			if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
				snooze(100000);
				continue;
			}
			return; // shut down
		}
		std::string request;
		if (peer_is_us(fd) && read_line(fd, &request, kAnswerTimeoutMs) && request == kRequest) {
			if (fActivate)
				fActivate();
			write_all(fd, kAnswer);
		}
		close(fd);
	}
}

void LaunchGuard::StopListening()
{
	if (fListenFd < 0)
		return;
	// Wakes the listener from accept4 with an error that ends its loop. The descriptor is closed
	// only after the thread is done, so its number cannot be reused while still in use there.
	shutdown(fListenFd, SHUT_RDWR);
	// The listener thread cannot wait for itself, so a call from the callback skips this.
	if (fListener >= 0 && fListener != find_thread(NULL))
		wait_for_thread(fListener, NULL);
	fListener = -1;
	close(fListenFd);
	fListenFd = -1;
	unlink(fSocketPath.c_str());
}
