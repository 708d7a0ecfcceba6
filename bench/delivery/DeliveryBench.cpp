// Send to delivered: a mail with one large file, from BMailMessage::Send to its last byte at a
// local SMTP sink (composed into the outbox while the mail daemon already sends it), against
// curl --upload-file of the same message to the same sink. Also shown: how long the daemon
// alone takes for a mail already queued (read from the page cache).
//
// delivery_bench [MB [ROUNDS [FOLDER]]]: a file of MB megabytes (default 200) in a new folder
// under FOLDER (default $TMPDIR or /tmp), removed at the end; prints the medians of ROUNDS
// (default 5) as
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// The same for a mail of 1 MB, where what Send costs beside composing and the transfer shows:
// its time less curl's.

#include "BenchTiming.h"
#include "SmtpSink.h"

#include <MailDaemon.h>
#include <KitExtensions.h>
#include <MailMessage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Bytes that do not compress or repeat.
void MakeFile(const std::string& path, off_t size)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		Fail("cannot write " + path);
	std::vector<uint64_t> buffer(1 << 17);
	uint64_t state = 0x9e3779b97f4a7c15ull;
	for (off_t done = 0; done < size;) {
		for (uint64_t& word : buffer) {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			word = state;
		}
		size_t chunk = std::min<off_t>(size - done, buffer.size() * 8);
		if (write(fd, buffer.data(), chunk) != (ssize_t)chunk)
			Fail("cannot write " + path);
		done += chunk;
	}
	fsync(fd);
	close(fd);
}

std::vector<std::string> Mails(const std::string& folder)
{
	std::vector<std::string> found;
	if (DIR* dir = opendir(folder.c_str())) {
		while (struct dirent* entry = readdir(dir)) {
			std::string name = entry->d_name;
			if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
				found.push_back(folder + "/" + name);
		}
		closedir(dir);
	}
	return found;
}

std::vector<double> sComposed;

void WaitForIdleDaemon()
{
	for (int i = 0; i < 3000 && MailDaemonControl::RunningPid() != 0; i++)
		usleep(10000);
	if (MailDaemonControl::RunningPid() != 0)
		Fail("the mail daemon did not end");
}

void Send(const std::string& file, bool now, bool removeWhenSent)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "delivery bench");
	mail.AddEnclosure(file.c_str());
	if (mail.Send(now, removeWhenSent) != B_OK)
		Fail(std::string("Send failed: ") + mail_error_text(mail));
}

// Send, then the time until the sink has the mail's last byte.
double SendOnce(SmtpSink& sink, const std::string& file, int64_t* size)
{
	int64_t before = sink.Count();
	double start = Now();
	Send(file, true, false);
	sComposed.push_back(Now() - start);
	double when;
	if (!sink.WaitForMail(before, size, &when, 600))
		Fail("the mail never arrived");
	WaitForIdleDaemon();
	return when - start;
}

double CurlOnce(SmtpSink& sink, const std::string& message, int64_t* size)
{
	std::string url = "smtp://127.0.0.1:" + std::to_string(sink.Port());
	// The sent mail is kept with plain line ends: curl puts them on the wire as Send does.
	std::vector<std::string> argv = {"curl", "-s", "-S", "--crlf", "--upload-file", message, url, "--mail-from",
		"bench@example.org", "--mail-rcpt", "friend@example.org"};
	std::vector<char*> pointers;
	for (std::string& argument : argv)
		pointers.push_back(argument.data());
	pointers.push_back(NULL);
	int64_t before = sink.Count();
	double start = Now();
	pid_t child;
	if (posix_spawnp(&child, "curl", NULL, NULL, pointers.data(), environ) != 0)
		Fail("cannot run curl");
	double when;
	bool arrived = sink.WaitForMail(before, size, &when, 600);
	int status;
	waitpid(child, &status, 0);
	if (!arrived || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		Fail("curl did not deliver the message");
	return when - start;
}

struct Medians {
	double tessolt;
	double curl;
	double composed;
};

// Send of the file against curl of the same message, in turns.
Medians Compare(SmtpSink& sink, const std::string& root, const std::string& home, const std::string& file,
	int rounds)
{
	// The first send gives the message that curl sends too.
	int64_t size = 0, curlSize = 0;
	sComposed.clear();
	SendOnce(sink, file, &size);
	std::vector<std::string> sent = Mails(home + "/mail/sent");
	if (sent.size() != 1)
		Fail("the sent mail is not in " + home + "/mail/sent");
	std::string message = root + "/message.eml";
	if (rename(sent[0].c_str(), message.c_str()) != 0)
		Fail("cannot keep the sent message");
	CurlOnce(sink, message, &curlSize);

	std::vector<double> tessolt, curl;
	sComposed.clear();
	for (int round = 0; round < rounds; round++) {
		tessolt.push_back(SendOnce(sink, file, &size));
		for (const std::string& mail : Mails(home + "/mail/sent"))
			unlink(mail.c_str());
		curl.push_back(CurlOnce(sink, message, &curlSize));
	}
	if (size != curlSize)
		printf("The sink took %lld bytes from Send, %lld from curl\n", (long long)size, (long long)curlSize);
	unlink(message.c_str());
	return {Median(tessolt), Median(curl), Median(sComposed)};
}

} // namespace

int main(int argc, char** argv)
{
	int megabytes = argc > 1 ? atoi(argv[1]) : 200;
	int rounds = argc > 2 ? atoi(argv[2]) : 5;
	if (megabytes <= 0 || rounds <= 0)
		Fail("give a size in MB and a number of rounds");
	const char* tmp = getenv("TMPDIR");
	std::string parent = argc > 3 ? argv[3] : tmp != NULL && tmp[0] == '/' ? tmp : "/tmp";
	std::string root = parent + "/tessolt-delivery-bench-XXXXXX";
	if (mkdtemp(root.data()) == NULL)
		Fail("cannot make a folder in " + parent);
	std::string home = root + "/home";
	for (const std::string& folder : {home, home + "/.config", home + "/.config/tessolt", home + "/.run"})
		mkdir(folder.c_str(), 0700);
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
	setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
	setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (home + "/.run").c_str(), 1);
	// The daemon tells of nothing on this machine's desktop.
	setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

	SmtpSink sink;
	if (sink.Port() == 0)
		Fail("the SMTP sink cannot listen");
	FILE* settings = fopen((home + "/.config/tessolt/mail.conf").c_str(), "w");
	if (settings == NULL)
		Fail("cannot write the settings");
	fprintf(settings, "address = bench@example.org\ntransport = smtp\nserver = 127.0.0.1\nport = %d\n"
		"security = none\n", sink.Port());
	fclose(settings);
	std::string file = root + "/attachment.bin";
	// A mail of 1 MB first: Send's own cost.
	MakeFile(file, 1000 * 1000);
	Medians small = Compare(sink, root, home, file, std::max(rounds, 15));
	MakeFile(file, off_t(megabytes) * 1000 * 1000);
	Medians large = Compare(sink, root, home, file, rounds);

	// The daemon alone: a mail queued without it, then delivered.
	std::vector<double> daemon;
	int64_t size = 0;
	for (int round = 0; round < rounds; round++) {
		Send(file, false, true);
		// From the page cache, as a mail the daemon sends while it is written.
		for (const std::string& queued : Mails(home + "/mail/out")) {
			int fd = open(queued.c_str(), O_RDONLY | O_CLOEXEC);
			std::vector<char> chunk(1 << 20);
			while (fd >= 0 && read(fd, chunk.data(), chunk.size()) > 0) {
			}
			if (fd >= 0)
				close(fd);
		}
		int64_t before = sink.Count();
		double start = Now(), when;
		MailDaemonControl::Start(false);
		if (!sink.WaitForMail(before, &size, &when, 600))
			Fail("the mail never arrived");
		daemon.push_back(when - start);
		WaitForIdleDaemon();
	}
	printf("The daemon alone delivers a queued mail of %d MB in %.3f s\n", megabytes, Median(daemon));
	printf("Send itself (composing) took %.1f ms for 1 MB, %.3f s for %d MB\n", small.composed * 1000,
		large.composed, megabytes);
	printf("BENCH\tSend to 250, 1 MB\t%.2f\t%.2f\tms\tratio <= 1.5\n", small.tessolt * 1000, small.curl * 1000);
	printf("BENCH\tSend's own cost, 1 MB (Send to 250 less curl)\t%.2f\t-\tms\t<= 15\n",
		(small.tessolt - small.curl) * 1000);
	char name[128];
	snprintf(name, sizeof(name), "Send to delivered, %d MB", megabytes);
	printf("BENCH\t%s\t%.3f\t%.3f\ts\tratio <= 1.5\n", name, large.tessolt, large.curl);

	nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
	return 0;
}
