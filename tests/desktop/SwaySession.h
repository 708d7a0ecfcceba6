#pragma once

// A private sway on its headless backend (no XWayland), run by an unprivileged user made for
// it (sway refuses root), with a private XDG_RUNTIME_DIR and a virtual keyboard that lasts the
// session (SDL needs a seat with a keyboard from the start, and one with a keymap: SDL 2.26
// crashes on a keyboard without). The programs it runs are copied
// into its folder, where that user can read them. Skipped() gives a one-line reason when no
// session can be had.

#include <SpawnedProcess.h>
#include <WaitUntil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class SwaySession {
public:
	static constexpr int kWait = 20000;

	// An early return still leaves a complete object, so the destructor runs and removes whatever
	// had been made by then.
	SwaySession()
	{
		if (geteuid() != 0) {
			fSkip = "needs root to make the user that runs sway (sway refuses root)";
			return;
		}
		for (const char* tool : {"sway", "grim", "wtype", "useradd", "setpriv"}) {
			if (!OnPath(tool)) {
				fSkip = std::string(tool) + " is not installed";
				return;
			}
		}
		// mkdtemp writes the final name into this array, so it can't be a string literal.
		char pattern[] = "/tmp/tessolt-sway-XXXXXX";
		fFolder = mkdtemp(pattern);
		// mkdtemp gives the folder mode 0700. With 0755 the session's user can get through to its
		// home, the programs and sway.config.
		std::filesystem::permissions(fFolder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
			| std::filesystem::perms::group_exec | std::filesystem::perms::others_read
			| std::filesystem::perms::others_exec);
		std::random_device random;
		char name[32];
		// The random part keeps sessions running at once from asking for the same user name;
		// "tsway" and eight hex digits make 13 characters.
		snprintf(name, sizeof(name), "tsway%08x", random());
		std::string output, errors;
		// With -M no home is created, since it is made below once the ids are known; -N avoids a
		// group named after the user.
		if (SpawnedProcess::Run({"useradd", "-M", "-N", "-d", fFolder + "/home", "-s", "/usr/sbin/nologin", name}, {},
				&output, kWait, &errors) != 0) {
			fSkip = "useradd failed: " + errors;
			return;
		}
		// Set only now that the user exists, because the destructor calls userdel for a non-empty
		// fUser.
		fUser = name;
		struct passwd* entry = getpwnam(name);
		if (entry == nullptr) {
			fSkip = "the new user is not found";
			return;
		}
		fUid = entry->pw_uid;
		fGid = entry->pw_gid;
		for (const char* sub : {"run", "home"}) {
			std::filesystem::create_directories(fFolder + "/" + sub);
			chown((fFolder + "/" + sub).c_str(), fUid, fGid);
		}
		// The XDG base directory specification wants the runtime folder open to its owner alone.
		chmod((fFolder + "/run").c_str(), 0700);
		std::filesystem::create_directories(fFolder + "/bin");
		std::ofstream(fFolder + "/sway.config") << "xwayland disable\noutput HEADLESS-1 resolution 1024x768\n";

		std::vector<std::string> env = BaseEnvironment();
		// These let wlroots start with no screen, no input devices and no GPU: pixman draws in
		// software.
		env.push_back("WLR_BACKENDS=headless");
		env.push_back("WLR_LIBINPUT_NO_DEVICES=1");
		env.push_back("WLR_RENDERER=pixman");
		fSway = std::make_unique<SpawnedProcess>(AsUser({"sway", "-c", fFolder + "/sway.config"}), env);
		// Polling also stops when sway exits, so a failed start doesn't use up the whole timeout.
		// The second look at Socket() tells the two endings apart.
		if (!Poll([&] { return !Socket().empty() || fSway->Wait(0) >= 0; }) || Socket().empty()) {
			fSkip = "sway did not start: " + fSway->Errors().substr(0, 200);
			return;
		}
		// After the key, wtype sleeps for 600000 ms, ten minutes, and stays connected; its virtual
		// keyboard exists only while it is. This has to follow the wait above, as Environment()
		// needs sway's socket.
		fKeyboard = std::make_unique<SpawnedProcess>(AsUser({"wtype", "-k", "Shift_L", "-s", "600000"}), Environment());
		if (!Poll([&] {
				std::string inputs;
				return Run({"swaymsg", "-t", "get_inputs"}, &inputs) == 0
					&& inputs.find("\"keyboard\"") != std::string::npos;
			})) {
			fSkip = "sway's seat got no keyboard";
			return;
		}
		fReady = true;
	}

	// Clients go before the compositor, and the processes before the user, since userdel refuses a
	// user who still has processes running.
	~SwaySession()
	{
		fPrograms.clear();
		fKeyboard.reset();
		fSway.reset();
		if (!fUser.empty()) {
			std::string output, errors;
			SpawnedProcess::Run({"userdel", fUser}, {}, &output, kWait, &errors);
		}
		if (!fFolder.empty()) {
			// The error code overload keeps a failed removal from throwing out of the destructor.
			std::error_code ignored;
			std::filesystem::remove_all(fFolder, ignored);
		}
	}

	bool Ready() const { return fReady; }
	const std::string& Skipped() const { return fSkip; }
	const std::string& Folder() const { return fFolder; }
	std::string Home() const { return fFolder + "/home"; }
	std::string RunFolder() const { return fFolder + "/run"; }
	// The compositor's socket, and the user that runs it and its clients.
	std::string SocketPath() const { return RunFolder() + "/" + Socket(); }
	uid_t Uid() const { return fUid; }
	gid_t Gid() const { return fGid; }

	// A copy of a program of the build, where the session's user can run it.
	std::string Install(const std::string& program)
	{
		// Only the file name is kept, so a second program of the same name replaces the first.
		std::string copy = fFolder + "/bin/" + std::filesystem::path(program).filename().string();
		std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
		chmod(copy.c_str(), 0755);
		return copy;
	}

	// A file in the user's home, owned by the user.
	std::string MakeFile(const std::string& relative, const std::string& content = "")
	{
		std::string path = Home() + "/" + relative;
		// Climbs from the file's folder up to Home(). For "a/b/c" the first round creates both
		// folders and gives b to the user, the second gives a; without this the folders in between
		// would stay root's.
		for (std::filesystem::path folder = std::filesystem::path(path).parent_path(); folder.string() != Home();
			 folder = folder.parent_path()) {
			std::filesystem::create_directories(folder);
			chown(folder.c_str(), fUid, fGid);
		}
		std::ofstream(path, std::ios::binary) << content;
		chown(path.c_str(), fUid, fGid);
		return path;
	}

	// Only the named folder changes owner; parents created on the way stay root's, unlike in
	// MakeFile().
	std::string MakeFolder(const std::string& relative)
	{
		std::string path = Home() + "/" + relative;
		std::filesystem::create_directories(path);
		chown(path.c_str(), fUid, fGid);
		return path;
	}

	// The environment of a client of this session: Wayland only.
	std::vector<std::string> Environment() const
	{
		std::vector<std::string> env = BaseEnvironment();
		env.push_back("WAYLAND_DISPLAY=" + Socket());
		std::string ipc = IpcSocket();
		if (!ipc.empty())
			env.push_back("SWAYSOCK=" + ipc);
		return env;
	}

	// setpriv replaces itself with the command, so the process id of the SpawnedProcess is the
	// program's own. The "--" keeps setpriv from reading the command's options as its own. The ids
	// are 0, root's, until the constructor has looked up the user.
	std::vector<std::string> AsUser(const std::vector<std::string>& argv) const
	{
		std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(fUid),
			"--regid=" + std::to_string(fGid), "--clear-groups", "--"};
		full.insert(full.end(), argv.begin(), argv.end());
		return full;
	}

	// Starts a program as the session's user; it lives as long as the session.
	SpawnedProcess& Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
	{
		std::vector<std::string> environment = Environment();
		environment.insert(environment.end(), env.begin(), env.end());
		// Held by pointer, so the returned reference stays valid when the vector grows.
		fPrograms.push_back(std::make_unique<SpawnedProcess>(AsUser(argv), environment));
		return *fPrograms.back();
	}

	// Runs a tool as the session's user; its exit status.
	int Run(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* errors = nullptr)
	{
		std::string text, fault;
		int status = SpawnedProcess::Run(AsUser(argv), Environment(), &text, kWait, &fault);
		if (output != nullptr)
			*output = text;
		if (errors != nullptr)
			*errors = fault;
		return status;
	}

	static bool Poll(const std::function<bool()>& condition, int timeoutMs = kWait)
	{
		return WaitUntil(condition, timeoutMs);
	}

	// How many windows (views) of app_id sway shows.
	int Views(const std::string& appId)
	{
		std::string tree;
		// -1 sets a failed query apart from a count of no windows.
		if (Run({"swaymsg", "-t", "get_tree"}, &tree) != 0)
			return -1;
		std::string key = "\"app_id\": \"" + appId + "\"";
		int count = 0;
		for (size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1))
			count++;
		return count;
	}

	// Where sway shows the content of the (first) view of app_id, on the output: false when
	// there is none.
	bool ViewContent(const std::string& appId, int* x, int* y, int* width, int* height)
	{
		std::string script = "import json, subprocess, sys\n"
			"def walk(n):\n"
			"    if n.get('app_id') == sys.argv[1]:\n"
			"        r, w = n['rect'], n['window_rect']\n"
			"        print(r['x'] + w['x'], r['y'] + w['y'], w['width'], w['height'])\n"
			"        sys.exit(0)\n"
			"    for c in n.get('nodes', []) + n.get('floating_nodes', []):\n"
			"        walk(c)\n"
			"walk(json.loads(subprocess.check_output(['swaymsg', '-t', 'get_tree'])))\n"
			"sys.exit(1)\n";
		std::string output, errors;
		if (Run({"/usr/bin/python3", "-c", script, appId}, &output, &errors) != 0) {
			fprintf(stderr, "sway's tree: %s\n", errors.c_str());
			return false;
		}
		return sscanf(output.c_str(), "%d %d %d %d", x, y, width, height) == 4;
	}

	// Pixels lie row by row, three bytes each without padding. At width 1024, Pixel(2, 1) reads
	// from byte (1024 + 2) * 3 = 3078; bytes 0x12, 0x34, 0x56 give 0x123456. Coordinates aren't
	// checked, so callers test width first: it is 0 when the screenshot failed.
	struct Image {
		int width = 0, height = 0;
		std::vector<unsigned char> rgb;
		unsigned Pixel(int x, int y) const
		{
			size_t at = ((size_t)y * width + x) * 3;
			return (unsigned)rgb[at] << 16 | (unsigned)rgb[at + 1] << 8 | rgb[at + 2];
		}
	};

	// The whole output, through grim; a copy is kept as PNG at keepAs when given.
	Image Screenshot(const std::string& keepAs = "")
	{
		Image image;
		std::string ppm = fFolder + "/home/shot.ppm";
		if (Run({"grim", "-t", "ppm", ppm}) != 0)
			return image;
		// The PNG is a second capture, so on a changing screen it can differ from the image
		// returned. grim writes it in the user's home, and this process, being root, copies it on.
		if (!keepAs.empty() && Run({"grim", fFolder + "/home/shot.png"}) == 0)
			std::filesystem::copy_file(fFolder + "/home/shot.png", keepAs,
				std::filesystem::copy_options::overwrite_existing);
		std::ifstream in(ppm, std::ios::binary);
		std::string magic;
		int maximum = 0;
		in >> magic >> image.width >> image.height >> maximum;
		// Exactly one whitespace byte ends the header. Skipping more would swallow pixels whose
		// value happens to be that of a space or newline.
		in.get();
		if (magic != "P6" || maximum != 255 || image.width <= 0 || image.height <= 0)
			return Image();
		image.rgb.resize((size_t)image.width * image.height * 3);
		in.read((char*)image.rgb.data(), (std::streamsize)image.rgb.size());
		if (!in)
			return Image();
		return image;
	}

private:
	static bool OnPath(const char* tool)
	{
		const char* path = getenv("PATH");
		std::string folders = path != nullptr ? path : "/usr/bin:/bin";
		size_t start = 0;
		// For "/usr/bin:/bin" the rounds take 0 to 8, then 9 to the end, where no colon is found
		// and the loop stops.
		while (start <= folders.size()) {
			size_t end = folders.find(':', start);
			std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
			if (access((folder + "/" + tool).c_str(), X_OK) == 0)
				return true;
			if (end == std::string::npos)
				break;
			start = end + 1;
		}
		return false;
	}

	std::vector<std::string> BaseEnvironment() const
	{
		// Names without "=" carry no value here; Environment() appends the session's own
		// WAYLAND_DISPLAY and SWAYSOCK after them.
		return {"HOME=" + Home(), "XDG_RUNTIME_DIR=" + fFolder + "/run", "XDG_CONFIG_HOME=" + Home() + "/.config",
			"XDG_DATA_HOME=" + Home() + "/.local/share", "XDG_CACHE_HOME=" + Home() + "/.cache", "DISPLAY",
			"WAYLAND_DISPLAY", "SWAYSOCK", "SDL_VIDEODRIVER", "TESSOLT_DISPLAY", "XAUTHORITY", "XMODIFIERS",
			"SDL_IM_MODULE", "GDK_SCALE=1", "DBUS_SESSION_BUS_ADDRESS"};
	}

	// The socket sway made in the runtime folder.
	std::string FindInRun(const std::function<bool(const std::string&)>& wanted) const
	{
		// With an error code, a folder that can't be opened gives an empty name instead of an
		// exception.
		std::error_code error;
		for (const auto& entry : std::filesystem::directory_iterator(fFolder + "/run", error)) {
			std::string name = entry.path().filename();
			if (wanted(name))
				return name;
		}
		return "";
	}

	std::string Socket() const
	{
		return FindInRun([](const std::string& name) {
			// The compositor puts a lock file beside its socket, such as wayland-1.lock beside
			// wayland-1.
			return name.compare(0, 8, "wayland-") == 0 && name.find(".lock") == std::string::npos;
		});
	}

	std::string IpcSocket() const
	{
		std::string name = FindInRun([](const std::string& n) { return n.compare(0, 9, "sway-ipc.") == 0; });
		// A full path, as SWAYSOCK needs one, while Socket() returns a bare name that clients look
		// up in XDG_RUNTIME_DIR.
		return name.empty() ? "" : fFolder + "/run/" + name;
	}

	std::string fSkip;
	std::string fFolder;
	std::string fUser;
	uid_t fUid = 0;
	gid_t fGid = 0;
	bool fReady = false;
	std::unique_ptr<SpawnedProcess> fSway;
	std::unique_ptr<SpawnedProcess> fKeyboard;
	std::vector<std::unique_ptr<SpawnedProcess>> fPrograms;
};
