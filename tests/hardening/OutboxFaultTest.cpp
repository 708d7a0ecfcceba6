// The outbox under file system faults: a home that turns read-only, a full disk, a sent folder
// that is no folder, a FUSE home without rename flags or O_TMPFILE, things in the outbox that
// are no mails, and files a killed writer left. Each ends with the copies the server received
// (one, or none with the mail kept) and what "tessolt-maild list" says.

#include "DeliveryFaults.h"
#include "Skip.h"

#include <Outbox.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Has(const std::string& text, const std::string& part)
{
	return text.find(part) != std::string::npos;
}

// LD_PRELOAD with the shim. A sanitizer's runtime, where this test has one of its own, goes
// first: a sanitized program refuses to start when another library comes before it.
std::string PreloadingTheShim()
{
	// Builds, for example, "LD_PRELOAD=/usr/lib/libasan.so.8:" followed by the shim's path; with
	// no sanitizer runtime in the test's own memory map the shim stands alone.
	std::string preload = "LD_PRELOAD=";
	std::istringstream maps(MailTestEnv::ReadFile("/proc/self/maps"));
	for (std::string line; std::getline(maps, line);) {
		size_t path = line.find('/');
		if (path == std::string::npos)
			continue;
		std::string file = line.substr(path);
		std::string name = file.substr(file.rfind('/') + 1);
		if (name.rfind("libasan.so", 0) == 0 || name.rfind("libtsan.so", 0) == 0) {
			preload += file + ":";
			// A library is mapped in several pieces, one line each, so the first hit ends the
			// search and the library is named once.
			break;
		}
	}
	return preload + TESSOLT_NO_RENAME_FLAGS;
}

std::string Notified(const MailTestEnv& env)
{
	return ::testing::PrintToString(env.Notifications());
}

// Runs the same fault at three moments. What differs is who knows of the delivery: before it there
// is nothing to know, during it only the daemon's memory has it, and after a stop only the note
// left outside the home. In each case the server must have kept exactly one copy at the end.
TEST(OutboxFaults, ReadOnlyHomeSendsNothingTwice)
{
	enum When { kBefore, kDuring, kDuringThenStopped };
	for (When when : {kBefore, kDuring, kDuringThenStopped}) {
		SCOPED_TRACE(when == kBefore ? "read-only before the delivery"
			: when == kDuring ? "turned read-only during the delivery"
			: "turned read-only during the delivery, and the daemon stopped");
		MailTestEnv env;
		// Mounted before anything is queued, as the mount hides the folder beneath. Declared after
		// env, it is also unmounted before env is destroyed.
		TestMount home = TestMount::Tmpfs(env.home, "16m");
		if (!home.Mounted())
			TESSOLT_SKIP() << home.Reason();
		env.RecordNotifications();
		FaultyServer server(env, when == kBefore ? "ok" : "late", 1.0);
		env.UseSmtpServer(server.port);
		std::string listing;
		if (when == kBefore) {
			ASSERT_EQ(SendOne(env, "read-only", 20000, false), B_OK);
			ASSERT_TRUE(home.SetReadOnly(true));
			EXPECT_EQ(env.Maild("start").status, 0);
			// The notice shows that the daemon has met the fault; only after it does a count of no
			// connections mean anything.
			ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notifications().empty(); }));
			EXPECT_TRUE(Has(env.Notifications()[0], strerror(EROFS))) << Notified(env);
			EXPECT_EQ(server.Count("connect"), 0) << "sent without a record of it";
			listing = Listing(env);
			EXPECT_TRUE(Has(listing, "queued")) << listing;
		} else {
			ASSERT_EQ(SendOne(env, "read-only", 20000, true), B_OK);
			ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; }));
			// The log line shows that the mail is under way. The home has to turn read-only before
			// the daemon writes down the result, or the delivery would be recorded as usual.
			ASSERT_TRUE(home.SetReadOnly(true));
			// Delivered, and nothing can say so in the outbox: the daemon keeps it in mind.
			ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notifications().empty(); }))
				<< Listing(env);
			EXPECT_TRUE(Has(env.Notifications()[0], "has been sent")) << Notified(env);
			EXPECT_GT(MailDaemonControl::RunningPid(), 0);
			if (when == kDuringThenStopped) {
				// As at logout: what it kept in mind stays noted for the next daemon.
				EXPECT_EQ(env.Maild("stop").status, 0);
				EXPECT_TRUE(Has(Listing(env), "delivered, not recorded in the outbox yet"))
					<< Listing(env);
				// A reboot: the runtime folder goes; the mark outside the home stays.
				std::filesystem::remove_all(env.root + "/run");
				ASSERT_EQ(mkdir((env.root + "/run").c_str(), 0700), 0);
				EXPECT_TRUE(Has(Listing(env), "delivered, not recorded in the outbox yet"))
					<< Listing(env);
			}
			listing = Listing(env);
		}
		EXPECT_TRUE(Has(listing, "cannot be written (" + std::string(strerror(EROFS))))
			<< listing;
		EXPECT_EQ(env.Notifications().size(), 1u) << Notified(env);
		EXPECT_EQ(server.Count("connect"), when == kBefore ? 0 : 1) << server.Log();

		ASSERT_TRUE(home.SetReadOnly(false));
		EXPECT_EQ(env.Maild("retry").status, 0);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			return env.OutboxMails().empty() && MailDaemonControl::RunningPid() == 0;
		})) << Listing(env);
		// In the first case the mail goes only now, which takes the connections from 0 to 1. In
		// the other two the connection was made before, and retry just records and moves the mail.
		EXPECT_EQ(server.Count("kept"), 1) << server.Log();
		EXPECT_EQ(server.Count("connect"), 1) << server.Log();
		EXPECT_EQ(env.SentMails().size(), 1u);
		EXPECT_TRUE(Has(Listing(env), "is empty")) << Listing(env);
	}
}

TEST(OutboxFaults, FullDiskAndARefusingServerGiveNoStorm)
{
	MailTestEnv env;
	// Only the mail folder is small, so the rest of the home stays writable while the outbox is
	// full.
	TestMount small = TestMount::Tmpfs(env.home + "/mail", "256k");
	if (!small.Mounted())
		TESSOLT_SKIP() << small.Reason();
	env.RecordNotifications();
	FaultyServer server(env, "later,later,ok");
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "full", 20000, false), B_OK);
	// Fill what is left of the disk.
	std::string filler = env.home + "/mail/filler";
	int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
	ASSERT_GE(fd, 0);
	std::string block(4096, 'f');
	// A short write still returns more than 0 and the loop goes on; it ends when write() fails for
	// want of room.
	while (write(fd, block.data(), block.size()) > 0) {
	}
	// Closed before the unlink below: an open descriptor would keep the blocks in use after the
	// name is gone.
	close(fd);

	EXPECT_EQ(env.Maild("start").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return !env.Notifications().empty(); }));
	EXPECT_TRUE(Has(env.Notifications()[0], strerror(ENOSPC))) << Notified(env);
	EXPECT_EQ(server.Count("connect"), 0) << "sent without a record of it";
	std::string listing = Listing(env);
	EXPECT_TRUE(Has(listing, "queued")) << listing;
	EXPECT_TRUE(Has(listing, "The file system of the outbox is full")) << listing;

	// Room again; the server refuses for now twice, each try counted, and takes it then.
	unlink(filler.c_str());
	struct Step {
		const char* state;
		time_t longestWait; // the back-off grows
	} steps[] = {{"waiting, 1 try, next try in ", 60}, {"waiting, 2 tries, next try in ", 120}};
	for (const Step& step : steps) {
		EXPECT_EQ(env.Maild("retry").status, 0);
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			listing = Listing(env);
			return Has(listing, step.state);
		})) << listing << server.Log();
		// fNextAttempt is a clock time, so what is left of the wait shrinks while the listing is
		// polled. With 30 seconds allowed for that, the first wait must lie in 31 to 60 seconds,
		// the second in 91 to 120.
		time_t wait = Outbox().Entries().at(0).fNextAttempt - time(NULL);
		EXPECT_GT(wait, step.longestWait - 30) << listing;
		EXPECT_LE(wait, step.longestWait) << listing;
	}
	EXPECT_EQ(server.Count("connect"), 2);
	EXPECT_EQ(env.Maild("retry").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return env.OutboxMails().empty() && MailDaemonControl::RunningPid() == 0;
	})) << Listing(env);
	EXPECT_EQ(server.Count("kept"), 1) << server.Log();
	// The outbox fault, the refusal, the sending at last: one each.
	EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.Notifications().size() >= 3; }));
	std::vector<std::string> shown = env.Notifications();
	// Waiting for at least three and then asking for exactly three catches one too many that has
	// arrived by then. The second refusal must add no notice.
	ASSERT_EQ(shown.size(), 3u) << Notified(env);
	EXPECT_EQ(shown[1].rfind("Mail not sent yet: ", 0), 0u) << shown[1];
	EXPECT_EQ(shown[2].rfind("Mail sent: ", 0), 0u) << shown[2];
}

TEST(OutboxFaults, SentFolderThatIsAFileKeepsTheDeliveredMailUnsent)
{
	MailTestEnv env;
	env.RecordNotifications();
	env.UseSmtpServer(env.StartServer());
	ASSERT_EQ(mkdir((env.home + "/mail").c_str(), 0700), 0);
	// A regular file takes the name of the sent folder, so the delivery works and the move after
	// it fails with ENOTDIR.
	env.MakeFile("mail/sent", "From old mbox\n", 0600);
	ASSERT_EQ(SendOne(env, "no sent folder", 5000, true), B_OK);
	std::string listing;
	// Read once the daemon has ended, so that the listing holds its last word.
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		if (MailDaemonControl::RunningPid() != 0)
			return false;
		listing = Listing(env);
		return Has(listing, "delivered, not moved");
	})) << listing;
	listing = Listing(env);
	EXPECT_TRUE(Has(listing, strerror(ENOTDIR))) << listing;

	// Neither retry nor a new start sends it again.
	for (const char* command : {"retry", "retry", "run"}) {
		EXPECT_EQ(env.Maild(command).status, 0) << command;
		// Each command has to start without the daemon of the one before, or it would only test
		// the same run again.
		ASSERT_TRUE(DaemonEnded());
	}
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	// Failed moves count neither as tries nor as news: after the first run and three more commands
	// it must still be 1 try and 1 notice.
	EXPECT_TRUE(Has(Listing(env), "delivered, not moved, 1 try; never sent again")) << Listing(env);
	EXPECT_EQ(env.Notifications().size(), 1u) << Notified(env);

	// With a folder there it moves.
	ASSERT_EQ(rename((env.home + "/mail/sent").c_str(), (env.home + "/mail/old-mbox").c_str()), 0);
	// The file was only moved aside and the test makes no folder in its place, so the sent folder
	// has to be made on the way.
	EXPECT_EQ(env.Maild("retry").status, 0);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		return env.SentMails().size() == 1 && MailDaemonControl::RunningPid() == 0;
	})) << Listing(env);
	EXPECT_TRUE(env.OutboxFiles().empty());
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
}

TEST(OutboxFaults, HomeWithoutRenameFlagsOrTmpfileStillQueuesAndSends)
{
	// bindfs, a FUSE file system: renameat2() with flags gives EINVAL, O_TMPFILE EOPNOTSUPP.
	MailTestEnv env;
	std::string real = env.root + "/real-home";
	mkdir(real.c_str(), 0700);
	TestMount home = TestMount::Bindfs(real, env.home);
	if (!home.Mounted())
		TESSOLT_SKIP() << home.Reason();
	env.UseSmtpServer(env.StartServer());
	std::string error;
	ASSERT_EQ(SendOne(env, "fuse", 30000, false, &error), B_OK) << error;
	EXPECT_EQ(env.OutboxMails().size(), 1u);
	// The mail and its state record, with no temporary file left by the way round the missing
	// O_TMPFILE.
	EXPECT_EQ(env.OutboxFiles().size(), 2u) << ::testing::PrintToString(env.OutboxFiles());
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	EXPECT_EQ(env.SentMails().size(), 1u);
	EXPECT_TRUE(env.OutboxFiles().empty()) << ::testing::PrintToString(env.OutboxFiles());
}

TEST(OutboxFaults, ShimWithoutRenameFlagsOrTmpfileStillQueuesAndSends)
{
	// The same refusals, injected where no FUSE can be mounted.
	MailTestEnv env;
	env.UseSmtpServer(env.StartServer());
	std::string log = env.root + "/refused";
	std::vector<std::string> shim = {PreloadingTheShim(), "NO_RENAME_FLAGS_LOG=" + log};
	std::string file = env.MakeFile("shim.txt", std::string(30000, 's'));
	// LD_PRELOAD acts when a program starts, so queueing runs in a program of its own rather than
	// through SendOne in this process.
	SpawnedProcess queue({TESSOLT_QUEUE_MAIL, file, "shim"}, shim, true);
	EXPECT_EQ(queue.Wait(20000), 0) << queue.Output();
	// The shim logs what it refuses. Without these two checks the test would also pass with the
	// shim never loaded.
	EXPECT_TRUE(Has(MailTestEnv::ReadFile(log), "renameat2\n")) << "the shim was not used";
	EXPECT_TRUE(Has(MailTestEnv::ReadFile(log), "O_TMPFILE\n"));
	EXPECT_EQ(env.OutboxFiles().size(), 2u) << ::testing::PrintToString(env.OutboxFiles());
	SpawnedProcess run({TESSOLT_MAILD, "run"}, shim, true);
	EXPECT_EQ(run.Wait(20000), 0) << run.Output();
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	EXPECT_EQ(env.SentMails().size(), 1u);
	EXPECT_TRUE(env.OutboxFiles().empty()) << ::testing::PrintToString(env.OutboxFiles());
}

TEST(OutboxFaults, WhatIsNoMailIsReportedAndSkipped)
{
	MailTestEnv env;
	env.UseSmtpServer(env.StartServer());
	ASSERT_EQ(SendOne(env, "real", 5000, false), B_OK);
	std::string out = env.outbox + "/";
	struct Case {
		const char* name;
		const char* kind;
	} cases[] = {
		{"fifo", "a FIFO"},
		{"folder", "a folder"},
		{"link", "a link"},
		{"fifo-record", "missing or unreadable"},
	};
	// Opening a FIFO to read blocks until a writer comes, so a daemon that opened entries
	// unchecked would hang here.
	ASSERT_EQ(mkfifo((out + "fifo.eml").c_str(), 0600), 0);
	ASSERT_EQ(mkdir((out + "folder.eml").c_str(), 0700), 0);
	ASSERT_EQ(symlink(env.OutboxMails()[0].c_str(), (out + "link.eml").c_str()), 0);
	// Here the mail is a regular file and its record is the FIFO, so the check has to cover both
	// files of an entry.
	env.MakeFile("mail/out/fifo-record.eml", "Subject: x\n\nbody\n", 0600);
	ASSERT_EQ(mkfifo((out + "fifo-record.state").c_str(), 0600), 0);
	// Its name reaches no terminal as it is.
	ASSERT_EQ(mkdir((out + "esc\x1b]0;owned\x07\x1b[2J\nforged  queued.eml").c_str(), 0700), 0);

	// Nothing blocks: the daemon sends the real mail and ends.
	RunResult run = env.Run({TESSOLT_MAILD, "run"}, "", 20);
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	std::string listing = Listing(env);
	for (const Case& test : cases) {
		EXPECT_TRUE(Has(listing, std::string(test.name) + "  skipped")) << listing;
		EXPECT_TRUE(Has(listing, test.kind)) << test.name << ": " << listing;
		EXPECT_TRUE(Has(run.output, std::string(test.name) + ".eml")) << run.output;
	}
	EXPECT_FALSE(Has(listing, "\x1b")) << listing;
	// The folder's name holds a newline followed by "forged  queued". Printed raw, it would look
	// like the line of a further queued mail.
	EXPECT_FALSE(Has(listing, "\nforged")) << listing;
	EXPECT_FALSE(Has(run.output, "\x1b")) << run.output;

	// SIGTERM ends a daemon that waits with them there.
	env.UseSmtpServer(MailTestEnv::ClosedPort());
	// The closed port makes the try fail, so the daemon stays with a waiting mail; the signal is
	// sent only once the listing shows that state.
	ASSERT_EQ(SendOne(env, "waits", 5000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return Has(Listing(env), "waiting"); }))
		<< Listing(env);
	ASSERT_EQ(kill(MailDaemonControl::RunningPid(), SIGTERM), 0);
	EXPECT_TRUE(DaemonEnded());
}

TEST(OutboxFaults, RemoveTakesAWaitingMailAwayButNotOneBeingSent)
{
	MailTestEnv env;
	FaultyServer server(env, "late", 2.0);
	env.UseSmtpServer(server.port);
	ASSERT_EQ(SendOne(env, "unwanted", 5000, false), B_OK);
	std::vector<OutboxEntry> entries = Outbox().Entries();
	ASSERT_EQ(entries.size(), 1u);
	std::string id = entries[0].fId;
	EXPECT_TRUE(Has(Listing(env), id + "  queued")) << Listing(env);
	// What a writer killed on a file system without O_TMPFILE leaves.
	env.MakeFile("mail/out/.new-" + id + "-a1b2c3", std::string(5000, 'x'), 0600);

	// The order counts: the mail's own ID succeeds first and must then be unknown. The path is
	// turned down as no ID at all, in other words than an ID that is merely unknown.
	struct Case {
		std::string id;
		int status;
		const char* says;
	} cases[] = {
		{"no-such-mail", 1, "There is no mail no-such-mail"},
		{"../etc", 1, "is not the ID of a mail"},
		{id, 0, "taken out of the outbox"},
		{id, 1, "There is no mail"},
	};
	for (const Case& test : cases) {
		RunResult remove = env.Run({TESSOLT_MAILD, "remove", test.id});
		EXPECT_EQ(remove.status, test.status) << test.id << ": " << remove.output;
		EXPECT_TRUE(Has(remove.output, test.says)) << test.id << ": " << remove.output;
	}
	// An empty folder also means that remove took the temporary file carrying the mail's ID.
	EXPECT_TRUE(env.OutboxFiles().empty()) << ::testing::PrintToString(env.OutboxFiles());

	// While the server has it, it stays.
	ASSERT_EQ(SendOne(env, "on its way", 5000, true), B_OK);
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return server.Count("data") == 1; }));
	id = Outbox().Entries().at(0).fId;
	RunResult remove = env.Run({TESSOLT_MAILD, "remove", id});
	EXPECT_EQ(remove.status, 1) << remove.output;
	EXPECT_TRUE(Has(remove.output, "is being delivered right now")) << remove.output;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] { return env.OutboxMails().empty(); }));
	EXPECT_EQ(server.Count("kept"), 1);
}

TEST(OutboxFaults, LeftoversAreListedAndRemovedOnceNoWriterHoldsThem)
{
	MailTestEnv env;
	env.UseSmtpServer(env.StartServer());
	ASSERT_EQ(SendOne(env, "beside leftovers", 5000, false), B_OK);
	// Sizes are shown in units of 1000: 123456 bytes give 123 kB, where units of 1024 would give
	// 120.
	std::string abandoned = env.MakeFile("mail/out/.new-abandoned", std::string(123456, 'a'));
	std::string written = env.MakeFile("mail/out/.new-being-written", std::string(100, 'w'));
	int writer = open(written.c_str(), O_RDONLY);
	ASSERT_GE(writer, 0);
	// The lock is what tells a file being written from a leftover. flock() needs no write access,
	// so a read-only descriptor can stand for the writer.
	ASSERT_EQ(flock(writer, LOCK_EX), 0);

	std::string listing = Listing(env);
	EXPECT_TRUE(Has(listing, ".new-abandoned  123 kB, left over")) << listing;
	EXPECT_TRUE(Has(listing, ".new-being-written  100 bytes, a mail being written now"))
		<< listing;
	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	EXPECT_EQ(env.OutboxFiles(), std::vector<std::string>{".new-being-written"});
	close(writer);
}

TEST(OutboxFaults, TheNextSendTakesAwayWhatASendCutOffLeft)
{
	MailTestEnv env;
	env.UseSmtpServer(env.StartServer());
	// As a Send killed while it composed leaves it: a mail "composing" that nobody writes, and
	// a temporary file.
	ASSERT_EQ(SendOne(env, "cut off", 300000, false), B_OK);
	OutboxEntry entry = Outbox().Entries().at(0);
	// The forged leftover is marked twice, by the state in its record and by the sticky bit on its
	// message file. A change to how a mail being composed is marked has to be followed here.
	entry.fState = OutboxEntry::kComposing;
	ASSERT_EQ(Outbox().Save(entry), B_OK);
	ASSERT_EQ(chmod(Outbox().MessagePath(entry.fId).c_str(), 0600 | S_ISVTX), 0);
	env.MakeFile("mail/out/.new-abandoned", std::string(123456, 'a'));
	std::string written = env.MakeFile("mail/out/.new-being-written", std::string(100, 'w'));
	int writer = open(written.c_str(), O_RDONLY);
	ASSERT_GE(writer, 0);
	// The Send below runs in this same process. flock() locks belong to the open file and not to
	// the process, so another open of the file still meets this lock; with fcntl() record locks it
	// would not.
	ASSERT_EQ(flock(writer, LOCK_EX), 0);

	// No daemon starts.
	ASSERT_EQ(SendOne(env, "next", 5000, false), B_OK);
	std::vector<OutboxEntry> entries = Outbox().Entries();
	ASSERT_EQ(entries.size(), 1u) << Listing(env);
	EXPECT_EQ(entries[0].fSubject, "next");
	std::vector<std::string> files = env.OutboxFiles();
	EXPECT_EQ(std::count(files.begin(), files.end(), ".new-abandoned"), 0)
		<< ::testing::PrintToString(files);
	EXPECT_EQ(std::count(files.begin(), files.end(), ".new-being-written"), 1)
		<< ::testing::PrintToString(files);
	EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
	close(writer);
}

// The open file of process pid in folder, as /proc shows it ("" when it has none).
std::string OpenFileIn(pid_t pid, const std::string& folder)
{
	std::string fds = "/proc/" + std::to_string(pid) + "/fd";
	std::error_code error;
	// With the process gone its folder cannot be opened; the error code then leaves the loop empty
	// and the result "", where the form without it would throw.
	for (const auto& item : std::filesystem::directory_iterator(fds, error)) {
		char target[4096];
		ssize_t length = readlink(item.path().c_str(), target, sizeof(target) - 1);
		// readlink() adds no final zero, hence the length. The slash keeps /a/out from matching
		// /a/outer. A nameless O_TMPFILE file matches too, as /proc shows it under its folder with
		// "(deleted)" at the end.
		if (length > 0 && std::string(target, length).rfind(folder + "/", 0) == 0)
			return std::string(target, length);
	}
	return "";
}

TEST(OutboxFaults, AWriterKilledMidMailLeavesNothingThatStays)
{
	for (bool shim : {false, true}) {
		SCOPED_TRACE(shim ? "without O_TMPFILE" : "with O_TMPFILE");
		MailTestEnv env;
		env.UseSmtpServer(env.StartServer());
		ASSERT_EQ(mkdir((env.home + "/mail").c_str(), 0700), 0);
		ASSERT_EQ(mkdir(env.outbox.c_str(), 0700), 0);
		std::string big = env.Path("big.bin");
		// A sparse file: 2,000,000,000 bytes long but taking almost no disk, it keeps the writer
		// busy long enough to be caught in the middle.
		ASSERT_EQ(truncate(env.MakeFile("big.bin", "").c_str(), 2000000000), 0);
		std::vector<std::string> environment;
		if (shim)
			environment = {PreloadingTheShim()};
		SpawnedProcess queue({TESSOLT_QUEUE_MAIL, big, "killed"}, environment, true);
		// Killed once it writes into the outbox.
		std::string writing;
		ASSERT_TRUE(MailTestEnv::WaitFor([&] {
			writing = OpenFileIn(queue.Pid(), env.outbox);
			return !writing.empty();
		})) << queue.Output();
		ASSERT_EQ(kill(queue.Pid(), SIGKILL), 0);
		// The outbox is looked at only after the process is gone, as its descriptors, and with
		// them a nameless file, last that long.
		queue.Wait(10000);

		std::vector<std::string> left = env.OutboxFiles();
		if (shim) {
			// Without O_TMPFILE the writer needs a temporary file with a name, which outlives it.
			ASSERT_EQ(left.size(), 1u) << writing;
			EXPECT_EQ(left[0].rfind(".new-", 0), 0u) << left[0];
			EXPECT_TRUE(Has(Listing(env), "left over by a program that was cut off"))
				<< Listing(env);
		} else {
			EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
			// The writer did have a file open, one without a name. This shows that the outbox is
			// empty because the kernel freed that file, and not because the kill came too early.
			EXPECT_TRUE(Has(writing, "(deleted)")) << writing;
		}
		RunResult run = env.Maild("run");
		EXPECT_EQ(run.status, 0) << run.output;
		EXPECT_TRUE(env.OutboxFiles().empty()) << ::testing::PrintToString(env.OutboxFiles());
		EXPECT_TRUE(env.ReceivedMails().empty());
	}
}

TEST(OutboxFaults, RecoveryLeavesAMailAnotherProcessHolds)
{
	MailTestEnv env;
	env.UseSmtpServer(env.StartServer(), "retry-delay = 1\n");
	ASSERT_EQ(SendOne(env, "held", 5000, false), B_OK);
	OutboxEntry entry = Outbox().Entries().at(0);
	// The record now says that a delivery is under way though no daemon runs. By itself that is
	// what a crash leaves, and the next run would take the mail up again.
	entry.fState = OutboxEntry::kDelivering;
	ASSERT_EQ(Outbox().Save(entry), B_OK);
	// As a daemon of another version, with its lock elsewhere, holds a mail it is sending.
	int held = -1;
	// The descriptor carries the hold, so it lasts until the close below.
	ASSERT_EQ(Outbox().Hold(entry.fId, &held), B_OK);

	RunResult run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_TRUE(env.ReceivedMails().empty());
	EXPECT_TRUE(Has(Listing(env), entry.fId + "  sending")) << Listing(env);

	close(held);
	// The record is the same but the hold is gone, so recovery may now send the mail: the hold
	// decides, not the state alone.
	run = env.Maild("run");
	EXPECT_EQ(run.status, 0) << run.output;
	EXPECT_EQ(env.ReceivedMails().size(), 1u);
	EXPECT_TRUE(env.OutboxMails().empty()) << Listing(env);
}

} // namespace
