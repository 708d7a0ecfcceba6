#include <TypeSniffer.h>

#include <Node.h>

#include <magic.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

const char* kDefaultType = "application/octet-stream";
const size_t kSniffBytes = 4096;

// libmagic handles are not shared between threads; idle ones wait here for the next caller.
std::mutex sPoolLock;
std::vector<magic_t> sPool;

magic_t TakeHandle()
{
	{
		std::lock_guard guard(sPoolLock);
		if (!sPool.empty()) {
			magic_t handle = sPool.back();
			sPool.pop_back();
			return handle;
		}
	}
	magic_t handle = magic_open(MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING | MAGIC_ERROR);
	if (handle != NULL && magic_load(handle, NULL) != 0) {
		magic_close(handle);
		handle = NULL;
	}
	return handle;
}

void ReturnHandle(magic_t handle)
{
	if (handle == NULL)
		return;
	std::lock_guard guard(sPoolLock);
	sPool.push_back(handle);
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

std::string TypeSniffer::TypeOf(const std::string& path)
{
	return TypesOf({path})[0];
}

std::vector<std::string> TypeSniffer::TypesOf(const std::vector<std::string>& paths)
{
	std::vector<std::string> types(paths.size());
	// libmagic spends a quarter of a millisecond or more on each file, so many files are
	// shared among threads.
	size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
		paths.size() / 16});
	std::atomic<size_t> next = 0;
	auto work = [&] {
		magic_t handle = NULL;
		for (size_t i; (i = next++) < paths.size();)
			types[i] = Sniff(&handle, paths[i]);
		ReturnHandle(handle);
	};
	std::vector<std::thread> workers;
	try {
		for (size_t i = 1; i < threads; i++)
			workers.emplace_back(work);
	} catch (const std::system_error&) {
		// Fewer threads then; this one does the rest.
	}
	work();
	for (std::thread& worker : workers)
		worker.join();
	return types;
}
