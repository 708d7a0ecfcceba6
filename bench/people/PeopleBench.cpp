// The People scan of the composition window against a plain C loop over the same folder.
//
// people_bench [COUNT [FOLDER]]: makes COUNT people (default 10000; half of them in 50 groups)
// in a new home under FOLDER (default $TMPDIR or /tmp), removes it at the end, and prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines. The baseline is the plain loop (readdir, open, two fgetxattr calls each) in this
// process. Every figure is the median of warm rounds.

#include "BenchTiming.h"
#include "TessoltWindow.h"

#include <Menu.h>
#include <MenuItem.h>
#include <PopUpMenu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// The window's test access: the scan runs again on a fresh popup.
struct TessoltWindowTestAccess {
	static BPopUpMenu*& PeopleMenu(CTessoltWindow* w) { return w->m_PeopleMenu; }
};

namespace {

const int kRounds = 31;

void SetString(const std::string& path, const char* name, const std::string& value)
{
	// Stored as the platform stores strings: with the NUL.
	if (setxattr(path.c_str(), name, value.c_str(), value.size() + 1, 0) != 0)
		Fail("cannot set " + std::string(name) + " on " + path + ": " + strerror(errno));
}

void MakePeople(const std::string& folder, int count)
{
	mkdir(folder.c_str(), 0755);
	for (int i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "Person %05d", i);
		std::string path = folder + "/" + name;
		int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			Fail("cannot make " + path);
		close(fd);
		SetString(path, "user.META:email", "person" + std::to_string(i) + "@example.org");
		if (i % 2 == 0)
			SetString(path, "user.META:group", "Group " + std::to_string(i / 2 % 50));
	}
}

// Readdir, open, two fgetxattr calls each: what the scan cannot do with less.
int PlainLoop(const std::string& folder)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		Fail("cannot open " + folder);
	int people = 0;
	char value[256];
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		if (fgetxattr(fd, "user.META:email", value, sizeof(value)) >= 2)
			people++;
		fgetxattr(fd, "user.META:group", value, sizeof(value));
		close(fd);
	}
	closedir(dir);
	return people;
}

int CountPeople(BMenu* menu)
{
	int count = 0;
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->Submenu() != NULL)
			count += CountPeople(item->Submenu());
		else if (!item->IsSeparator())
			count++;
	}
	return count;
}

// One scan into a fresh popup; gives its time and checks what it found.
double ScanOnce(CTessoltWindow* window, int expected)
{
	BPopUpMenu*& menu = TessoltWindowTestAccess::PeopleMenu(window);
	BPopUpMenu* kept = menu;
	menu = new BPopUpMenu("To:");
	menu->SetRadioMode(false);
	double start = Now();
	window->BuildMenu();
	double seconds = Now() - start;
	int found = CountPeople(menu);
	if (found != expected)
		Fail("the scan found " + std::to_string(found) + " people, not " + std::to_string(expected));
	delete menu;
	menu = kept;
	return seconds;
}

double Construct()
{
	double start = Now();
	CTessoltWindow* window = new CTessoltWindow();
	double seconds = Now() - start;
	window->Lock();
	window->Quit();
	return seconds;
}

void Print(const char* name, double figure, double baseline, const char* unit, const char* goal)
{
	printf("BENCH\t%s\t%.2f\t%.2f\t%s\t%s\n", name, figure, baseline, unit, goal);
}

} // namespace

int main(int argc, char** argv)
{
	int count = argc > 1 ? atoi(argv[1]) : 10000;
	if (count <= 0)
		Fail("give a number of people");
	const char* tmp = getenv("TMPDIR");
	std::string parent = argc > 2 ? argv[2] : tmp != NULL ? tmp : "/tmp";
	std::string pattern = parent + "/tessolt-people-bench-XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) == NULL)
		Fail("cannot make a folder in " + parent);
	std::string root = buffer.data();
	std::string home = root + "/home", empty = root + "/empty";
	mkdir(home.c_str(), 0755);
	mkdir(empty.c_str(), 0755);
	mkdir((empty + "/people").c_str(), 0755);
	MakePeople(home + "/people", count);

	// Warm: each kind runs once before it is timed.
	std::vector<double> plain, scan, built, bare;
	PlainLoop(home + "/people");
	setenv("HOME", home.c_str(), 1);
	CTessoltWindow* window = new CTessoltWindow();
	ScanOnce(window, count);
	Construct();
	setenv("HOME", empty.c_str(), 1);
	Construct();
	for (int round = 0; round < kRounds; round++) {
		double start = Now();
		if (PlainLoop(home + "/people") != count)
			Fail("the plain loop did not find everybody");
		plain.push_back(Now() - start);
		setenv("HOME", home.c_str(), 1);
		scan.push_back(ScanOnce(window, count));
		built.push_back(Construct());
		setenv("HOME", empty.c_str(), 1);
		bare.push_back(Construct());
	}
	window->Lock();
	window->Quit();

	double plainMs = Median(plain) * 1000;
	std::string people = std::to_string(count) + " people";
	Print(("BuildMenu, " + people).c_str(), Median(scan) * 1000, plainMs, "ms", "ratio <= 1.2");
	Print(("window construction less an empty one, " + people).c_str(), (Median(built) - Median(bare)) * 1000,
		plainMs, "ms", "ratio <= 1.2");

	nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
	return 0;
}
