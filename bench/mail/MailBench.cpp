// Composing into the outbox against base64 -w76 of the same bytes into the same folder.
//
// mail_bench [FOLDER]: works in a new folder under FOLDER (default $TMPDIR or /tmp) and
// removes it at the end. Each figure is the median of a few rounds. Every compose and every
// base64 runs as a process of its own under /usr/bin/time, which gives its peak memory;
// the compose time is that of Send, the base64 time that of the process and the fsync.

#include "BenchTiming.h"
#include <KitExtensions.h>
#include <MailMessage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times the mail kit's Send, and its peak memory, against base64 on equal input. The program plays
// two parts: started normally it builds a throwaway home, writes the input files and spawns the
// runs; started again by Compose with --compose, it sends one mail and prints the seconds on
// standard output. Measure runs both kinds of child and returns a Figure, and Median reduces the
// rounds to one. The home folder and its environment variables must be in place before the first
// child starts, and the outbox is emptied after each run.
extern char** environ;

namespace {

const int kRounds = 3;      // with the 1 GiB file
const int kSmallRounds = 9; // with the small files

struct Figure {
	double seconds;
	double peakMiB;
};

// Bytes that do not compress or repeat: what base64 sees of real files.
void MakeFile(const std::string& path, off_t size, uint64_t seed)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		Fail("cannot write " + path);
	std::vector<uint64_t> buffer(1 << 17);
	// The state must not be zero, because the shifts and xors below would then yield zeros for
	// ever. The same seed gives the same bytes, which the second set of 1000 files relies on.
	uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
	for (off_t done = 0; done < size;) {
		for (uint64_t& word : buffer) {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			word = state;
		}
		// The last write is cut to what is left: 4096 bytes take one short piece of the 1 MiB
		// buffer, 1 GiB takes 1024 full ones.
		size_t chunk = std::min<off_t>(size - done, buffer.size() * 8);
		if (write(fd, buffer.data(), chunk) != (ssize_t)chunk)
			Fail("cannot write " + path);
		done += chunk;
	}
	close(fd);
}

void Clear(const std::string& folder)
{
	// Depth first, so a folder is empty by the time it is removed. Level 0 is the folder itself,
	// which stays for the next run. Symbolic links are removed, not followed.
	nftw(folder.c_str(), [](const char* path, const struct stat*, int, struct FTW* where) {
		return where->level > 0 ? remove(path) : 0;
	}, 16, FTW_DEPTH | FTW_PHYS);
}

// Runs argv under /usr/bin/time for its peak memory; standard output goes to output.
Figure Measure(std::vector<std::string> argv, const std::string& output, bool syncOutput)
{
	std::string report = output + ".time";
	std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", report};
	command.insert(command.end(), argv.begin(), argv.end());
	std::vector<char*> pointers;
	// The pointers lead into the strings of command, so command must not change from here until
	// the spawn.
	for (std::string& argument : command)
		pointers.push_back(&argument[0]);
	pointers.push_back(NULL);

	double start = Now();
	// The parent keeps this descriptor for the fsync below. Close-on-exec keeps it out of the
	// child, while the copy made as descriptor 1 stays open there.
	int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, out, 1);
	pid_t child;
	if (posix_spawn(&child, pointers[0], &actions, NULL, pointers.data(), environ) != 0)
		Fail("cannot run /usr/bin/time");
	posix_spawn_file_actions_destroy(&actions);
	int status;
	waitpid(child, &status, 0);
	// time passes on the exit status of the command it ran, so a failed compose or base64 ends up
	// here too.
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		Fail(argv[0] + " failed");
	// The fsync lies inside the measured time, so the baseline pays for reaching the disk and not
	// just the page cache.
	if (syncOutput && fsync(out) != 0)
		Fail("fsync failed");
	close(out);
	double seconds = Now() - start;
	FILE* in = fopen(report.c_str(), "r");
	double kib = 0;
	if (in == NULL || fscanf(in, "%lf", &kib) != 1)
		Fail("no memory figure from /usr/bin/time");
	fclose(in);
	unlink(report.c_str());
	// %M is given in KiB, so 51200 becomes 50 MiB.
	return {seconds, kib / 1024};
}

// base64 -w76 INPUT > OUTPUT, then fsync of OUTPUT.
Figure Baseline(const std::string& input, const std::string& output)
{
	// A line of 76 characters carries 57 bytes and ends in a newline, so the output is 77/57,
	// about 1.35 times the input.
	return Measure({"base64", "-w76", input}, output, true);
}

// One mail with the files, composed by a process of its own; its time is that of Send.
Figure Compose(const std::string& self, const std::string& scratch,
	const std::vector<std::string>& files)
{
	std::vector<std::string> argv = {self, "--compose"};
	argv.insert(argv.end(), files.begin(), files.end());
	Figure figure = Measure(argv, scratch, false);
	FILE* in = fopen(scratch.c_str(), "r");
	// Overwrites the time of the whole process with the one the child printed. The peak still
	// covers the whole process, start and enclosures included.
	if (in == NULL || fscanf(in, "%lf", &figure.seconds) != 1)
		Fail("no time from the compose");
	fclose(in);
	unlink(scratch.c_str());
	return figure;
}

int ComposeCommand(int count, char** files)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "bench");
	for (int i = 0; i < count; i++)
		mail.AddEnclosure(files[i]);
	// The clock starts after the enclosures are added, so only Send is timed.
	double begin = Now();
	status_t status = mail.Send(false);
	double seconds = Now() - begin;
	if (status != B_OK) {
		fprintf(stderr, "mail_bench: %s\n", mail_error_text(mail));
		return 1;
	}
	// Compose reads this number from the start of the output, so nothing may be printed before it.
	// Errors go to standard error.
	printf("%.6f\n", seconds);
	return 0;
}

Figure Median(std::vector<Figure> figures)
{
	std::sort(figures.begin(), figures.end(),
		[](const Figure& a, const Figure& b) { return a.seconds < b.seconds; });
	// With 9 rounds this is index 4, the true middle; an even number would give the upper of the
	// two middle ones.
	Figure middle = figures[figures.size() / 2];
	// The peak is not a median: the largest of all the rounds is joined to the middle time.
	for (const Figure& figure : figures)
		middle.peakMiB = std::max(middle.peakMiB, figure.peakMiB);
	return middle;
}

} // namespace

int main(int argc, char** argv)
{
	// Checked before anything else, so that a child makes no folders of its own.
	if (argc > 1 && strcmp(argv[1], "--compose") == 0)
		return ComposeCommand(argc - 2, argv + 2);
	char self[4096];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (length <= 0)
		Fail("cannot find this program");
	// readlink does not terminate the path; the one byte held back above leaves room for this.
	self[length] = '\0';
	std::string scratch;

	const char* tmp = getenv("TMPDIR");
	// A folder given as argument wins, then TMPDIR if it is an absolute path, then /tmp.
	std::string base = argc > 1 ? argv[1] : tmp != NULL && tmp[0] == '/' ? tmp : "/tmp";
	std::string root = base + "/tessolt-mail-bench-XXXXXX";
	// mkdtemp replaces the X's inside root itself, so the paths below can be built only after it.
	if (mkdtemp(&root[0]) == NULL)
		Fail("cannot make a folder in " + base);
	std::string home = root + "/home";
	std::string data = root + "/data";
	std::string outbox = home + "/mail/out";
	// mkdir makes one level at a time, so each parent stands before its children in the list.
	for (const std::string& folder : {home, data, home + "/.config",
			home + "/.config/tessolt", home + "/mail", outbox, data + "/small"})
		mkdir(folder.c_str(), 0700);
	// The children inherit these through environ, so they compose in the throwaway home.
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
	FILE* settings = fopen((home + "/.config/tessolt/mail.conf").c_str(), "w");
	fprintf(settings, "address = bench@example.org\nsendmail = /bin/true\n");
	fclose(settings);

	printf("Composing into %s (medians of %d rounds, %d with the small files)\n",
		outbox.c_str(), kRounds, kSmallRounds);
	fflush(stdout);
	std::string big = data + "/big.bin";
	std::string tiny = data + "/tiny.bin";
	MakeFile(big, 1ll << 30, 1);
	MakeFile(tiny, 4096, 2);
	std::vector<std::string> small;
	std::string joined = data + "/small-joined.bin", joinedHundred = data + "/hundred-joined.bin";
	int joinedFD = open(joined.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	int hundredFD = open(joinedHundred.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	// Both joined files hold the small files' bytes in order, 4096000 bytes for 1000 files and
	// 409600 for the first 100, so base64 encodes the same content without opening each file.
	for (int i = 0; i < 1000; i++) {
		small.push_back(data + "/small/file" + std::to_string(i) + ".dat");
		MakeFile(small.back(), 4096, 100 + i);
		std::string bytes(4096, '\0');
		int fd = open(small.back().c_str(), O_RDONLY);
		if (read(fd, &bytes[0], 4096) != 4096 || write(joinedFD, bytes.data(), 4096) != 4096
			|| (i < 100 && write(hundredFD, bytes.data(), 4096) != 4096))
			Fail("cannot join the small files");
		close(fd);
	}
	close(joinedFD);
	close(hundredFD);
	std::vector<std::string> hundred(small.begin(), small.begin() + 100);

	// The same 1000 files again, each beginning as a PDF does: a content rule matches at once,
	// while unknown bytes go through every rule.
	std::vector<std::string> known;
	for (int i = 0; i < 1000; i++) {
		known.push_back(data + "/small/known" + std::to_string(i) + ".dat");
		MakeFile(known.back(), 4096, 100 + i);
		// Opened without O_TRUNC: the 9 bytes replace the beginning and the other 4087 stay, so
		// the size is still 4096.
		int fd = open(known.back().c_str(), O_WRONLY);
		if (write(fd, "%PDF-1.4\n", 9) != 9)
			Fail("cannot write " + known.back());
		close(fd);
	}

	scratch = root + "/compose.out";
	std::vector<Figure> bigBase, bigMail, tinyMail, smallBase, smallMail, knownMail, hundredBase, hundredMail;
	// Baseline and compose take turns within a round, so a slow spell of the machine is likelier
	// to touch both than one.
	for (int round = 0; round < kRounds; round++) {
		bigBase.push_back(Baseline(big, outbox + "/baseline.b64"));
		Clear(outbox);
		bigMail.push_back(Compose(self, scratch, {big}));
		Clear(outbox);
		tinyMail.push_back(Compose(self, scratch, {tiny}));
		Clear(outbox);
	}
	for (int round = 0; round < kSmallRounds; round++) {
		smallBase.push_back(Baseline(joined, outbox + "/baseline.b64"));
		Clear(outbox);
		smallMail.push_back(Compose(self, scratch, small));
		Clear(outbox);
		knownMail.push_back(Compose(self, scratch, known));
		Clear(outbox);
		hundredBase.push_back(Baseline(joinedHundred, outbox + "/baseline.b64"));
		Clear(outbox);
		hundredMail.push_back(Compose(self, scratch, hundred));
		Clear(outbox);
	}
	Figure bb = Median(bigBase), bm = Median(bigMail), tm = Median(tinyMail);
	Figure sb = Median(smallBase), sm = Median(smallMail), km = Median(knownMail);
	Figure hb = Median(hundredBase), hm = Median(hundredMail);

	printf("1 GiB attachment:       compose %6.3f s, peak %5.1f MiB | base64 -w76 + fsync "
		"%6.3f s, peak %5.1f MiB | ratio %.2f (goal <= 1.00)\n",
		bm.seconds, bm.peakMiB, bb.seconds, bb.peakMiB, bm.seconds / bb.seconds);
	printf("1000 files of 4 KiB:    compose %6.3f s, peak %5.1f MiB | base64 -w76 + fsync "
		"%6.3f s, peak %5.1f MiB | ratio %.2f (goal: compose < 0.050 s)\n",
		sm.seconds, sm.peakMiB, sb.seconds, sb.peakMiB, sm.seconds / sb.seconds);
	printf("  the same, PDF-like:   compose %6.3f s, peak %5.1f MiB\n", km.seconds, km.peakMiB);
	// The 4 KiB mail stands for the fixed cost of a compose; what is left after subtracting it
	// grows with the attachment.
	printf("peak memory growth from a 4 KiB to a 1 GiB attachment: %.1f MiB (%.1f to %.1f; "
		"goal < 8 MiB)\n", bm.peakMiB - tm.peakMiB, tm.peakMiB, bm.peakMiB);

	// For bench/run's table.
	printf("BENCH\tcompose 1 GiB attachment\t%.3f\t%.3f\ts\tratio <= 1\n", bm.seconds, bb.seconds);
	printf("BENCH\tcompose 100 files of 4 KiB\t%.2f\t%.2f\tms\tratio <= 1.2\n", hm.seconds * 1000,
		hb.seconds * 1000);
	printf("BENCH\tcompose 1000 files of 4 KiB\t%.2f\t%.2f\tms\t<= 50\n", sm.seconds * 1000, sb.seconds * 1000);
	printf("BENCH\tpeak memory growth, 4 KiB to 1 GiB attachment\t%.1f\t-\tMiB\t<= 8\n", bm.peakMiB - tm.peakMiB);

	// Clear leaves the folder it is given, so root needs its own rmdir.
	Clear(root);
	rmdir(root.c_str());
	return 0;
}
