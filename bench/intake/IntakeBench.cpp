// A drop of many files onto the composition window against a plain C loop over the same files.
//
// intake_bench [FOLDER]: makes 100,000 files in a new folder under FOLDER (default $TMPDIR or
// /tmp), drops the first 1,000, 10,000 and 100,000 of them onto a shown window on the headless
// display, removes the folder at the end, and prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines. A drop starts from the file manager's URI list, as the display hands it over: the
// clock runs from there through the message of references to the last row listed. The
// baseline takes the same list apart, stats and opens each file and puts its reference into a
// hash set; every figure is the median of a few rounds. The longest wait between two batches
// is printed too.

#include "BenchTiming.h"
#include "HeadlessTest.h"
#include "FilelistView.h"
#include "TessoltWindow.h"
#include "SDLDrop.h"

#include <AppDefs.h>
#include <Entry.h>
#include <Message.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

struct TessoltWindowTestAccess {
	static CFilelistView* FileList(CTessoltWindow* w) { return w->m_FileList; }
};

namespace {

const int kRounds = 5;
const int kCounts[] = {1000, 10000, 100000};

struct PlainRef {
	dev_t device;
	ino_t directory;
	std::string name;
	bool operator==(const PlainRef& other) const = default;
};

struct PlainHash {
	size_t operator()(const PlainRef& ref) const
	{
		return std::hash<std::string>()(ref.name) ^ (ref.directory * 31 + ref.device);
	}
};

// Takes the URI list apart, stats and opens every file and hashes its reference: what intake
// cannot do with less.
size_t PlainLoop(const std::string& uris)
{
	std::unordered_set<PlainRef, PlainHash> seen;
	std::string path;
	for (size_t at = 0; at < uris.size();) {
		size_t end = uris.find("\r\n", at);
		if (end == std::string::npos)
			end = uris.size();
		// file:// and the path, its blanks escaped as %20.
		path.clear();
		for (size_t i = at + 7; i < end; i++) {
			if (uris[i] == '%' && i + 2 < end) {
				path += char(strtol(uris.substr(i + 1, 2).c_str(), NULL, 16));
				i += 2;
			} else
				path += uris[i];
		}
		at = end + 2;
		struct stat st;
		if (lstat(path.c_str(), &st) != 0)
			continue;
		int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		close(fd);
		size_t slash = path.rfind('/');
		seen.insert(PlainRef{st.st_dev, st.st_ino, path.substr(slash + 1)});
	}
	return seen.size();
}

int32 Rows(CTessoltWindow* window)
{
	int32 rows = 0;
	RunOnWindow(window, [&] { rows = TessoltWindowTestAccess::FileList(window)->CountItems(); });
	return rows;
}

// Drops the first count files onto a new window; the time until every row is in, and the
// longest time the window took to answer a message sent meanwhile.
double DropOnce(const std::string& uris, int32 count, double* longestWait)
{
	CTessoltWindow* window = new CTessoltWindow();
	if (ShowAndWait(window) < 0)
		Fail("the window did not show");
	double start = Now();
	SDLDrop taken;
	taken.AddText(uris.c_str());
	BMessage drop;
	if (!taken.MakeMessage(BPoint(100, 100), &drop))
		Fail("the drop holds no file");
	BMessenger(window).SendMessage(&drop);
	*longestWait = 0;
	int32 rows;
	for (;;) {
		double asked = Now();
		rows = Rows(window);
		*longestWait = std::max(*longestWait, Now() - asked);
		if (rows >= count)
			break;
	}
	double seconds = Now() - start;
	if (rows != count)
		Fail("the window listed " + std::to_string(rows) + " files, not " + std::to_string(count));
	QuitWindow(window);
	return seconds;
}

void Print(const std::string& name, double figure, const std::string& baseline, const char* unit,
	const char* goal)
{
	printf("BENCH\t%s\t%.2f\t%s\t%s\t%s\n", name.c_str(), figure, baseline.c_str(), unit, goal);
}

std::string Figure(double value)
{
	char text[32];
	snprintf(text, sizeof(text), "%.2f", value);
	return text;
}

} // namespace

int main(int argc, char** argv)
{
	const char* tmp = getenv("TMPDIR");
	std::string parent = argc > 1 ? argv[1] : tmp != NULL ? tmp : "/tmp";
	std::string pattern = parent + "/tessolt-intake-bench-XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) == NULL)
		Fail("cannot make a folder in " + parent);
	std::string root = buffer.data();
	std::string home = root + "/home", files = root + "/files";
	mkdir(home.c_str(), 0755);
	mkdir(files.c_str(), 0755);
	setenv("HOME", home.c_str(), 1);

	const int most = kCounts[std::size(kCounts) - 1];
	std::vector<std::string> names;
	for (int i = 0; i < most; i++) {
		char name[64];
		snprintf(name, sizeof(name), "file %06d.txt", i);
		names.push_back(name);
		int fd = open((files + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		if (fd < 0)
			Fail("cannot make " + files + "/" + name);
		close(fd);
	}

	for (int count : kCounts) {
		// The file manager's text/uri-list.
		std::string uris;
		for (int i = 0; i < count; i++) {
			std::string name = names[i];
			name.replace(name.find(' '), 1, "%20");
			uris += "file://" + files + "/" + name + "\r\n";
		}
		std::vector<double> plain, intake, waits;
		PlainLoop(uris);
		for (int round = 0; round < kRounds; round++) {
			double start = Now();
			if (PlainLoop(uris) != size_t(count))
				Fail("the plain loop missed files");
			plain.push_back(Now() - start);
			double wait;
			intake.push_back(DropOnce(uris, count, &wait));
			waits.push_back(wait);
		}
		std::string files = std::to_string(count) + " files";
		Print("drop intake, " + files, Median(intake) * 1000, Figure(Median(plain) * 1000), "ms",
			count == 100000 ? "ratio <= 2" : "");
		Print("longest wait for the window, " + files, *std::max_element(waits.begin(), waits.end()) * 1000, "-", "ms",
			"");
	}

	nftw(root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 64,
		FTW_DEPTH | FTW_PHYS);
	return 0;
}
