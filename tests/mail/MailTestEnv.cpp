/*
 * Builds a throwaway home folder for one mail test, points the process environment at it and
 * removes it again at the end. The constructor sets the environment first, because the processes a
 * test starts later take their settings, PATH and bus address from there. Outcomes are read back
 * from files below root: mails from the outbox, sent and received folders, notifications from a
 * log that the notification server appends to. The SMTP server is held as a bare pid, the session
 * bus and the notification server as SpawnedProcess objects. The destructor stops the daemon
 * before the servers it talks to, then deletes the tree.
 */
#include "MailTestEnv.h"

#include "SessionBus.h"
#include "SpawnedProcess.h"
#include "WaitUntil.h"

#include <MailDaemon.h>
#include <MailHost.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Decodes the words parse_mail.py prints: "4869" becomes "Hi". An empty value has to arrive as
// "-", since reading words with >> would skip an empty one and shift those after it. An odd last
// digit is ignored.
std::string Unhex(const std::string& hex)
{
	if (hex == "-")
		return "";
	std::string text;
	for (size_t i = 0; i + 1 < hex.size(); i += 2)
		text += (char)strtol(hex.substr(i, 2).c_str(), NULL, 16);
	return text;
}

// Names only, sorted, because readdir gives no order and tests compare by position. A missing
// folder gives an empty list, so this works before the outbox exists. A name equal to the suffix
// does not match: it must be longer.
std::vector<std::string> Listing(const std::string& folder, const std::string& suffix)
{
	std::vector<std::string> names;
	DIR* dir = opendir(folder.c_str());
	if (dir == NULL)
		return names;
	while (struct dirent* item = readdir(dir)) {
		std::string name = item->d_name;
		if (name == "." || name == "..")
			continue;
		if (suffix.empty() || (name.size() > suffix.size()
				&& name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0))
			names.push_back(name);
	}
	closedir(dir);
	std::sort(names.begin(), names.end());
	return names;
}

std::vector<std::string> Paths(const std::string& folder, const std::string& suffix)
{
	std::vector<std::string> paths;
	for (const std::string& name : Listing(folder, suffix)) {
		// Hidden names are left out here, while Listing still returns them to OutboxFiles.
		if (name[0] != '.')
			paths.push_back(folder + "/" + name);
	}
	return paths;
}

} // namespace

// Mail header names ignore case, so "subject" finds "Subject". The first match wins, and an absent
// header looks the same as an empty one; CountHeader tells them apart.
std::string ParsedMail::Header(const std::string& name) const
{
	for (const auto& header : headers) {
		if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
			return header.second;
	}
	return "";
}

int ParsedMail::CountHeader(const std::string& name) const
{
	int count = 0;
	for (const auto& header : headers)
		count += strcasecmp(header.first.c_str(), name.c_str()) == 0;
	return count;
}

MailTestEnv::MailTestEnv()
{
	const char* tmp = getenv("TMPDIR");
	// Only an absolute TMPDIR is used, since the paths built from root must hold whatever a
	// child's working folder is. mkdtemp replaces the X characters in place, so it needs the
	// writable buffer.
	std::string pattern = std::string(tmp != NULL && tmp[0] == '/' ? tmp : "/tmp")
		+ "/tessolt-mail-XXXXXX";
	char* made = mkdtemp(pattern.data());
	EXPECT_NE(made, nullptr);
	root = made;
	// mkdtemp creates the folder with mode 0700; this lets other users pass through root, while
	// the folders below it stay private.
	chmod(root.c_str(), 0755);
	home = root + "/home";
	bin = root + "/bin";
	maildir = root + "/received";
	outbox = home + "/mail/out";
	sent = home + "/mail/sent";
	// The mail folders outbox and sent are only named above, not created, so a test starts without
	// them.
	for (const std::string& folder : {home, bin, maildir, root + "/run"})
		mkdir(folder.c_str(), 0700);
	// These calls change the whole process, so only one MailTestEnv can be in force at a time.
	setenv("HOME", home.c_str(), 1);
	setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
	setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
	setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
	// Without this, the test would talk to the session bus of whoever runs it. RecordNotifications
	// brings in a private one.
	unsetenv("DBUS_SESSION_BUS_ADDRESS");
	// Not the machine's mail name: no /etc/mailname, a fully qualified host name.
	MailHost::SetSourcesForTest(root + "/mailname",
		[] { return std::string("tessolt-host.example.net"); });
	// No sendmail of the machine's own: only what a test puts into bin.
	setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
	// Never the machine's own mail system.
	setenv("TESSOLT_SYSTEM_SENDMAIL", "", 1);
}

MailTestEnv::~MailTestEnv()
{
	// The daemon goes first, while the SMTP server and the bus it may be using are still there,
	// and before its files are deleted.
	if (MailDaemonControl::Stop(10) != B_OK) {
		ADD_FAILURE() << "the mail daemon did not stop";
		kill(MailDaemonControl::RunningPid(), SIGKILL);
	}
	StopServer();
	// The notification server is ended before the bus it is connected to. Each pointer may be null
	// when the test never asked for notifications.
	for (std::unique_ptr<SpawnedProcess>* process : {&fNotifier, &fBus}) {
		if (*process != nullptr) {
			(*process)->Terminate();
			(*process)->Wait(10000);
		}
	}
	if (fBus != nullptr)
		unsetenv("DBUS_SESSION_BUS_ADDRESS");
	// FTW_DEPTH visits a folder after its contents, so remove finds it empty, and FTW_PHYS reports
	// links instead of following them out of the tree. A nonzero return from the callback ends the
	// walk.
	nftw(root.c_str(), [](const char* path, const struct stat*, int type, struct FTW*) {
		// Never through a link: that would change what it points to.
		if (type != FTW_SL && type != FTW_SLN)
			chmod(path, 0700);
		return remove(path);
	}, 16, FTW_DEPTH | FTW_PHYS);
}

// The folder of relative must exist already. The mode counts only when the file is created, and
// the umask still cuts it; rewriting an existing file keeps its old mode.
std::string MailTestEnv::MakeFile(const std::string& relative, const std::string& content,
	mode_t mode) const
{
	std::string path = Path(relative);
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
	EXPECT_GE(fd, 0) << path;
	EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
	close(fd);
	return path;
}

void MailTestEnv::WriteSettings(const std::string& text, mode_t mode) const
{
	std::string folder = home + "/.config";
	mkdir(folder.c_str(), 0700);
	mkdir((folder + "/tessolt").c_str(), 0700);
	std::string path = folder + "/tessolt/mail.conf";
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
	// Sets the exact mode, which open alone does not do: the umask would cut it, and a file from
	// an earlier call would keep its old one.
	fchmod(fd, mode);
	close(fd);
}

void MailTestEnv::UseSmtpServer(int port, const std::string& more) const
{
	// Replaces the whole settings file. The text before more ends in a line break, so more starts
	// on a line of its own.
	WriteSettings("address = sender@example.org\ntransport = smtp\nserver = 127.0.0.1\n"
		"port = " + std::to_string(port) + "\nsecurity = none\n" + more);
}

void MailTestEnv::RecordNotifications(const std::string& capabilities)
{
	std::string socket = root + "/run/bus";
	const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
	std::string fault;
	// A bus already running at this test's own socket is kept, so a test can start it earlier or
	// call this again after StopNotifications.
	if (address == nullptr || address != "unix:path=" + socket) {
		fBus = StartSessionBus(socket, &fault);
		ASSERT_NE(fBus, nullptr) << fault;
	}
	// Notices counts whatever the log holds, so lines of an earlier server must go before the new
	// one starts.
	unlink((root + "/notices").c_str());
	// Call StopNotifications before a second call: the new server is started before the assignment
	// drops the old one, and it exits if the bus name is still owned.
	fNotifier = std::make_unique<SpawnedProcess>(std::vector<std::string>{
		TESSOLT_BINARY_DIR "/tests/mail/test-notification-server", root + "/notices",
		capabilities});
	ASSERT_TRUE(fNotifier->WaitForLine("ready", 20000)) << fNotifier->Errors();
}

void MailTestEnv::StopNotifications()
{
	if (fNotifier != nullptr) {
		fNotifier->Terminate();
		fNotifier->Wait(10000);
		fNotifier.reset();
	}
}

// Each notify line gives one entry, so a replaced notification appears again under the same id.
// Fields are split at tabs first and unescaped afterwards; the other way round, a tab inside a
// title would split it.
std::vector<MailTestEnv::Notice> MailTestEnv::Notices() const
{
	auto unescape = [](const std::string& field) {
		std::string text;
		for (size_t i = 0; i < field.size(); i++) {
			if (field[i] == '\\' && i + 1 < field.size()) {
				char next = field[++i];
				text += next == 't' ? '\t' : next == 'n' ? '\n' : next;
			} else {
				text += field[i];
			}
		}
		return text;
	};
	std::vector<Notice> notices;
	std::istringstream in(ReadFile(root + "/notices"));
	for (std::string line; std::getline(in, line);) {
		std::vector<std::string> fields;
		std::istringstream parts(line);
		for (std::string field; std::getline(parts, field, '\t');)
			fields.push_back(field);
		// With no actions the line ends in a tab, and getline yields no field after it. Five
		// fields are therefore a full notice with empty actions.
		if (fields.size() < 5 || fields[0] != "notify")
			continue;
		Notice notice;
		notice.id = std::stoul(fields[1]);
		notice.replaces = std::stoul(fields[2]);
		notice.title = unescape(fields[3]);
		notice.body = unescape(fields[4]);
		notice.actions = fields.size() > 5 ? fields[5] : "";
		notices.push_back(notice);
	}
	return notices;
}

int MailTestEnv::CapabilityQuestions() const
{
	std::istringstream in(ReadFile(root + "/notices"));
	int count = 0;
	for (std::string line; std::getline(in, line);)
		count += line == "capabilities";
	return count;
}

std::vector<std::string> MailTestEnv::Notifications() const
{
	std::vector<std::string> lines;
	for (const Notice& notice : Notices())
		lines.push_back(notice.title + ": " + notice.body);
	return lines;
}

// --print-reply makes dbus-send wait for the answer, which the server sends after both signals and
// the log line. When this returns true, the "closed" line is already written.
bool MailTestEnv::InvokeAction(unsigned id, const std::string& action) const
{
	return SpawnedProcess::Run({"/usr/bin/dbus-send", "--session", "--print-reply",
		"--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
		"org.tessolt.TestNotifications.Invoke", "uint32:" + std::to_string(id),
		"string:" + action}, {}, nullptr) == 0;
}

std::vector<std::string> MailTestEnv::OutboxFiles() const
{
	std::vector<std::string> files = Listing(outbox, "");
	files.erase(std::remove(files.begin(), files.end(), ".maild.lock"), files.end());
	files.erase(std::remove(files.begin(), files.end(), ".server-state"), files.end());
	return files;
}

std::vector<std::string> MailTestEnv::OutboxMails() const
{
	return Paths(outbox, ".eml");
}

std::vector<std::string> MailTestEnv::SentMails() const
{
	return Paths(sent, ".eml");
}

std::vector<std::string> MailTestEnv::ReceivedMails() const
{
	return Paths(maildir, ".eml");
}

// The envelope lies beside the mail under the same base name: "1.eml" leads to "1.env". The four
// characters cut off are the length of ".eml", so pass a path from ReceivedMails.
std::vector<std::string> MailTestEnv::ReceivedEnvelope(const std::string& mail) const
{
	std::istringstream in(ReadFile(mail.substr(0, mail.size() - 4) + ".env"));
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reports. The socket
// is closed so that a server can bind the number.
int MailTestEnv::FreePort()
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(fd, (struct sockaddr*)&address, sizeof(address));
	socklen_t length = sizeof(address);
	getsockname(fd, (struct sockaddr*)&address, &length);
	close(fd);
	return ntohs(address.sin_port);
}

int MailTestEnv::ClosedPort()
{
	// SOCK_CLOEXEC keeps programs started later from inheriting the socket, so the port is held by
	// this process alone.
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof(address)) != 0)
		return FreePort();
	socklen_t length = sizeof(address);
	getsockname(fd, (struct sockaddr*)&address, &length);
	// Kept open until the process ends.
	return ntohs(address.sin_port);
}

std::string MailTestEnv::Script(const char* name)
{
	return std::string(TESSOLT_MAIL_TEST_DIR) + "/" + name;
}

// Returns 0 when the server did not come up in 20 seconds. Mails received by an earlier server are
// not cleared here.
int MailTestEnv::StartServer(const std::vector<std::string>& reject, int port,
	const std::string& login, const std::vector<std::string>& options)
{
	StopServer();
	std::string portFile = root + "/smtp-port";
	// The wait below takes the file's existence as the sign of readiness, so a leftover one would
	// end it at once with the old port.
	unlink(portFile.c_str());
	std::vector<std::string> arguments = {"/usr/bin/python3", Script("smtp_server.py"),
		"--port-file", portFile, "--maildir", maildir, "--port", std::to_string(port)};
	if (!login.empty()) {
		arguments.push_back("--login");
		arguments.push_back(login);
	}
	for (const std::string& address : reject) {
		arguments.push_back("--reject");
		arguments.push_back(address);
	}
	arguments.insert(arguments.end(), options.begin(), options.end());
	// argv points into the strings of arguments, which must not change between here and
	// posix_spawn.
	std::vector<char*> argv;
	for (std::string& argument : arguments)
		argv.push_back(&argument[0]);
	argv.push_back(NULL);
	EXPECT_EQ(posix_spawn(&fServer, argv[0], NULL, NULL, argv.data(), environ), 0);
	bool up = WaitFor([&] { return access(portFile.c_str(), F_OK) == 0; }, 20);
	EXPECT_TRUE(up) << "the SMTP server did not start";
	return up ? atoi(ReadFile(portFile).c_str()) : 0;
}

void MailTestEnv::StopServer()
{
	// Also keeps kill from ever getting -1, which would signal every process the user may signal.
	if (fServer <= 0)
		return;
	kill(fServer, SIGTERM);
	// waitpid both tests for the end and reaps the child, so the second waitpid is needed only
	// after SIGKILL.
	bool ended = WaitFor([&] { return waitpid(fServer, NULL, WNOHANG) == fServer; }, 10);
	if (!ended) {
		kill(fServer, SIGKILL);
		waitpid(fServer, NULL, 0);
	}
	fServer = -1;
}

ParsedMail MailTestEnv::Parse(const std::string& mailPath) const
{
	// Gives each call a folder of its own, so payload files of one parsed mail never overwrite
	// those of another.
	static int sCount = 0;
	std::string out = root + "/parsed" + std::to_string(++sCount);
	mkdir(out.c_str(), 0700);
	RunResult result = Run({"/usr/bin/python3", Script("parse_mail.py"), mailPath, out});
	EXPECT_EQ(result.status, 0) << result.output;
	ParsedMail mail;
	std::istringstream in(result.output);
	for (std::string line; std::getline(in, line);) {
		std::istringstream words(line);
		std::string kind;
		words >> kind;
		if (kind == "header") {
			std::string name, value;
			words >> name >> value;
			mail.headers.push_back({name, Unhex(value)});
		} else if (kind == "part") {
			// The index is read only to step over it; parts keep the order of the output. The
			// payload word is the path of a file, not the content itself.
			int index;
			std::string filename, type, name, payload, rawName;
			words >> index >> filename >> type >> name >> payload >> rawName;
			mail.parts.push_back({Unhex(filename), Unhex(type), Unhex(name),
				ReadFile(Unhex(payload)), Unhex(rawName)});
		} else if (kind == "body") {
			std::string text;
			words >> text;
			mail.bodies.push_back(Unhex(text));
		} else if (kind == "defects") {
			words >> mail.defects;
		}
	}
	return mail;
}

// A command that cannot start leaves status at -1 with the reason in output; one that runs out of
// time also fails the test and keeps what it printed.
RunResult MailTestEnv::Run(const std::vector<std::string>& command, const std::string& input,
	double timeout) const
{
	RunResult result;
	SpawnedProcess process(command, {}, true);
	if (!process.Started()) {
		result.output = "cannot start " + command[0];
		return result;
	}
	if (!input.empty()) {
		EXPECT_TRUE(process.Write(input));
	}
	// Without the end of input, a command that reads standard input to its end would wait until
	// the timeout.
	process.CloseInput();
	int status = process.Wait((int)(timeout * 1000));
	result.output = process.Output();
	if (status < 0) {
		ADD_FAILURE() << command[0] << " did not end in time";
		return result;
	}
	result.status = status;
	return result;
}

std::string MailTestEnv::RandomBytes(size_t length, unsigned seed)
{
	std::mt19937 generator(seed);
	std::string bytes(length, '\0');
	// The standard fixes the output of mt19937 but not that of its distributions, so taking the
	// low byte directly gives the same bytes with every library.
	for (char& c : bytes)
		c = (char)(generator() & 0xff);
	return bytes;
}

RunResult MailTestEnv::Maild(const std::string& command) const
{
	return Run({TESSOLT_MAILD, command});
}

RunResult MailTestEnv::Settings(const std::vector<std::string>& arguments,
	const std::string& input) const
{
	std::vector<std::string> command = {TESSOLT_MAIL_SETTINGS};
	command.insert(command.end(), arguments.begin(), arguments.end());
	return Run(command, input);
}

bool MailTestEnv::WaitFor(const std::function<bool()>& condition, double seconds)
{
	return WaitUntil(condition, (int)(seconds * 1000), 20);
}

// A file that cannot be opened reads as empty, which lets Notices and CapabilityQuestions run
// before the log exists.
std::string MailTestEnv::ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}
