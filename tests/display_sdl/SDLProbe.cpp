// Shows surfaces of the SDL backend and prints every message they receive, one line each.
//
//   sdl_probe [--screen-first] [TITLE [LEFT TOP RIGHT BOTTOM]]
//
// Shows a normal surface "main" (default "Tessolt" at 200,100,480,300) filled with grey and a
// red square from (10,10) to (29,29) (with --screen-first, once it has asked for the screen's
// frame), prints "READY scale=S screen=L,T,R,B", then reads
// commands from standard input:
//   popup NAME L T R B | modal NAME L T R B | window NAME L T R B   make and show a surface
//   show NAME | hide NAME | raise NAME | destroy NAME
//   fill NAME R G B          present a frame of one colour
//   clip-set TEXT | clip-get
// A quit request to "main" prints "main QUIT" and ends the process with status 0.

#include <AppDefs.h>
#include <DisplayDriver.h>
#include <Entry.h>
#include <Looper.h>
#include <Message.h>
#include <Messenger.h>
#include <Path.h>
#include <SDLDriver.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Turns command lines into calls on a display driver, and the messages its surfaces get into text
// lines that another program can wait for. A surface made by Probe reports to its own Recorder, a
// looper with its own thread, while the main thread reads the commands, so both sides print under
// one lock. The main surface has to be made before the command loop, because modal surfaces take
// it as their parent. The loop ends its work on a command with DONE, and the process ends from the
// main Recorder's thread.
static std::mutex sPrintLock;

// The lock covers text, newline and flush together, so lines from looper threads and the main
// thread never mix. The flush matters because stdout is fully buffered on a pipe, and a reader
// waiting for READY or DONE would not see it.
static void
print_line(const std::string& line)
{
	std::lock_guard<std::mutex> lock(sPrintLock);
	fputs(line.c_str(), stdout);
	fputc('\n', stdout);
	fflush(stdout);
}

static std::string
escape(const std::string& bytes)
{
	std::string out;
	// Bytes are taken as unsigned, so those of a UTF-8 sequence (0x80 and up) don't compare as
	// negative and pass unchanged. Backspace becomes \x08, and a backslash is escaped too, so that
	// a printed \x is unambiguous.
	for (unsigned char c : bytes) {
		if (c < 0x20 || c == 0x7f || c == '\\') {
			char hex[8];
			snprintf(hex, sizeof(hex), "\\x%02x", c);
			out += hex;
		} else
			out += (char)c;
	}
	return out;
}

static std::string
point_text(BPoint point)
{
	// The casts cut towards zero, so 50.5 prints as 50.
	return std::to_string((int)point.x) + "," + std::to_string((int)point.y);
}

class Recorder : public BLooper {
public:
	explicit Recorder(const std::string& name) : BLooper(name.c_str()), fName(name) {}

	void MessageReceived(BMessage* message) override
	{
		std::string line = fName + " ";
		BPoint where;
		// Stays 0 when a field is absent, since most lookups below don't check their result.
		int32 value = 0;
		switch (message->what) {
			case B_MOUSE_DOWN:
			case B_MOUSE_UP:
			case B_MOUSE_MOVED:
				line += message->what == B_MOUSE_DOWN ? "MOUSE_DOWN" : message->what == B_MOUSE_UP ? "MOUSE_UP" : "MOUSE_MOVED";
				message->FindPoint("where", &where);
				line += " where=" + point_text(where);
				message->FindInt32("buttons", &value);
				line += " buttons=" + std::to_string(value);
				// Printed when the message carries it, so a line without clicks means that the
				// field was absent, not zero.
				if (message->FindInt32("clicks", &value) == B_OK)
					line += " clicks=" + std::to_string(value);
				break;
			case B_MOUSE_WHEEL_CHANGED: {
				float dx = 0, dy = 0;
				message->FindFloat("be:wheel_delta_x", &dx);
				message->FindFloat("be:wheel_delta_y", &dy);
				line += "WHEEL dx=" + std::to_string((int)dx) + " dy=" + std::to_string((int)dy);
				break;
			}
			case B_KEY_DOWN:
			case B_KEY_UP: {
				line += message->what == B_KEY_DOWN ? "KEY_DOWN" : "KEY_UP";
				std::string bytes;
				message->FindString("bytes", &bytes);
				line += " bytes=" + escape(bytes);
				message->FindInt32("modifiers", &value);
				line += " modifiers=" + std::to_string(value);
				break;
			}
			case B_WINDOW_ACTIVATED: {
				bool active = false;
				message->FindBool("active", &active);
				line += std::string("ACTIVATED active=") + (active ? "1" : "0");
				break;
			}
			case B_SIMPLE_DATA: {
				line += "DATA refs=";
				entry_ref ref;
				for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++) {
					BPath path;
					BEntry entry(&ref);
					if (i > 0)
						line += "|";
					// Paths are joined with "|" in the order of the message; a ref without a path
					// still shows as "?" and keeps its place.
					line += entry.GetPath(&path) == B_OK ? path.Path() : "?";
				}
				if (message->FindPoint("_drop_point_", &where) == B_OK)
					line += " at=" + point_text(where);
				break;
			}
			default:
				return;
		}
		print_line(line);
	}

	bool QuitRequested() override
	{
		// print_line has flushed by the time _exit runs, which matters because _exit flushes no
		// stdio buffers and runs no destructors. For other surfaces the false keeps the looper
		// running, so a quit request is reported and nothing more.
		print_line(fName + " QUIT");
		if (fName == "main")
			_exit(0);
		return false;
	}

private:
	std::string fName;
};

struct Probe {
	DisplayDriver* driver = nullptr;
	std::map<std::string, DisplaySurface*> surfaces;
	std::map<std::string, BRect> frames;

	// The name must already be in both maps, as operator[] would otherwise add a null surface.
	// Frames include their right and bottom edges, hence the + 1: 200 to 480 is 281 pixels.
	void Fill(const std::string& name, uint8 r, uint8 g, uint8 b, bool square)
	{
		DisplaySurface* surface = surfaces[name];
		BRect frame = frames[name];
		int32 width = frame.IntegerWidth() + 1;
		int32 height = frame.IntegerHeight() + 1;
		std::vector<uint32> pixels((size_t)width * height, 0xff000000u | (r << 16) | (g << 8) | b);
		if (square) {
			// The extra bounds cut the square off on a surface smaller than 30 pixels instead of
			// writing past the buffer.
			for (int32 y = 10; y < 30 && y < height; y++) {
				for (int32 x = 10; x < 30 && x < width; x++)
					pixels[(size_t)y * width + x] = 0xffff0000u;
			}
		}
		surface->Present(pixels.data(), width, height, width * 4, BRect(0, 0, width - 1, height - 1));
	}

	void Make(const std::string& name, surface_kind kind, const std::string& title, BRect frame)
	{
		Recorder* recorder = new Recorder(name);
		// The looper runs before the surface exists, so it is ready for the first message. Both
		// maps are filled before Fill reads them, and the first frame is presented before Show.
		recorder->Run();
		SurfaceOptions options;
		options.title = title;
		options.frame = frame;
		options.kind = kind;
		if (kind == SURFACE_MODAL)
			options.parent = surfaces["main"];
		DisplaySurface* surface = driver->CreateSurface(options, BMessenger(recorder));
		if (surface == nullptr) {
			print_line("ERROR cannot make " + name);
			return;
		}
		surfaces[name] = surface;
		frames[name] = frame;
		// Gives each kind its own colour to look for on the screen: popup 255,255,200, modal
		// 200,200,255, normal 200,200,200.
		Fill(name, kind == SURFACE_POPUP ? 255 : 200, kind == SURFACE_POPUP ? 255 : 200,
			kind == SURFACE_MODAL ? 255 : 200, name == "main");
		surface->Show();
	}
};

int
main(int argc, char** argv)
{
	bool screenFirst = argc > 1 && strcmp(argv[1], "--screen-first") == 0;
	if (screenFirst) {
		// Drops the option, so that the title is argv[1] and the frame argv[2] to argv[5] either
		// way.
		argv++;
		argc--;
	}
	std::string title = argc > 1 ? argv[1] : "Tessolt";
	BRect frame(200, 100, 480, 300);
	if (argc > 5)
		frame = BRect(atof(argv[2]), atof(argv[3]), atof(argv[4]), atof(argv[5]));

	std::string error;
	Probe probe;
	probe.driver = create_sdl_driver(&error);
	if (probe.driver == nullptr) {
		fprintf(stderr, "%s\n", error.c_str());
		return 2;
	}
	BRect screen;
	if (screenFirst)
		screen = probe.driver->ScreenFrame();
	probe.Make("main", SURFACE_NORMAL, title, frame);
	if (!screenFirst)
		screen = probe.driver->ScreenFrame();
	print_line("READY scale=" + std::to_string(probe.driver->Scale()) + " screen="
		+ std::to_string((int)screen.left) + "," + std::to_string((int)screen.top) + ","
		+ std::to_string((int)screen.right) + "," + std::to_string((int)screen.bottom));

	std::string line;
	while (std::getline(std::cin, line)) {
		std::istringstream words(line);
		std::string command, name;
		words >> command;
		if (command == "popup" || command == "modal" || command == "window") {
			float l, t, r, b;
			words >> name >> l >> t >> r >> b;
			surface_kind kind = command == "popup" ? SURFACE_POPUP : command == "modal" ? SURFACE_MODAL : SURFACE_NORMAL;
			probe.Make(name, kind, name, BRect(l, t, r, b));
		} else if (command == "clip-set") {
			// Takes the rest of the line after the nine characters of "clip-set " as it stands, so
			// blanks inside the text survive.
			std::string text = line.size() > 9 ? line.substr(9) : "";
			status_t status = probe.driver->SetClipboardText(text);
			print_line(std::string("CLIP-SET ") + (status == B_OK ? "ok" : "failed"));
		} else if (command == "clip-get") {
			std::string text;
			status_t status = probe.driver->GetClipboardText(&text);
			print_line(status == B_OK ? "CLIP " + text : std::string("CLIP-GET failed"));
		} else {
			words >> name;
			// Checks with count first, as a plain lookup would add a null entry for an unknown
			// name.
			DisplaySurface* surface = probe.surfaces.count(name) ? probe.surfaces[name] : nullptr;
			if (surface == nullptr) {
				print_line("ERROR no surface " + name);
				// Skips DONE, so a client has to watch for ERROR as well or it would wait in vain.
				continue;
			}
			if (command == "show")
				surface->Show();
			else if (command == "hide")
				surface->Hide();
			else if (command == "raise")
				surface->Raise();
			else if (command == "destroy") {
				delete surface;
				probe.surfaces.erase(name);
			} else if (command == "fill") {
				int r, g, b;
				words >> r >> g >> b;
				probe.Fill(name, (uint8)r, (uint8)g, (uint8)b, name == "main");
			} else {
				print_line("ERROR unknown command " + command);
				continue;
			}
		}
		// An empty job goes through the driver before DONE is printed, as clients take DONE to
		// mean that the command has been carried out.
		static_cast<SDLDriver*>(probe.driver)->PostAndWait([]() {});
		print_line("DONE " + command);
	}
	// Standard input closed: wait for the quit request.
	for (;;)
		pause();
}
