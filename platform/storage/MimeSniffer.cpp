#include "MimeSniffer.h"

#include "MimeDatabase.h"

#include <LazyLibrary.h>

#include <magic.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// libmagic is read only where no shared MIME database is installed: it is opened then, not at
// the program's start, and every call below goes through these pointers.
struct MagicCalls {
// One list serves twice: here it declares the pointers and in bind_magic it resolves them. A new
// libmagic call needs an entry here and a matching redirect below, or it would not go through the
// table.
#define TESSOLT_MAGIC_CALLS(X) \
	X(magic_buffer) \
	X(magic_close) \
	X(magic_getpath) \
	X(magic_load) \
	X(magic_load_buffers) \
	X(magic_open)
	TESSOLT_MAGIC_CALLS(TESSOLT_LAZY_POINTER)
};

MagicCalls sMagic;

void bind_magic(LazyLibrary& library)
{
	MagicCalls& table = sMagic;
	TESSOLT_MAGIC_CALLS(TESSOLT_LAZY_RESOLVE)
}

// True when libmagic can be called; the first fault is said once, on the standard error.
bool load_magic()
{
	// Never destroyed: a thread may still use it while the process ends.
	static LazyLibrary* library = new LazyLibrary(TESSOLT_MAGIC_SONAME, bind_magic);
	std::string error;
	if (library->Load(&error) == B_OK)
		return true;
	static std::once_flag said;
	// Load's error text belongs to this call, so the message shown is that of whichever caller
	// gets here first; later failures are silent.
	std::call_once(said, [&] {
		fprintf(stderr, "%s Files are taken for application/octet-stream.\n", error.c_str());
	});
	return false;
}

// These redirects come after the struct and bind_magic, where the names must still be the plain
// ones.
#define magic_buffer (sMagic.magic_buffer)
#define magic_close (sMagic.magic_close)
#define magic_getpath (sMagic.magic_getpath)
#define magic_load (sMagic.magic_load)
#define magic_load_buffers (sMagic.magic_load_buffers)
#define magic_open (sMagic.magic_open)

const char* kDefaultType = "application/octet-stream";

// libmagic handles are not shared between threads; idle ones wait here for the next caller.
// They all read one copy of the compiled database, mapped once.
struct HandlePool {
	~HandlePool()
	{
		// Closes the handles that are idle at that moment. The calls still work here because the
		// library object is never destroyed.
		for (magic_t handle : handles)
			magic_close(handle);
	}

	std::mutex lock;
	std::vector<magic_t> handles;
};

HandlePool sPool;
void* sDatabase = NULL;
size_t sDatabaseSize = 0;

void map_database()
{
	magic_t probe = magic_open(MAGIC_NONE);
	const char* paths = probe != NULL ? magic_getpath(NULL, 0) : NULL;
	// The list is copied before the probe handle is closed, and a missing list becomes an empty
	// one, which skips the loop below.
	std::string list = paths != NULL ? paths : "";
	if (probe != NULL)
		magic_close(probe);
	size_t start = 0;
	// The first entry that maps wins. For "/etc/magic:/usr/share/misc/magic" the tries are
	// "/etc/magic.mgc" and then "/usr/share/misc/magic.mgc". start moves on before the open, so
	// the continue below cannot loop on one entry.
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
			// MAP_PRIVATE with write access lets libmagic alter the data in memory without
			// touching the file. The mapping outlives the descriptor closed below and is kept for
			// the life of the process, since loaded handles go on reading it.
			void* map = mmap(NULL, st.st_size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
			if (map != MAP_FAILED) {
				sDatabase = map;
				sDatabaseSize = st.st_size;
			}
		}
		close(fd);
	}
}

magic_t take_handle()
{
	{
		// The lock covers just the pool; the slow open and load below run outside it, so several
		// threads can each build a handle at once.
		std::lock_guard guard(sPool.lock);
		if (!sPool.handles.empty()) {
			magic_t handle = sPool.handles.back();
			sPool.handles.pop_back();
			return handle;
		}
	}
	static std::once_flag once;
	// Threads that arrive during the mapping wait here, so sDatabase and sDatabaseSize can be read
	// afterwards without a lock.
	std::call_once(once, map_database);
	magic_t handle = magic_open(MAGIC_MIME_TYPE | MAGIC_MIME_ENCODING | MAGIC_ERROR);
	if (handle == NULL)
		return NULL;
	void* buffers[1] = {sDatabase};
	size_t sizes[1] = {sDatabaseSize};
	// With no mapping, or one that libmagic refuses, the handle loads libmagic's default database
	// by itself.
	if (sDatabase != NULL && magic_load_buffers(handle, buffers, sizes, 1) == 0)
		return handle;
	if (magic_load(handle, NULL) == 0)
		return handle;
	magic_close(handle);
	return NULL;
}

void return_handle(magic_t handle)
{
	if (handle == NULL)
		return;
	std::lock_guard guard(sPool.lock);
	sPool.handles.push_back(handle);
}

// libmagic's "type; charset=x", with the charset kept for text only.
std::string magic_type(const char* buffer, size_t size)
{
	if (!load_magic())
		return kDefaultType;
	magic_t handle = take_handle();
	const char* found = handle != NULL ? magic_buffer(handle, buffer, size) : NULL;
	// The text belongs to the handle, so it is copied before the handle goes back to the pool,
	// where another thread may take it and overwrite the text.
	std::string result = found != NULL ? found : "";
	return_handle(handle);
	std::string type = result.substr(0, result.find(';'));
	if (!MimeSniffer::IsMimeType(type) || type == "application/x-empty")
		return kDefaultType;
	size_t charset = result.find("charset=");
	// In "text/plain; charset=us-ascii" the mark is found at 12, so the name starts at 20.
	// "binary" and "unknown-8bit" name no usable charset, and the bare type is returned for them.
	if (type.compare(0, 5, "text/") == 0 && charset != std::string::npos) {
		std::string name = result.substr(charset + 8);
		if (!name.empty() && name != "binary" && name != "unknown-8bit")
			return type + "; charset=" + name;
	}
	return type;
}

bool is_token_char(char c)
{
	// The first test also keeps out NUL, which strchr would otherwise find at the end of its list.
	// Bytes above 0x7f fail one of the two comparisons whether char is signed or not.
	return c > ' ' && c < 0x7f && strchr("()<>@,;:\\\"/[]?=", c) == NULL;
}

} // namespace

std::string MimeSniffer::TypeOf(int fd, const std::string& leaf, std::string* head)
{
	const MimeDatabase& database = MimeDatabase::Current();
	size_t wanted = database.HasMagic() ? database.SniffBytes() : 4096;
	// Kept by each thread: a new one for every file costs more in clearing and page faults
	// than the sniffing.
	thread_local std::vector<char> buffer;
	if (buffer.size() < wanted)
		buffer.resize(wanted);
	ssize_t got = pread(fd, buffer.data(), wanted, 0);
	std::string type = kDefaultType;
	if (got > 0 && !database.HasMagic())
		type = magic_type(buffer.data(), got);
	else if (got > 0)
		type = database.Guess(leaf, (const uint8*)buffer.data(), got, (size_t)got < wanted);
	if (head != NULL)
		head->assign(buffer.data(), got > 0 ? got : 0);
	return type;
}

bool MimeSniffer::IsMimeType(const std::string& type)
{
	size_t slash = type.find('/');
	// Each half needs at least one character and the whole at most 255. A second slash, as in
	// "a/b/c", fails in the loop below, because '/' is no token character.
	if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() || type.size() >= 256)
		return false;
	for (size_t i = 0; i < type.size(); i++) {
		if (i != slash && !is_token_char(type[i]))
			return false;
	}
	return true;
}
