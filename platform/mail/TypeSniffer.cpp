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

// What the kept files may take together.
const size_t kKeptBytes = 8 << 20;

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

} // namespace

TypeSniffer::TypeSniffer(const std::vector<std::string>& paths)
	:
	fPaths(paths),
	fLooks(paths.size()),
	fDone(new std::atomic<bool>[paths.size()])
{
	for (size_t i = 0; i < paths.size(); i++)
		fDone[i] = false;
	// One thread even for one file, so that the caller goes on meanwhile (the first file also
	// waits for the MIME database to be read). A file takes some tens of microseconds, mostly in
	// open and close; past four threads they only contend for the process's descriptor table.
	size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 4,
		std::max<size_t>(paths.size() / 8, std::min<size_t>(paths.size(), 1))});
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

TypeSniffer::Look TypeSniffer::Sniff(const std::string& path)
{
	Look look;
	look.type = "application/octet-stream";
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return look;
	bool plain = fstat(fd, &look.status) == 0 && S_ISREG(look.status.st_mode);
	std::string type = AttributeType(fd);
	if (!type.empty()) {
		look.type = type;
	} else {
		size_t slash = path.rfind('/');
		look.type = MimeSniffer::TypeOf(fd, slash == std::string::npos ? path : path.substr(slash + 1),
			&look.content);
		look.whole = plain && (off_t)look.content.size() == look.status.st_size
			&& (fKept += look.content.size()) <= kKeptBytes;
	}
	if (!look.whole)
		std::string().swap(look.content);
	close(fd);
	return look;
}

void TypeSniffer::Work()
{
	for (size_t i; (i = fNext++) < fPaths.size();) {
		fLooks[i] = Sniff(fPaths[i]);
		{
			std::lock_guard guard(fLock);
			fDone[i] = true;
		}
		fChanged.notify_all();
	}
}

std::string TypeSniffer::TypeAt(size_t index)
{
	if (fWorkers.empty()) {
		fLooks[index] = Sniff(fPaths[index]);
		fDone[index] = true;
		return fLooks[index].type;
	}
	std::unique_lock guard(fLock);
	fChanged.wait(guard, [&] { return fDone[index].load(); });
	return fLooks[index].type;
}

bool TypeSniffer::TakeContent(size_t index, std::string* content, struct stat* status)
{
	Look& look = fLooks[index];
	if (!fDone[index] || !look.whole)
		return false;
	*content = std::move(look.content);
	*status = look.status;
	look.whole = false;
	return true;
}
