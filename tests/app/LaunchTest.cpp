/*
 * Starts small probe executables as real processes and checks that an application marked for
 * single launch runs once per signature and display, while later starts hand over to it and exit
 * with 0. The fixture gives a test its own runtime folder and signature; Start launches a probe on
 * them, the tests read its output lines, and Finish ends it by closing its input. The line
 * "running" tells that an instance is up, so tests wait for it before the next start wherever the
 * order matters. The last test uses two other user accounts, SpawnedProcess and the shared folder
 * in /tmp instead.
 */
#include "ChildProcess.h"
#include "OtherUser.h"
#include "Skip.h"
#include "SpawnedProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

class LaunchTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// mkdtemp writes the real name over the X's, so this has to be a writable array and not a
		// pointer to a literal.
		char pattern[] = "/tmp/tessolt-launch-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fRoot = pattern;
		fRuntime = fRoot + "/run";
		// The mode matters: a runtime folder that others can reach is passed over, as the test
		// with 0755 shows.
		ASSERT_EQ(mkdir(fRuntime.c_str(), 0700), 0);
		// A signature of this test alone, so that tests running at once never meet.
		fSignature = "application/x-vnd.tessolt-launch-" + std::to_string(getpid()) + "-"
			+ ::testing::UnitTest::GetInstance()->current_test_info()->name();
	}

	void TearDown() override
	{
		// FTW_DEPTH visits a folder's contents before the folder, which remove() needs because it
		// deletes only empty folders. FTW_PHYS keeps the walk from following links out of the
		// tree.
		nftw(fRoot.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
			return remove(path);
		}, 16, FTW_DEPTH | FTW_PHYS);
	}

	std::unique_ptr<ChildProcess> Start(const char* probe = LAUNCH_PROBE, const std::string& signature = "",
		const std::vector<std::string>& env = {})
	{
		std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + fRuntime};
		// ChildProcess applies the changes in order, so the caller's come last and can override
		// the runtime folder.
		environment.insert(environment.end(), env.begin(), env.end());
		return std::make_unique<ChildProcess>(probe,
			std::vector<std::string>{signature.empty() ? fSignature : signature}, environment);
	}

	// Ends a running probe through its standard input; it must say "done" and exit with 0.
	static void Finish(ChildProcess* probe)
	{
		// The end of input makes the probe's reader thread post B_QUIT_REQUESTED, and "done"
		// follows once the message loop returns. WaitForLine passes over unread lines before it,
		// such as "activated".
		probe->CloseInput();
		EXPECT_TRUE(probe->WaitForLine("done"));
		EXPECT_EQ(probe->Wait(), 0);
	}

	std::string fRoot;
	std::string fRuntime;
	std::string fSignature;
};

} // namespace

TEST_F(LaunchTest, SecondStartTellsTheFirstAndExits)
{
	auto first = Start();
	ASSERT_TRUE(first->WaitForLine("running"));
	auto second = Start();
	EXPECT_EQ(second->Wait(), 0);
	std::string line;
	// A start that hands over prints nothing, not even "running". It has already exited, so
	// ReadLine meets the end of its output.
	EXPECT_FALSE(second->ReadLine(&line, 100)) << line;
	// The window and the application each hear of it, in either order.
	std::set<std::string> heard;
	// Only different lines count towards the two. If one is missing, the loop ends when ReadLine
	// gives up after its default 10 seconds.
	while (heard.size() < 2 && first->ReadLine(&line))
		heard.insert(line);
	EXPECT_EQ(heard, (std::set<std::string>{"window activated", "activated"}));

	// The lock and the socket are the user's alone.
	bool sawSocket = false;
	DIR* folder = opendir(fRuntime.c_str());
	while (struct dirent* entry = readdir(folder)) {
		std::string name = entry->d_name;
		if (name == "." || name == "..")
			continue;
		struct stat st;
		ASSERT_EQ(lstat((fRuntime + "/" + name).c_str(), &st), 0);
		// The mask keeps the bits of group and others: 0600 gives 0, while 0644 would give 044 and
		// fail.
		EXPECT_EQ(st.st_mode & 077, 0u) << name;
		sawSocket = sawSocket || S_ISSOCK(st.st_mode);
	}
	closedir(folder);
	EXPECT_TRUE(sawSocket);
	Finish(first.get());
}

TEST_F(LaunchTest, AKilledFirstInstanceDoesNotBlockTheNext)
{
	auto first = Start();
	ASSERT_TRUE(first->WaitForLine("running"));
	first->Kill(SIGKILL);
	// Wait reports a death by signal as 128 plus its number, here 128 + 9 = 137.
	EXPECT_EQ(first->Wait(), 128 + SIGKILL);

	auto next = Start();
	ASSERT_TRUE(next->WaitForLine("running"));
	// A third start shows that the successor can also be reached, not just that it runs.
	auto again = Start();
	EXPECT_EQ(again->Wait(), 0);
	EXPECT_TRUE(next->WaitForLine("activated"));
	Finish(next.get());
}

TEST_F(LaunchTest, AStartAfterTheFirstHasEndedRuns)
{
	auto first = Start();
	ASSERT_TRUE(first->WaitForLine("running"));
	Finish(first.get());
	auto next = Start();
	EXPECT_TRUE(next->WaitForLine("running"));
	Finish(next.get());
}

TEST_F(LaunchTest, WithoutTheFlagsResourceEveryStartRuns)
{
	auto first = Start(LAUNCH_PROBE_PLAIN);
	auto second = Start(LAUNCH_PROBE_PLAIN);
	// Neither input is closed until both have said "running", so the two instances are alive at
	// the same time.
	EXPECT_TRUE(first->WaitForLine("running"));
	EXPECT_TRUE(second->WaitForLine("running"));
	Finish(first.get());
	Finish(second.get());
}

// One instance per display: a start on another display runs beside the first, one on the
// same display (however its name is written) is handed to it.
TEST_F(LaunchTest, EachDisplayHasItsOwnInstance)
{
	struct Case {
		std::vector<std::string> first, second;
		bool beside;
	};
	// A bare name makes ChildProcess unset the variable, so the desktop that the tests run on has
	// no influence on a case.
	const std::vector<std::string> none = {"TESSOLT_DISPLAY", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
	// The settings follow the unset names and so take effect after them. With no settings the last
	// entry is "SDL_VIDEODRIVER", which is then what the trace shows.
	auto with = [&](std::vector<std::string> env) {
		std::vector<std::string> all = none;
		all.insert(all.end(), env.begin(), env.end());
		return all;
	};
	const Case cases[] = {
		{with({"DISPLAY=:650"}), with({"DISPLAY=:651"}), true},
		{with({"DISPLAY=:650"}), with({"DISPLAY=:650.0"}), false},
		{with({"DISPLAY=unix:650"}), with({"DISPLAY=:650"}), false},
		{with({"WAYLAND_DISPLAY=wayland-1"}), with({"WAYLAND_DISPLAY=wayland-2"}), true},
		{with({"WAYLAND_DISPLAY=wayland-1"}), with({"DISPLAY=:650"}), true},
		// Both set: X11 is taken unless SDL is told otherwise.
		{with({"DISPLAY=:650", "WAYLAND_DISPLAY=wayland-1"}), with({"DISPLAY=:650"}), false},
		{with({"DISPLAY=:650", "WAYLAND_DISPLAY=wayland-1", "SDL_VIDEODRIVER=wayland"}),
			with({"WAYLAND_DISPLAY=wayland-1"}), false},
		{with({}), with({}), false},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.first.back() + " then " + test.second.back());
		auto first = Start(LAUNCH_PROBE, "", test.first);
		ASSERT_TRUE(first->WaitForLine("running"));
		auto second = Start(LAUNCH_PROBE, "", test.second);
		if (test.beside) {
			EXPECT_TRUE(second->WaitForLine("running"));
			Finish(second.get());
		} else {
			EXPECT_EQ(second->Wait(), 0);
			EXPECT_TRUE(first->WaitForLine("activated"));
		}
		// The cases share one signature and runtime folder, and several use display :650, so the
		// first instance must be gone before the next case starts.
		Finish(first.get());
	}
}

TEST_F(LaunchTest, OtherSignaturesRunBeside)
{
	auto first = Start();
	auto other = Start(LAUNCH_PROBE, fSignature + "-other");
	EXPECT_TRUE(first->WaitForLine("running"));
	EXPECT_TRUE(other->WaitForLine("running"));
	Finish(first.get());
	Finish(other.get());
}

TEST_F(LaunchTest, ARuntimeFolderOthersCanReachIsNotUsed)
{
	ASSERT_EQ(chmod(fRuntime.c_str(), 0755), 0);
	// Short enough to stay whole in the file names, so that this test finds its own files.
	fSignature = "application/x-vnd.tl-" + std::to_string(getpid());
	auto first = Start();
	ASSERT_TRUE(first->WaitForLine("running"));
	auto second = Start();
	EXPECT_EQ(second->Wait(), 0);
	EXPECT_TRUE(first->WaitForLine("activated"));
	Finish(first.get());

	DIR* folder = opendir(fRuntime.c_str());
	int entries = 0;
	while (struct dirent* entry = readdir(folder))
		entries += entry->d_name[0] != '.';
	closedir(folder);
	EXPECT_EQ(entries, 0);

	// The fallback folder is private, and this test's files go again.
	std::string fallback = "/tmp/tessolt-" + std::to_string(getuid());
	struct stat st;
	ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));
	EXPECT_EQ(st.st_mode & 077, 0u);
	folder = opendir(fallback.c_str());
	// The slash of the signature appears as an underscore. With process 4242 the prefix ends in
	// "tl-4242-", and the closing dash keeps files of process 42421 from matching.
	std::string prefix = "launch-application_x-vnd.tl-" + std::to_string(getpid()) + "-";
	int ours = 0;
	while (struct dirent* entry = readdir(folder)) {
		std::string name = entry->d_name;
		// The fallback folder belongs to the user and not to this test, so files with another
		// prefix are left alone.
		if (name.compare(0, prefix.size(), prefix) == 0) {
			ours++;
			unlink((fallback + "/" + name).c_str());
		}
	}
	EXPECT_GE(ours, 1);
	closedir(folder);
}

TEST_F(LaunchTest, StartsAtTheSameMomentMakeOneInstance)
{
	std::vector<std::unique_ptr<ChildProcess>> starts;
	for (int i = 0; i < 6; i++)
		starts.push_back(Start());
	// All but one end with status 0; that one runs.
	std::vector<bool> ended(starts.size(), false);
	size_t endedCount = 0;
	bigtime_t deadline = system_time() + 10000000;
	while (endedCount < starts.size() - 1 && system_time() < deadline) {
		for (size_t i = 0; i < starts.size(); i++) {
			// Wait(0) only polls, and -1 means still running. A start that was reaped is not asked
			// again, because waitpid gives its status once.
			int status = ended[i] ? -1 : starts[i]->Wait(0);
			if (status != -1) {
				EXPECT_EQ(status, 0);
				ended[i] = true;
				endedCount++;
			}
		}
		snooze(5000);
	}
	// Five of the six must have ended; six would mean that none was left running.
	ASSERT_EQ(endedCount, starts.size() - 1);
	ChildProcess* running = nullptr;
	for (size_t i = 0; i < starts.size(); i++) {
		if (!ended[i])
			running = starts[i].get();
	}
	ASSERT_NE(running, nullptr);
	std::vector<std::string> lines;
	// Messages from the other starts can arrive before "running" is printed, so earlier lines are
	// accepted.
	ASSERT_TRUE(running->WaitForLine("running", 10000, &lines));
	Finish(running);
}

// Without $XDG_RUNTIME_DIR the lock lives in /tmp/tessolt-<uid>. When another user made that
// first, the application runs without single launch, and says so, instead of going quiet.
TEST_F(LaunchTest, AFolderAnotherUserMadeFirstIsRefusedAndSaidSo)
{
	OtherUser owner;
	OtherUser squatter;
	if (!owner.Made() || !squatter.Made())
		TESSOLT_SKIP() << (owner.Made() ? squatter : owner).Reason();
	const std::string folder = "/tmp/tessolt-" + std::to_string(owner.Uid());
	const std::string problem = "launch_probe: single launch is off: " + folder + " ";
	auto start = [&] {
		return std::make_unique<SpawnedProcess>(owner.As({LAUNCH_PROBE, fSignature}),
			std::vector<std::string>{"XDG_RUNTIME_DIR"}, true);
	};
	auto finish = [](SpawnedProcess* probe) {
		probe->CloseInput();
		EXPECT_TRUE(probe->WaitForLine("done", 10000)) << probe->Output();
		EXPECT_EQ(probe->Wait(10000), 0);
	};

	// Each squat puts something else at the path where the owner's folder would go. The open
	// folder needs chmod after mkdir because the umask takes bits from mkdir's mode.
	struct Case {
		const char* name;
		std::function<int()> squat; // run as the squatter; 0 when done
		const char* why;
	} cases[] = {
		{"a folder of the other user", [&] { return mkdir(folder.c_str(), 0700); }, "belongs to another user"},
		{"a folder open to everyone", [&] { return mkdir(folder.c_str(), 0777) || chmod(folder.c_str(), 0777); },
			"belongs to another user"},
		{"a link", [&] { return symlink("/tmp", folder.c_str()); }, "is a symbolic link"},
		{"a file", [&] { int fd = open(folder.c_str(), O_CREAT | O_WRONLY, 0666); return fd < 0 ? 1 : close(fd); },
			"is not a folder"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// remove() takes a file, an empty folder or the link itself, not its target, so the path
		// is free for the next case.
		remove(folder.c_str());
		ASSERT_EQ(squatter.RunAs(c.squat), 0);
		// Both starts run, and each says why, in one line.
		auto first = start();
		ASSERT_TRUE(first->WaitForLine("running", 10000)) << first->Output();
		auto second = start();
		ASSERT_TRUE(second->WaitForLine("running", 10000)) << second->Output();
		// The second start runs as well instead of handing over, since the refused folder cannot
		// hold a lock for either.
		for (SpawnedProcess* probe : {first.get(), second.get()}) {
			EXPECT_TRUE(SpawnedProcess::HasLine(probe->Output(), problem + c.why)) << probe->Output();
			finish(probe);
		}
	}
	remove(folder.c_str());

	// Once it is gone the owner makes it, and single launch works again.
	auto first = start();
	ASSERT_TRUE(first->WaitForLine("running", 10000)) << first->Output();
	auto second = start();
	EXPECT_EQ(second->Wait(10000), 0);
	// The second start hands over silently, so neither "running" nor a complaint may appear.
	EXPECT_EQ(second->Output(), "");
	EXPECT_EQ(first->Output().find("single launch is off"), std::string::npos) << first->Output();
	finish(first.get());
	struct stat st;
	ASSERT_EQ(lstat(folder.c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, owner.Uid());
	// The wider mask also covers the set-id and sticky bits, so the mode must be 0700 exactly.
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	DIR* contents = opendir(folder.c_str());
	while (struct dirent* entry = readdir(contents)) {
		// rmdir removes only an empty folder, so the files that the probes left go first.
		if (entry->d_name[0] != '.')
			unlink((folder + "/" + entry->d_name).c_str());
	}
	closedir(contents);
	rmdir(folder.c_str());
}
