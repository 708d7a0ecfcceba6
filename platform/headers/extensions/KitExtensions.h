#pragma once

// What the program uses beyond the BeOS kits: additions of our own, by the kit they extend.
// Everything else the program includes is a public header of a kit (platform/headers/).

#include <MailMessage.h>
#include <OS.h>
#include <SupportDefs.h>

#include <string>
#include <sys/types.h>

// kernel (Image.cpp): load_image's companions.

// As load_image, with length bytes of input as the program's standard input.
thread_id load_image_with_input(int32 argc, const char** argv, const char** envp, const char* input,
	size_t length);
// Sets the file-mode creation mask of a program loaded but not yet resumed; this process's own
// mask stays as it is for its other threads. B_BAD_THREAD_ID when image is not such a program.
status_t set_image_umask(thread_id image, mode_t mask);
// True when a program can be started with these arguments and environment (NULL: this
// process's), with room to spare below the system's limit.
bool arguments_fit(int32 argc, const char** argv, const char** envp);
// Bytes the program started by load_image has read so far (its files and its own binaries);
// B_BAD_THREAD_ID when it is not running.
status_t get_image_bytes_read(thread_id image, off_t* bytes);

// storage (PathLock.cpp, ZipNameMarker.cpp).

// An exclusive lock on a path among the processes of this user (on any machine that shares the
// home): a file named after the path in a folder of the user's that no one else can open, so
// another user can neither take it nor keep it. The path itself is not touched, and the lock
// file is gone again once let go.
class PathLock {
public:
	explicit PathLock(const char* path);
	~PathLock();

	// B_OK once held. B_BUSY when another holder kept it for all of timeout (0: one try).
	// Another error when it cannot be had at all; Problem then says why.
	status_t Lock(bigtime_t timeout);
	void Unlock();
	bool IsLocked() const { return fHeld; }
	const std::string& Problem() const { return fProblem; }

private:
	status_t Open();

	std::string fPath;
	std::string fFile; // the lock file
	std::string fProblem;
	int fFd = -1; // the lock file, open while held or waited for
	bool fHeld = false;
};

// Sets the UTF-8 flag of the zip archive at path on the entries whose names are well-formed
// UTF-8 beyond ASCII, touching only those flag bytes (zip leaves them unset).
status_t mark_zip_names_utf8(const char* path);

// mail (MailMessage.cpp).

// Why the mail's last call failed, in words for the user; "" after a success.
const char* mail_error_text(const BMailMessage& mail);
// Told how far Send has read the enclosures: bytes read so far of total.
typedef void (*mail_progress_hook)(off_t done, off_t total, void* cookie);
// Called from the mail's Send, on its thread, about every MiB read and once at the end.
void set_mail_progress_hook(BMailMessage& mail, mail_progress_hook hook, void* cookie);
