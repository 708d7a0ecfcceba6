// Opening a popup of people on the headless display, as a click on its menu field does, against
// opening a popup of one screenful of people: what the user sees of either is the same.
//
// popup_bench [COUNT]: a window with two menu fields, one whose popup holds a separator and
// COUNT people (default 10000), one whose popup holds a separator and as many people as the
// screen shows. Prints
//   BENCH<TAB>name<TAB>figure<TAB>baseline<TAB>unit<TAB>goal
// lines: the first open (the first of all, and those right after a label changed) and later
// opens, medians (click to first presented frame), each against the same of the screenful, and the peak memory one open adds to the process against
// that of building the COUNT items.

#include "BenchTiming.h"
#include <HeadlessDisplay.h>
#include <InterfaceDefs.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <MenuView.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <View.h>
#include <Window.h>
#include <WindowPrivate.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

const bigtime_t kWait = 60000000;

// A field of /proc/self/status, in KiB.
long StatusKiB(const char* field)
{
	std::ifstream status("/proc/self/status");
	std::string line;
	size_t length = strlen(field);
	while (std::getline(status, line)) {
		if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
			return atol(line.c_str() + length + 1);
	}
	return -1;
}

// The peak resident size starts again from the present one.
void ResetPeak()
{
	std::ofstream clear("/proc/self/clear_refs");
	clear << "5";
}

// The program's person items: the name, and a message with the address.
void AddPeople(BMenu* menu, int count)
{
	menu->AddSeparatorItem();
	for (int i = 0; i < count; i++) {
		char name[64], email[64];
		snprintf(name, sizeof(name), "Person %06d", i);
		snprintf(email, sizeof(email), "person%d@example.org", i);
		BMessage* message = new BMessage('mper');
		message->AddString("email", email);
		menu->AddItem(new BMenuItem(name, message, 0, 0), menu->CountItems());
	}
}

void Sync(BWindow* window, std::function<void()> function = [] {})
{
	WindowTask task;
	task.function = std::move(function);
	BMessage message(kMsgRunOnWindow);
	message.AddPointer("task", &task);
	if (BMessenger(window).SendMessage(&message) != B_OK)
		Fail("the window is gone");
	std::unique_lock<std::mutex> guard(task.lock);
	task.condition.wait(guard, [&] { return task.finished; });
}

// Clicks the field, waits for the popup's first frame and closes it again: the seconds to the frame.
double OpenOnce(HeadlessDisplay* display, int32 window, BPoint field)
{
	double start = Now();
	display->Click(window, field);
	int32 popup = display->WaitForSurface("", kWait);
	if (popup < 0 || display->WaitForFrame(popup, 0, kWait) != B_OK)
		Fail("the popup did not appear");
	double seconds = Now() - start;
	const char escape[] = {B_ESCAPE, 0};
	display->PressKey(popup, escape);
	if (display->WaitForRemoval(popup, kWait) != B_OK)
		Fail("the popup did not close");
	return seconds;
}

void Print(const std::string& name, double figure, double baseline, const char* unit, const char* goal)
{
	printf("BENCH\t%s\t%.2f\t%.2f\t%s\t%s\n", name.c_str(), figure, baseline, unit, goal);
}

// As many items as the screen's height holds.
int Screenful()
{
	BPopUpMenu one("one");
	one.AddItem(new BMenuItem("Person 000000", NULL));
	BRect bounds;
	std::vector<BRect> frames = MenuView::Layout(&one, 0, &bounds);
	return int(std::ceil(screen_frame().Height() / frames[0].Height()));
}

} // namespace

int main(int argc, char** argv)
{
	setenv("TESSOLT_DISPLAY", "headless", 1);
	int count = argc > 1 ? atoi(argv[1]) : 10000;
	if (count <= 0)
		Fail("give a number of people");
	HeadlessDisplay* display = HeadlessDisplay::Get();
	if (display == nullptr)
		Fail("no headless display");

	// The items' own memory, measured first (before freed memory is there to reuse).
	long before = StatusKiB("VmRSS");
	BPopUpMenu* menu = new BPopUpMenu("To:");
	menu->SetRadioMode(false);
	ResetPeak();
	AddPeople(menu, count);
	long itemsKiB = StatusKiB("VmHWM") - before;
	int screenful = Screenful();
	BPopUpMenu* few = new BPopUpMenu("To:");
	few->SetRadioMode(false);
	AddPeople(few, screenful);

	BWindow* window = new BWindow(BRect(200, 100, 479, 299), "popup bench", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE);
	BView* panel = new BView(window->Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
	window->AddChild(panel);
	panel->AddChild(new BMenuField(BRect(10, 6, 14, 22), "", NULL, menu));
	panel->AddChild(new BMenuField(BRect(10, 106, 14, 122), "", NULL, few));
	window->Show();
	Sync(window);
	int32 id = display->SurfaceId(window->Surface());
	if (id < 0 || display->WaitForFrame(id, 0, kWait) != B_OK)
		Fail("the window did not appear");
	const BPoint many(15, 14), screen(15, 114);

	long rss = StatusKiB("VmRSS");
	ResetPeak();
	std::vector<double> firsts{OpenOnce(display, id, many)};
	long openKiB = StatusKiB("VmHWM") - rss;
	std::vector<double> fewFirsts{OpenOnce(display, id, screen)};

	int rounds = count >= 100000 ? 11 : 31;
	std::vector<double> opens, fewOpens;
	for (int round = 0; round < rounds; round++) {
		opens.push_back(OpenOnce(display, id, many));
		fewOpens.push_back(OpenOnce(display, id, screen));
	}
	// A first open again: a label changed since the last open makes the menu lay out anew.
	for (int round = 1; round < rounds; round++) {
		std::string label = "Person " + std::to_string(round);
		Sync(window, [&] { menu->ItemAt(1)->SetLabel(label.c_str()); few->ItemAt(1)->SetLabel(label.c_str()); });
		firsts.push_back(OpenOnce(display, id, many));
		fewFirsts.push_back(OpenOnce(display, id, screen));
	}
	double first = Median(firsts), firstFew = Median(fewFirsts);
	window->Lock();
	window->Quit();

	std::string people = std::to_string(count) + " people";
	printf("One screenful is %d people\n", screenful);
	Print("popup first open, " + people, first * 1000, firstFew * 1000, "ms", "ratio <= 1.5");
	Print("popup open, " + people, Median(opens) * 1000, Median(fewOpens) * 1000, "ms", "ratio <= 1.5");
	Print("popup open peak memory, " + people, openKiB / 1024.0, itemsKiB / 1024.0, "MiB", "");
	return 0;
}
