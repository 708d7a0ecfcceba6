// A full outbox to a server: MAILS mails waiting (default 1000, each with a small file) sent
// by "tessolt-maild run" to a private Postfix on 127.0.0.1, against Postfix's own smtp-source
// sending the same number of the same mail over one connection to the same server. Shown: the
// medians of ROUNDS (default 3) of both times, and the connections the daemon made.
//
// queue_bench [MAILS [ROUNDS]] prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// It needs root (Postfix's start) and Postfix's smtp-source.

#include "BenchTiming.h"
#include "../../tests/support/PostfixServer.h"

#include <KitExtensions.h>
#include <MailMessage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* kSmtpSource = "/usr/sbin/smtp-source";

// Runs a command to its end (ten minutes at most); its status, its output in output.
int Run(const std::vector<std::string>& argv, std::string* output)
{
	SpawnedProcess process(argv, {}, true);
	if (!process.Started())
		return -1;
	process.CloseInput();
	int status = process.Wait(600000);
	*output = process.Output();
	return status;
}

size_t Count(const std::string& folder, const std::string& ending)
{
	size_t count = 0;
	if (DIR* dir = opendir(folder.c_str())) {
		while (struct dirent* item = readdir(dir)) {
			std::string name = item->d_name;
			count += name[0] != '.' && name.size() >= ending.size()
				&& name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
		}
		closedir(dir);
	}
	return count;
}

size_t Connections(const PostfixServer& server)
{
	std::string log = server.Log();
	size_t count = 0;
	for (size_t at = log.find("]: connect from "); at != std::string::npos;
		at = log.find("]: connect from ", at + 1))
		count++;
	return count;
}

// Waits until Postfix has delivered what it took, so that one run's deliveries do not weigh
// on the next.
void WaitForDeliveries(const PostfixServer& server, size_t count)
{
	if (!WaitUntil([&] { return Count(server.Dir() + "/mail/box/new", "") >= count; },
			600000, 100))
		Fail("Postfix did not deliver the mails");
}

void RemoveTree(const std::string& path)
{
	nftw(path.c_str(), [](const char* entry, const struct stat*, int, struct FTW*) {
		return remove(entry);
	}, 16, FTW_DEPTH | FTW_PHYS);
}

void Queue(const std::string& home, int mails)
{
	std::string file = home + "/enclosure.txt";
	FILE* out = fopen(file.c_str(), "w");
	if (out == NULL)
		Fail("cannot write " + file);
	for (int line = 0; line < 40; line++)
		fprintf(out, "line %d of the enclosure, as a small text file would have it\n", line);
	fclose(out);
	for (int i = 0; i < mails; i++) {
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		std::string subject = "waiting " + std::to_string(i);
		mail.AddHeaderField("Subject: ", subject.c_str());
		mail.AddEnclosure(file.c_str());
		if (mail.Send(false) != B_OK)
			Fail(std::string("Send: ") + mail_error_text(mail));
	}
}

std::string AnyMail(const std::string& outbox)
{
	if (DIR* dir = opendir(outbox.c_str())) {
		while (struct dirent* item = readdir(dir)) {
			std::string name = item->d_name;
			if (name[0] != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0) {
				closedir(dir);
				return outbox + "/" + name;
			}
		}
		closedir(dir);
	}
	Fail("no mail in the outbox");
	return "";
}

} // namespace

int main(int argc, char** argv)
{
	int mails = argc > 1 ? atoi(argv[1]) : 1000;
	int rounds = argc > 2 ? atoi(argv[2]) : 3;
	if (mails < 1 || rounds < 1)
		Fail("usage: queue_bench [MAILS [ROUNDS]]");
	if (access(kSmtpSource, X_OK) != 0)
		Fail(std::string(kSmtpSource) + " is not installed");
	PostfixServer server;
	if (!server.Running())
		Fail(server.SkipReason());

	char pattern[] = "/tmp/tessolt-queue-bench-XXXXXX";
	if (mkdtemp(pattern) == NULL)
		Fail("no folder");
	std::string home = pattern;
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
	setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
	setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (home + "/.run").c_str(), 1);
	setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
	for (const char* folder : {"/.config", "/.config/tessolt", "/.local", "/.local/share",
			"/.cache", "/.run"})
		mkdir((home + folder).c_str(), 0700);
	FILE* settings = fopen((home + "/.config/tessolt/mail.conf").c_str(), "w");
	if (settings == NULL)
		Fail("cannot write the settings");
	fprintf(settings, "address = bench@example.org\ntransport = smtp\nserver = 127.0.0.1\n"
		"port = %d\nsecurity = none\n", server.SmtpPort());
	fclose(settings);
	std::string maild = std::string(TESSOLT_MAILD);
	std::string outbox = home + "/mail/out";
	std::string port = "127.0.0.1:" + std::to_string(server.SmtpPort());

	std::vector<double> daemon, source;
	std::vector<double> connections;
	size_t delivered = 0;
	for (int round = 0; round < rounds; round++) {
		Queue(home, mails);
		std::string sample = home + "/sample.eml";
		std::string output;
		if (Run({"cp", AnyMail(outbox), sample}, &output) != 0)
			Fail("cannot copy a mail: " + output);

		size_t before = Connections(server);
		double start = Now();
		if (Run({maild, "run"}, &output) != 0)
			Fail("tessolt-maild run: " + output);
		daemon.push_back(Now() - start);
		if (Count(outbox, ".eml") != 0)
			Fail("mails were left in the outbox");
		delivered += mails;
		WaitForDeliveries(server, delivered);
		// Postfix logs the connection a moment after it is made.
		WaitUntil([&] { return Connections(server) > before; }, 10000, 50);
		connections.push_back((double)(Connections(server) - before));

		start = Now();
		if (Run({kSmtpSource, "-d", "-s", "1", "-m", std::to_string(mails),
				"-F", sample, "-f", "bench@example.org", "-t", "friend@example.org", port},
				&output) != 0)
			Fail("smtp-source: " + output);
		source.push_back(Now() - start);
		delivered += mails;
		WaitForDeliveries(server, delivered);
		RemoveTree(home + "/mail/sent");
	}
	RemoveTree(home);

	printf("BENCH\t%d waiting mails to Postfix: tessolt-maild against smtp-source\t%.2f\t%.2f"
		"\ts\tratio <= 1.5\n", mails, Median(daemon), Median(source));
	printf("BENCH\t%d waiting mails to Postfix: connections made\t%.0f\t-\tconnections\t<= %d\n",
		mails, Median(connections), (mails + 99) / 100);
	return 0;
}
