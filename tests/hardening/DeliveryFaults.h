/*
 * Gives a test a server that misbehaves on order, a mount it can turn read-only, and helpers that
 * queue a mail and follow what became of it. Nothing is told by callbacks: the server speaks
 * through its port file and log, the daemon through its process ID and list command, so tests
 * poll. A mount hides what its folder held, so it has to come before the mails.
 */
#pragma once

// What the delivery fault tests share: a misbehaving SMTP server, a mail to send, a file system
// mounted for the test, and what the daemon says.

#include "../mail/MailTestEnv.h"
#include "../support/SpawnedProcess.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// faulty_smtp.py on a port of its own, writing into folder.
class FaultyServer {
public:
	FaultyServer(const MailTestEnv& env, const std::string& modes, double delay = 1.0)
		:
		fFolder(env.root + "/faulty"),
		fPortFile(env.root + "/faulty-port")
	{
		mkdir(fFolder.c_str(), 0700);
		fProcess = std::make_unique<SpawnedProcess>(std::vector<std::string>{"/usr/bin/python3",
			TESSOLT_HARDENING_DIR "/faulty_smtp.py", "--port-file", fPortFile, "--maildir",
			fFolder, "--modes", modes, "--delay", std::to_string(delay)});
		// No port is passed in: the number comes from the port file, so construction waits for
		// that file.
		MailTestEnv::WaitFor([&] { return access(fPortFile.c_str(), F_OK) == 0; });
		port = atoi(MailTestEnv::ReadFile(fPortFile).c_str());
	}

	std::string Log() const { return MailTestEnv::ReadFile(fFolder + "/log"); }
	bool Saw(const std::string& event) const { return Log().find(event + "\n") != std::string::npos; }
	// Counts lines that start with the word and a space: "data 1" counts for "data", while
	// "database 1" or a bare "data" does not.
	int Count(const std::string& word) const
	{
		std::istringstream lines(Log());
		int count = 0;
		for (std::string line; std::getline(lines, line);)
			count += line.rfind(word + " ", 0) == 0;
		return count;
	}
	std::string Kept(int n) const { return fFolder + "/" + std::to_string(n) + ".eml"; }

	int port = 0;

private:
	std::string fFolder;
	std::string fPortFile;
	std::unique_ptr<SpawnedProcess> fProcess;
};

// A mail with one enclosure of some size, handed to the mail service.
inline status_t SendOne(MailTestEnv& env, const std::string& subject, size_t size, bool now,
	std::string* error = nullptr)
{
	std::string content(size, 'x');
	// Every 61st byte becomes a letter: byte 0 is 'a', byte 61 is 'j' (61 % 26 = 9), byte 122 is
	// 's'. A size of 0 skips the loop.
	for (size_t i = 0; i < size; i += 61)
		content[i] = (char)('a' + i % 26);
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", subject.c_str());
	mail.AddEnclosure(env.MakeFile(subject + ".bin", content).c_str());
	status_t status = mail.Send(now);
	if (error != nullptr)
		*error = mail_error_text(mail);
	return status;
}

inline std::string MessageIdOf(const std::string& path)
{
	std::istringstream lines(MailTestEnv::ReadFile(path));
	for (std::string line; std::getline(lines, line) && line != "\r" && !line.empty();) {
		// The count is the index of the last kept character minus 11 plus 1. For "Message-Id:
		// <a@b>\r" that index is 16, so 6 characters are returned: the space after the colon and
		// <a@b>, without the CR.
		if (strncasecmp(line.c_str(), "Message-Id:", 11) == 0)
			return line.substr(11, line.find_last_not_of("\r \t") - 10);
	}
	return "";
}

inline std::string Listing(const MailTestEnv& env)
{
	return env.Maild("list").output;
}

inline bool DaemonEnded()
{
	return MailTestEnv::WaitFor([] { return MailDaemonControl::RunningPid() == 0; });
}

// A file system mounted at path for the test (root only): a tmpfs of some size, or bindfs (FUSE)
// showing source.
class TestMount {
public:
	static TestMount Tmpfs(const std::string& path, const std::string& size)
	{
		TestMount mount(path);
		if (geteuid() != 0)
			mount.fReason = "mounting a file system needs root";
		else if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
				("size=" + size + ",mode=0700").c_str()) != 0)
			mount.fReason = std::string("a tmpfs cannot be mounted: ") + strerror(errno);
		else
			mount.fMounted = true;
		return mount;
	}

	static TestMount Bindfs(const std::string& source, const std::string& path)
	{
		TestMount mount(path);
		if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
			mount.fReason = "FUSE needs root and /dev/fuse";
			return mount;
		}
		if (access("/usr/bin/bindfs", X_OK) != 0) {
			mount.fReason = "bindfs is not installed";
			return mount;
		}
		// bindfs puts itself in the background once the mount is up, so an exit status of 0 means
		// mounted.
		SpawnedProcess bindfs({"/usr/bin/bindfs", source, path}, {}, true);
		int status = bindfs.Wait(20000);
		if (status != 0)
			mount.fReason = "bindfs cannot mount: " + bindfs.Output();
		else
			mount.fMounted = true;
		return mount;
	}

	TestMount(TestMount&& other)
		:
		fPath(other.fPath),
		fReason(other.fReason),
		fMounted(other.fMounted)
	{
		// Leaves one owner: were the flag kept, the destructor of the moved-from object would
		// unmount the file system under the new one.
		other.fMounted = false;
	}

	~TestMount()
	{
		// Detaching works even while a process still has files open there, where a plain unmount
		// would fail with EBUSY.
		if (fMounted)
			umount2(fPath.c_str(), MNT_DETACH);
	}

	// As a disk error makes ext4 do (errors=remount-ro), and back.
	bool SetReadOnly(bool readOnly)
	{
		// A remount replaces the flags, so nosuid and nodev are given again. Turning read-only
		// fails while a file there is open for writing.
		return ::mount(NULL, fPath.c_str(), NULL,
			MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), NULL) == 0;
	}

	bool Mounted() const { return fMounted; }
	const std::string& Reason() const { return fReason; }

private:
	explicit TestMount(const std::string& path)
		:
		fPath(path)
	{
		mkdir(path.c_str(), 0700);
	}

	std::string fPath;
	std::string fReason;
	bool fMounted = false;
};
