// One start of a program of the kit, for the font cache tests. Prints whether fontconfig was
// loaded (1) or not (0) while the statics were built, then the fonts they were made with:
//   before-main <0|1>
//   plain|bold|fixed <family> TAB <style> TAB <file> TAB <family that FreeType reads in the file>
// With the argument "window" it then shows a window and ends after its first frame.

#include <AppDefs.h>
#include <Application.h>
#include <Font.h>
#include <StringView.h>
#include <Window.h>

#include "FontEngine.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

void PrintFont(const char* name, const BFont* font)
{
	font_family family;
	font_style style;
	font->GetFamilyAndStyle(&family, &style);
	font_engine::Match match;
	std::string inFile = "?";
	if (font_engine::Resolve(family, style, font->Face(), false, &match)) {
		FT_Library library;
		FT_Face face;
		if (FT_Init_FreeType(&library) == 0) {
			if (FT_New_Face(library, match.file.c_str(), match.index, &face) == 0) {
				inFile = face->family_name != nullptr ? face->family_name : "";
				FT_Done_Face(face);
			}
			FT_Done_FreeType(library);
		}
	}
	printf("%s %s\t%s\t%s\t%s\n", name, family, style, match.file.c_str(), inFile.c_str());
}

class FirstFrameWindow : public BWindow {
public:
	FirstFrameWindow()
		: BWindow(BRect(100, 100, 300, 160), "Font start", B_TITLED_WINDOW, B_NOT_RESIZABLE)
	{
		AddChild(new BStringView(BRect(10, 10, 190, 30), "text", "Tessolt"));
	}

	bool QuitRequested() override
	{
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}
};

class FontStartApplication : public BApplication {
public:
	FontStartApplication() : BApplication("application/x-vnd.tessolt-font-start") {}

	void ReadyToRun() override
	{
		BWindow* window = new FirstFrameWindow();
		window->Show();
		// Handled after the first frame, which Show() asked for.
		window->PostMessage(B_QUIT_REQUESTED);
	}
};

} // namespace

// Last of what exit() runs for this program: the kit's handlers, registered later, have run by
// then. The libraries' own teardown is left out, because the display backend may still be
// connecting a helper thread of its own right after the first frame, and would crash under it.
static void EndHere()
{
	fflush(stdout);
	_exit(0);
}

int main(int argc, char** argv)
{
	atexit(EndHere);
	// The kit opens fontconfig only to look a font up.
	printf("before-main %d\n", dlopen(FONTCONFIG_SONAME, RTLD_LAZY | RTLD_NOLOAD) != NULL ? 1 : 0);
	PrintFont("plain", be_plain_font);
	PrintFont("bold", be_bold_font);
	PrintFont("fixed", be_fixed_font);
	fflush(stdout);
	if (argc > 1 && strcmp(argv[1], "window") == 0) {
		FontStartApplication application;
		application.Run();
	}
	return 0;
}
