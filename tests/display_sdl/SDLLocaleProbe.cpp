// A kit window's start on the SDL backend while the user's locale (LC_ALL) writes numbers with a
// decimal comma. The window is made, and while the display opens the thread that made it formats
// a number over and over. Prints "user <1.5 as the user's locale writes it>", "opening <how many
// of the numbers did not come out as 1.5>", then, once the window is shown, "shown <1 when the
// thread is back on the process's locale>".

#include <Application.h>
#include <Window.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main()
{
	char text[16];
	locale_t user = newlocale(LC_ALL_MASK, "", (locale_t)0);
	if (user != (locale_t)0) {
		locale_t before = uselocale(user);
		snprintf(text, sizeof(text), "%.1f", 1.5);
		uselocale(before);
		freelocale(user);
		printf("user %s\n", text);
	}

	BApplication application("application/x-vnd.tessolt-locale-probe");
	BWindow* window = new BWindow(BRect(100, 100, 300, 200), "Locale", B_TITLED_WINDOW, B_NOT_RESIZABLE);
	// Longer than SDL takes to open the display and its input method.
	int other = 0;
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
	while (std::chrono::steady_clock::now() < end) {
		snprintf(text, sizeof(text), "%.1f", 1.5);
		if (strcmp(text, "1.5") != 0)
			other++;
	}
	printf("opening %d\n", other);
	window->Show();
	printf("shown %d\n", uselocale((locale_t)0) == LC_GLOBAL_LOCALE ? 1 : 0);
	fflush(stdout);
	// The display thread keeps running: the libraries' teardown is left out.
	_exit(0);
}
