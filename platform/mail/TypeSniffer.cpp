#include <TypeSniffer.h>

#include <MimeSniffer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// The "BEOS:TYPE" attribute read straight from the descriptor: BNode would resolve the path
// again, which costs more than the sniffing.
std::string AttributeType(int fd)
{
	char value[256];
	ssize_t got = fgetxattr(fd, "user.BEOS:TYPE", value, sizeof(value));
	if (got <= 0)
		return "";
	std::string type(value, strnlen(value, got));
	while (!type.empty() && type.back() == ' ')
		type.pop_back();
	return MimeSniffer::IsMimeType(type) ? type : "";
}

std::string Sniff(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return "application/octet-stream";
	std::string type = AttributeType(fd);
	if (type.empty()) {
		size_t slash = path.rfind('/');
		type = MimeSniffer::TypeOf(fd, slash == std::string::npos ? path : path.substr(slash + 1));
	}
	close(fd);
	return type;
}

} // namespace

TypeSniffer::TypeSniffer(const std::vector<std::string>& paths)
	:
	fPaths(paths),
	fTypes(paths.size()),
	fDone(new std::atomic<bool>[paths.size()])
{
	for (size_t i = 0; i < paths.size(); i++)
		fDone[i] = false;
	// A few files are looked at by the caller itself, in TypeAt. A file takes some tens of
	// microseconds, mostly in open and close; past four threads they only contend for the
	// process's descriptor table.
	size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 4,
		paths.size() / 8});
	try {
		for (size_t i = 0; i < threads; i++)
			fWorkers.emplace_back(&TypeSniffer::Work, this);
	} catch (const std::system_error&) {
		// Fewer threads then; TypeAt does what is left.
	}
}

TypeSniffer::~TypeSniffer()
{
	fNext = fPaths.size();
	for (std::thread& worker : fWorkers)
		worker.join();
}

void TypeSniffer::Work()
{
	for (size_t i; (i = fNext++) < fPaths.size();) {
		fTypes[i] = Sniff(fPaths[i]);
		{
			std::lock_guard guard(fLock);
			fDone[i] = true;
		}
		fChanged.notify_all();
	}
}

std::string TypeSniffer::TypeAt(size_t index)
{
	if (fWorkers.empty())
		return Sniff(fPaths[index]);
	std::unique_lock guard(fLock);
	fChanged.wait(guard, [&] { return fDone[index].load(); });
	return fTypes[index];
}

std::string TypeSniffer::TypeOf(const std::string& path)
{
	TypeSniffer sniffer({path});
	return sniffer.TypeAt(0);
}
