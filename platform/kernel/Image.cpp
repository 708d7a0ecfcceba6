#include <image.h>

#include <Errors.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <pthread.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex sRunningLock;
std::map<thread_id, pid_t> sRunning;

struct Image {
	std::string program;
	std::vector<std::string> arguments;
	std::vector<std::string> environment;
	bool inheritEnvironment;
	bool setMask = false;
	mode_t mask = 0;
};

// posix_spawn cannot give the child a umask of its own; a vfork child can, since its umask
// (unlike its memory) is not shared with this process. Until it execs it makes system calls only.
int SpawnWithMask(pid_t* pid, const char* program, char* const* argv, char* const* envp, mode_t mask)
{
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
		umask(mask);
		pthread_sigmask(SIG_SETMASK, &old, NULL);
		execve(program, argv, envp);
		_exit(127);
	}
	int error = child < 0 ? errno : 0;
	pthread_sigmask(SIG_SETMASK, &old, NULL);
	*pid = child;
	return error;
}

status_t RunImage(void* data)
{
	Image* image = static_cast<Image*>(data);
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
	int error = image->setMask
		? SpawnWithMask(&pid, image->program.c_str(), argv.data(), environment, image->mask)
		: posix_spawn(&pid, image->program.c_str(), NULL, NULL, argv.data(), environment);
	delete image;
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
	if (WIFEXITED(status))
		return WEXITSTATUS(status);
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return B_ERROR;
}

} // namespace

bool is_executable_file(const std::string& path)
{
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

namespace {

thread_id LoadImage(int32 argc, const char** argv, const char** envp, bool setMask, mode_t mask)
{
	if (argc < 1 || argv == NULL || argv[0] == NULL)
		return B_BAD_VALUE;
	std::string program = find_program(argv[0]);
	if (program.empty())
		return B_ENTRY_NOT_FOUND;

	Image* image = new Image;
	image->program = program;
	for (int32 i = 0; i < argc; i++)
		image->arguments.push_back(argv[i]);
	image->inheritEnvironment = envp == NULL || envp == const_cast<const char**>(environ);
	image->setMask = setMask;
	image->mask = mask;
	if (!image->inheritEnvironment) {
		for (const char** variable = envp; *variable != NULL; variable++)
			image->environment.push_back(*variable);
	}
	thread_id thread = spawn_thread(RunImage, argv[0], B_NORMAL_PRIORITY, image);
	if (thread < 0)
		delete image;
	return thread;
}

} // namespace

thread_id load_image(int32 argc, const char** argv, const char** envp)
{
	return LoadImage(argc, argv, envp, false, 0);
}

thread_id load_image_with_umask(int32 argc, const char** argv, const char** envp, mode_t mask)
{
	return LoadImage(argc, argv, envp, true, mask);
}
