#include <TypeSniffer.h>

#include <Node.h>

#include <magic.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const char* kDefaultType = "application/octet-stream";
const size_t kSniffBytes = 4096;

// libmagic handles are not shared between threads; idle ones wait here for the next caller.
// They all read one copy of the compiled database, mapped once.
struct HandlePool {
	~HandlePool()
	{
		for (magic_t handle : handles)
			magic_close(handle);
	}

	std::mutex lock;
	std::vector<magic_t> handles;
};

HandlePool sPool;
void* sDatabase = NULL;
size_t sDatabaseSize = 0;

void MapDatabase()
{
	magic_t probe = magic_open(MAGIC_NONE);
	const char* paths = probe != NULL ? magic_getpath(NULL, 0) : NULL;
	std::string list = paths != NULL ? paths : "";
	if (probe != NULL)
		magic_close(probe);
	size_t start = 0;
	while (start < list.size() && sDatabase == NULL) {
		size_t end = list.find(':', start);
		if (end == std::string::npos)
			end = list.size();
		std::string compiled = list.substr(start, end - start) + ".mgc";
		start = end + 1;
		int fd = open(compiled.c_str(), O_RDONLY | O_CLOEXEC);
		struct stat st;
		if (fd < 0)
			continue;
		if (fstat(fd, &st) == 0 && st.st_size > 0) {
			void* map = mmap(NULL, st.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
			if (map != MAP_FAILED) {
				sDatabase = map;
				sDatabaseSize = st.st_size;
			}
		}
		close(fd);
	}
}

magic_t TakeHandle()
{
	{
		std::lock_guard guard(sPool.lock);
		if (!sPool.handles.empty()) {
			magic_t handle = sPool.handles.back();
			sPool.handles.pop_back();
			return handle;
		}
	}
	static std::once_flag once;
	std::call_once(once, MapDatabase);
	magic_t handle = magic_open(MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING | MAGIC_ERROR);
	if (handle == NULL)
		return NULL;
	void* buffers[1] = {sDatabase};
	size_t sizes[1] = {sDatabaseSize};
	if (sDatabase != NULL && magic_load_buffers(handle, buffers, sizes, 1) == 0)
		return handle;
	if (magic_load(handle, NULL) == 0)
		return handle;
	magic_close(handle);
	return NULL;
}

void ReturnHandle(magic_t handle)
{
	if (handle == NULL)
		return;
	std::lock_guard guard(sPool.lock);
	sPool.handles.push_back(handle);
}

bool IsTokenChar(char c)
{
	return c > ' ' && c < 0x7f && strchr("()<>@,;:\\\"/[]?=", c) == NULL;
}

// "type/subtype" with both halves RFC 2045 tokens.
bool IsMimeType(const std::string& type)
{
	size_t slash = type.find('/');
	if (slash == std::string::npos || slash == 0 || slash + 1 == type.size()
		|| type.size() >= 256)
		return false;
	for (size_t i = 0; i < type.size(); i++) {
		if (i != slash && !IsTokenChar(type[i]))
			return false;
	}
	return true;
}

std::string AttributeType(const std::string& path)
{
	BNode node(path.c_str());
	std::string type;
	if (node.InitCheck() != B_OK || node.ReadAttrString("BEOS:TYPE", &type) != B_OK)
		return "";
	while (!type.empty() && (type.back() == '\0' || type.back() == ' '))
		type.pop_back();
	return IsMimeType(type) ? type : "";
}

// libmagic's "type; charset=x", with the charset kept for text only.
std::string MagicType(magic_t handle, const std::string& path)
{
	if (handle == NULL)
		return kDefaultType;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0)
		return kDefaultType;
	char buffer[kSniffBytes];
	ssize_t got = pread(fd, buffer, sizeof(buffer), 0);
	close(fd);
	if (got <= 0)
		return kDefaultType;
	const char* found = magic_buffer(handle, buffer, got);
	if (found == NULL)
		return kDefaultType;
	std::string result = found;
	std::string type = result.substr(0, result.find(';'));
	if (!IsMimeType(type) || type == "application/x-empty")
		return kDefaultType;
	size_t charset = result.find("charset=");
	if (type.compare(0, 5, "text/") == 0 && charset != std::string::npos) {
		std::string name = result.substr(charset + 8);
		if (!name.empty() && name != "binary" && name != "unknown-8bit")
			return type + "; charset=" + name;
	}
	return type;
}

std::string Sniff(magic_t* handle, const std::string& path)
{
	std::string type = AttributeType(path);
	if (!type.empty())
		return type;
	if (*handle == NULL)
		*handle = TakeHandle();
	return MagicType(*handle, path);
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
	// A few files are looked at by the caller itself, in TypeAt.
	size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 16,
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
	magic_t handle = NULL;
	for (size_t i; (i = fNext++) < fPaths.size();) {
		fTypes[i] = Sniff(&handle, fPaths[i]);
		{
			std::lock_guard guard(fLock);
			fDone[i] = true;
		}
		fChanged.notify_all();
	}
	ReturnHandle(handle);
}

std::string TypeSniffer::TypeAt(size_t index)
{
	if (fWorkers.empty()) {
		magic_t handle = NULL;
		std::string type = Sniff(&handle, fPaths[index]);
		ReturnHandle(handle);
		return type;
	}
	std::unique_lock guard(fLock);
	fChanged.wait(guard, [&] { return fDone[index].load(); });
	return fTypes[index];
}

std::string TypeSniffer::TypeOf(const std::string& path)
{
	TypeSniffer sniffer({path});
	return sniffer.TypeAt(0);
}
