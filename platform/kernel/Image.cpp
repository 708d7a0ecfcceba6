/*
 * Runs each program under a thread of its own, so that a thread's id and exit value stand for the
 * program's. StartImage resolves the path, fills an Image and spawns the suspended thread;
 * set_image_umask may change that Image until the thread is resumed. RunImage then starts the
 * program, waits for it and returns its status. The two maps, both guarded by sRunningLock, tell
 * which stage a thread is in: sLoaded before it runs, sRunning while its process is being waited
 * for.
 */
#include <image.h>
#include <KitExtensions.h>
#include <ProgramPath.h>

#include <Errors.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Image;

std::mutex sRunningLock;
// An entry exists only from a successful start until waitpid returns; get_image_bytes_read finds
// the process through it.
std::map<thread_id, pid_t> sRunning;
std::map<thread_id, Image*> sLoaded; // loaded, not yet resumed

// What a thread needs to start its program. It holds copies of the strings, since the caller's may
// be gone by the time the thread is resumed. RunImage deletes it, or StartImage when no thread
// could be spawned.
struct Image {
	std::string program;
	std::vector<std::string> arguments;
	std::vector<std::string> environment;
	bool inheritEnvironment;
	int input = -1; // becomes the program's standard input
	bool setMask = false;
	mode_t mask = 0;
};

// posix_spawn cannot give the child a umask of its own; a vfork child can, since its umask
// (unlike its memory) is not shared with this process. Until it execs it makes system calls only.
int SpawnWithMask(pid_t* pid, const char* program, char* const* argv, char* const* envp, int input,
	mode_t mask)
{
	// The child borrows this process's memory until it execs, so signals stay blocked from before
	// vfork until the child has reset its handlers.
	sigset_t all, old;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &old);
	pid_t child = vfork();
	if (child == 0) {
		// No handler of this process may run in the child before it execs.
		for (int number = 1; number < NSIG; number++) {
			struct sigaction action;
			if (sigaction(number, NULL, &action) != 0 || action.sa_handler == SIG_IGN
				|| action.sa_handler == SIG_DFL)
				continue;
			action.sa_handler = SIG_DFL;
			action.sa_flags = 0;
			sigaction(number, &action, NULL);
		}
		if (input >= 0 && dup2(input, STDIN_FILENO) < 0)
			_exit(127);
		umask(mask);
		pthread_sigmask(SIG_SETMASK, &old, NULL);
		execve(program, argv, envp);
		_exit(127);
	}
	// A failed dup2 or execve does not show here: vfork itself succeeded, and the child's exit
	// status 127 tells of it later.
	int error = child < 0 ? errno : 0;
	pthread_sigmask(SIG_SETMASK, &old, NULL);
	*pid = child;
	return error;
}

status_t RunImage(void* data)
{
	Image* image = static_cast<Image*>(data);
	{
		// Once the entry is gone set_image_umask can no longer reach the Image, so it can be read
		// and deleted below without the lock.
		std::lock_guard guard(sRunningLock);
		sLoaded.erase(find_thread(NULL));
	}
	std::vector<char*> argv;
	for (std::string& argument : image->arguments)
		argv.push_back(argument.data());
	argv.push_back(NULL);
	std::vector<char*> envp;
	for (std::string& variable : image->environment)
		envp.push_back(variable.data());
	envp.push_back(NULL);

	pid_t pid;
	char* const* environment = image->inheritEnvironment ? environ : envp.data();
	int error;
	if (image->setMask) {
		error = SpawnWithMask(&pid, image->program.c_str(), argv.data(), environment, image->input,
			image->mask);
	} else {
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		if (image->input >= 0)
			posix_spawn_file_actions_adddup2(&actions, image->input, STDIN_FILENO);
		error = posix_spawn(&pid, image->program.c_str(), &actions, NULL, argv.data(), environment);
		posix_spawn_file_actions_destroy(&actions);
	}
	// The child has its own copy by now, so this one is done with whether or not the start
	// succeeded.
	if (image->input >= 0)
		close(image->input);
	delete image;
	// The same 127 that a failed execve gives in SpawnWithMask, so both ways of starting report
	// alike.
	if (error != 0)
		return 127;
	thread_id self = find_thread(NULL);
	{
		std::lock_guard guard(sRunningLock);
		sRunning[self] = pid;
	}

	int status;
	int waited;
	while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
	}
	{
		std::lock_guard guard(sRunningLock);
		sRunning.erase(self);
	}
	if (waited < 0)
		return B_ERROR;
	// An exit code of 3 is returned as 3; an end by SIGKILL, signal 9, as 137.
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return B_ERROR;
}

} // namespace

bool is_executable_file(const std::string& path)
{
	// Folders usually pass the X_OK test too, hence the check for a regular file.
	struct stat st;
	return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
		&& access(path.c_str(), X_OK) == 0;
}

std::string find_program(const char* name)
{
	if (strchr(name, '/') != NULL)
		return is_executable_file(name) ? name : "";
	const char* path = getenv("PATH");
	std::string folders = path != NULL ? path : "/usr/local/bin:/usr/bin:/bin";
	size_t start = 0;
	// For "/bin:/usr/bin", 13 characters long, start goes 0, 5, 14 and the loop ends. An empty
	// folder, as after a closing colon, is skipped below.
	while (start <= folders.size()) {
		size_t end = folders.find(':', start);
		if (end == std::string::npos)
			end = folders.size();
		std::string folder = folders.substr(start, end - start);
		// A relative folder would make the program depend on the current folder.
		if (!folder.empty() && folder[0] == '/') {
			std::string candidate = folder + "/" + name;
			if (is_executable_file(candidate))
				return candidate;
		}
		start = end + 1;
	}
	return "";
}

status_t get_image_bytes_read(thread_id image, off_t* bytes)
{
	pid_t pid;
	{
		std::lock_guard guard(sRunningLock);
		auto found = sRunning.find(image);
		if (found == sRunning.end())
			return B_BAD_THREAD_ID;
		pid = found->second;
	}
	// The lock is already released, so the program may end before the file is opened; that counts
	// as not running.
	std::string path = "/proc/" + std::to_string(pid) + "/io";
	FILE* io = fopen(path.c_str(), "r");
	if (io == NULL)
		return B_BAD_THREAD_ID;
	char line[128];
	status_t status = B_ERROR;
	while (fgets(line, sizeof(line), io) != NULL) {
		long long value;
		if (sscanf(line, "rchar: %lld", &value) == 1) {
			*bytes = value;
			status = B_OK;
			break;
		}
	}
	fclose(io);
	return status;
}

// The input goes into an anonymous file: the program reads it at its own pace and no writer
// has to outlive it.
static int InputFile(const char* input, size_t length)
{
	// Close-on-exec keeps the file from programs that other threads start meanwhile; the copy dup2
	// puts on standard input does not carry the flag.
	int fd = memfd_create("input", MFD_CLOEXEC);
	if (fd < 0)
		return -1;
	// A write may take only part of the data, so it goes on from done. With length 0 the file
	// stays empty and input is not touched.
	for (size_t done = 0; done < length;) {
		ssize_t written = write(fd, input + done, length - done);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0) {
			close(fd);
			return -1;
		}
		done += size_t(written);
	}
	// The program's descriptor shares this file offset: without the rewind it would start reading
	// at the end.
	if (lseek(fd, 0, SEEK_SET) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}

static thread_id StartImage(int32 argc, const char** argv, const char** envp, int input);

thread_id load_image(int32 argc, const char** argv, const char** envp)
{
	return StartImage(argc, argv, envp, -1);
}

thread_id load_image_with_input(int32 argc, const char** argv, const char** envp, const char* input,
	size_t length)
{
	if (argc < 1 || argv == NULL || argv[0] == NULL || (input == NULL && length > 0))
		return B_BAD_VALUE;
	int fd = InputFile(input, length);
	if (fd < 0)
		return b_from_errno(errno);
	return StartImage(argc, argv, envp, fd);
}

bool arguments_fit(int32 argc, const char** argv, const char** envp)
{
	long limit = sysconf(_SC_ARG_MAX);
	if (limit <= 0)
		limit = 128 * 1024;
	const char** environment = envp != NULL ? envp : const_cast<const char**>(environ);
	// The kernel counts each string with its NUL and a pointer to it.
	size_t needed = sizeof(char*);
	for (int32 i = 0; i < argc; i++)
		needed += strlen(argv[i]) + 1 + sizeof(char*);
	for (const char** variable = environment; variable != NULL && *variable != NULL; variable++)
		needed += strlen(*variable) + 1 + sizeof(char*);
	// With a limit of 2097152 the margin is 4096 + 131072 = 135168, which leaves 1961984 bytes for
	// arguments and environment.
	size_t margin = 4096 + size_t(limit) / 16;
	return needed + margin <= size_t(limit);
}

// Takes over input: every failure here closes it, and after success RunImage does.
static thread_id StartImage(int32 argc, const char** argv, const char** envp, int input)
{
	if (argc < 1 || argv == NULL || argv[0] == NULL) {
		if (input >= 0)
			close(input);
		return B_BAD_VALUE;
	}
	std::string program = find_program(argv[0]);
	if (program.empty()) {
		if (input >= 0)
			close(input);
		return B_ENTRY_NOT_FOUND;
	}

	Image* image = new Image;
	image->input = input;
	image->program = program;
	for (int32 i = 0; i < argc; i++)
		image->arguments.push_back(argv[i]);
	// An inherited environment is not copied: RunImage passes environ as it stands when the thread
	// runs.
	image->inheritEnvironment = envp == NULL || envp == const_cast<const char**>(environ);
	if (!image->inheritEnvironment) {
		for (const char** variable = envp; *variable != NULL; variable++)
			image->environment.push_back(*variable);
	}
	thread_id thread = spawn_thread(RunImage, argv[0], B_NORMAL_PRIORITY, image);
	if (thread < 0) {
		if (input >= 0)
			close(input);
		delete image;
		return thread;
	}
	// The thread waits for resume_thread: it cannot run before it is noted.
	std::lock_guard guard(sRunningLock);
	sLoaded[thread] = image;
	return thread;
}

status_t set_image_umask(thread_id image, mode_t mask)
{
	// Held through both writes: RunImage needs this lock to remove the entry, so it cannot delete
	// the Image in between.
	std::lock_guard guard(sRunningLock);
	auto found = sLoaded.find(image);
	if (found == sLoaded.end())
		return B_BAD_THREAD_ID;
	found->second->setMask = true;
	found->second->mask = mask;
	return B_OK;
}
