/*
 * The constructor does the whole setup in a fixed order: it checks the machine, builds the folder
 * tree, makes certificates, picks ports, writes the configuration, then starts Dovecot when there
 * are users and Postfix last. A step that fails leaves its reason in fSkip and ends the setup, so
 * a test looks at Running() or SkipReason() before it uses a port or path. Mails and log are read
 * afresh from disk at each call, and the waiting methods poll them. The destructor stops what was
 * started before it removes the folder.
 */
#pragma once

// A private Postfix on 127.0.0.1 for one test: its own configuration, queue, data and log
// under a temporary folder, high ports, and Maildir delivery of every mail it takes into
// <dir>/mail/box/. It never touches the machine's own Postfix, so tests may run at once.
//
//   SmtpPort()        plain SMTP, no TLS, no login (mail from 127.0.0.1 is taken)
//   SubmissionPort()  STARTTLS required, then a login (Dovecot SASL)
//   TlsPort()         TLS from the start (implicit TLS), then a login
// The server certificate (for localhost and 127.0.0.1) is signed by a test CA, CaFile();
// OtherCaFile() is an authority that signed nothing here. With Options::selfSigned,
// SelfSignedPort() is one more submission port (STARTTLS, then a login) whose certificate,
// SelfSignedFile(), signed itself. SendmailProgram() is a script that
// runs Postfix's sendmail for this instance. Logins need Dovecot; without users it is not run.
//
// Postfix needs root to start; where it cannot start, SkipReason() says why in one line.

#include "LocalPort.h"
#include "SpawnedProcess.h"
#include "WaitUntil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ftw.h>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class PostfixServer {
public:
	struct Options {
		long long sizeLimit = 10240000;     // message_size_limit
		std::string origin = "origin.test"; // myorigin: the domain of unqualified senders
		// Logins for the submission ports; passwords are kept byte for byte.
		std::vector<std::pair<std::string, std::string>> users;
		// Every SMTP command and reply in the log (debug_peer_list).
		bool logSession = false;
		// A submission port with a self-signed certificate.
		bool selfSigned = false;
	};

	// This delegates instead of giving the other constructor a default argument: compilers reject
	// Options() there, as its member initializers are not usable until PostfixServer is complete.
	PostfixServer() : PostfixServer(Options()) {}

	explicit PostfixServer(const Options& options) : fOptions(options)
	{
		if (geteuid() != 0) {
			fSkip = "a private Postfix needs root to start";
			return;
		}
		for (const char* program : {"/usr/sbin/postfix", "/usr/sbin/sendmail", "/usr/bin/openssl"}) {
			if (access(program, X_OK) != 0) {
				fSkip = std::string(program) + " is not installed";
				return;
			}
		}
		if (!options.users.empty() && access("/usr/sbin/dovecot", X_OK) != 0) {
			fSkip = "Dovecot (for the SASL login) is not installed";
			return;
		}
		// getpwnam keeps its answer in one place: each is copied before the next.
		struct passwd* entry = getpwnam("postfix");
		// Uid 0 stands for "no such user" here and below.
		fPostfixUid = entry != nullptr ? entry->pw_uid : 0;
		fPostfixGid = entry != nullptr ? entry->pw_gid : 0;
		entry = getpwnam("nobody");
		fMailUid = entry != nullptr ? entry->pw_uid : 0;
		fMailGid = entry != nullptr ? entry->pw_gid : 0;
		if (fPostfixUid == 0 || fMailUid == 0) {
			fSkip = "the users postfix and nobody do not exist";
			return;
		}
		// Under /tmp: the postfix user must reach it, and socket paths must stay short.
		char pattern[] = "/tmp/tessolt-pfx-XXXXXX";
		// mkdtemp fills in the X's in place, so the pattern is a writable array. fDir is set after
		// it succeeds; while fDir is empty the destructor removes nothing.
		if (mkdtemp(pattern) == nullptr) {
			fSkip = "no temporary folder for Postfix";
			return;
		}
		fDir = pattern;
		// mkdtemp makes the folder with mode 0700, which would shut out the postfix and nobody
		// users.
		chmod(fDir.c_str(), 0755);
		for (const char* folder : {"conf", "queue", "data", "mail", "ca", "dovecot",
				"dovecot/base", "dovecot/state"})
			mkdir((fDir + "/" + folder).c_str(), 0755);
		// Postfix keeps its own state in data as mail_owner, and the virtual delivery agent
		// creates box/ under mail with the uid and gid of nobody, so each folder must belong to
		// its writer.
		if (chown((fDir + "/data").c_str(), fPostfixUid, fPostfixGid) != 0
			|| chown((fDir + "/mail").c_str(), fMailUid, fMailGid) != 0) {
			fSkip = "the Postfix folders cannot be given to their users";
			return;
		}
		if (!MakeCertificates()) {
			fSkip = "openssl could not make the test certificates";
			return;
		}
		ChoosePorts();
		WriteConfiguration();
		if (!options.users.empty() && !StartDovecot())
			return;
		// Another test's server may take a port between its choice and Postfix's start: then
		// again, on other ports.
		for (int attempt = 0; attempt < 4; attempt++) {
			// The first attempt uses the ports and files prepared above. Dovecot is left alone on
			// a retry: it listens on a Unix socket, not on one of these ports.
			if (attempt > 0) {
				ChoosePorts();
				WriteConfiguration();
			}
			// A failed attempt left its reason here. After the fourth failure the last reason
			// stays, and the test skips with it.
			fSkip.clear();
			StartPostfix();
			if (fSkip.empty() || !fPortTaken)
				break;
			// The old master must be gone before the next start, as both would use the same queue
			// folder and pid file. Clearing fPostfixStarted then spares the destructor a second
			// stop.
			Command({"/usr/sbin/postfix", "-c", fDir + "/conf", "stop"});
			WaitForEnd(fDir + "/queue/pid/master.pid");
			fPostfixStarted = false;
		}
	}

	~PostfixServer()
	{
		if (fPostfixStarted)
			Command({"/usr/sbin/postfix", "-c", fDir + "/conf", "stop"});
		// This also runs when nothing was started: a missing pid file reads as pid 0, and the wait
		// returns at once.
		WaitForEnd(fDir + "/queue/pid/master.pid");
		if (fDovecotStarted) {
			pid_t pid = PidIn(fDir + "/dovecot/base/master.pid");
			// A pid of 0 must not reach kill, which would then signal the test's own process
			// group.
			if (pid > 0)
				kill(pid, SIGTERM);
			WaitForEnd(fDir + "/dovecot/base/master.pid");
		}
		// The variable keeps the folder whatever its value, even an empty one.
		if (!fDir.empty() && getenv("TESSOLT_KEEP_POSTFIX") == nullptr) {
			// FTW_DEPTH visits a folder after its contents, so remove finds it empty, and FTW_PHYS
			// keeps the walk from following symbolic links out of the tree. A nonzero result from
			// remove ends the walk.
			nftw(fDir.c_str(), [](const char* path, const struct stat*, int, struct FTW*) {
				return remove(path);
			}, 16, FTW_DEPTH | FTW_PHYS);
		}
	}

	// A copy would stop the same servers and delete the same folder a second time.
	PostfixServer(const PostfixServer&) = delete;
	PostfixServer& operator=(const PostfixServer&) = delete;

	const std::string& SkipReason() const { return fSkip; }
	// Tells how the constructor ended; it does not probe the server again.
	bool Running() const { return fSkip.empty(); }
	const std::string& Dir() const { return fDir; }
	int SmtpPort() const { return fSmtpPort; }
	int SubmissionPort() const { return fSubmissionPort; }
	int TlsPort() const { return fTlsPort; }
	// 0 without Options::selfSigned; SelfSignedFile() still returns a path then, but no such file
	// is made.
	int SelfSignedPort() const { return fSelfSignedPort; }
	std::string SelfSignedFile() const { return fDir + "/ca/self.pem"; }
	std::string CaFile() const { return fDir + "/ca/ca.pem"; }
	std::string OtherCaFile() const { return fDir + "/ca/other.pem"; }
	std::string SendmailProgram() const { return fDir + "/sendmail"; }
	std::string Log() const { return Read(fDir + "/maillog"); }

	// Changes message_size_limit of the running server; connections after it see the new one.
	bool SetSizeLimit(long long limit)
	{
		fOptions.sizeLimit = limit;
		// postconf -e edits the setting in main.cf, and the running master learns of it through
		// the reload, which is skipped when the edit fails.
		return Command({"/usr/sbin/postconf", "-c", fDir + "/conf", "-e",
				"message_size_limit=" + std::to_string(limit)}) == 0
			&& Command({"/usr/sbin/postfix", "-c", fDir + "/conf", "reload"}) == 0;
	}

	// The mails delivered so far, oldest first, each whole.
	std::vector<std::string> Mails() const
	{
		std::vector<std::pair<time_t, std::string>> found;
		// Maildir delivery writes a mail elsewhere and moves it into new when complete, so a file
		// found here is whole.
		std::string folder = fDir + "/mail/box/new";
		// The folder does not exist until the first delivery, which counts as no mails.
		DIR* dir = opendir(folder.c_str());
		if (dir == nullptr)
			return {};
		while (struct dirent* item = readdir(dir)) {
			if (item->d_name[0] == '.')
				continue;
			std::string path = folder + "/" + item->d_name;
			struct stat st;
			if (stat(path.c_str(), &st) == 0)
				found.push_back({st.st_mtime, path});
		}
		closedir(dir);
		// Pairs compare by time, then by path: mails of the same whole second come in the order of
		// their file names.
		std::sort(found.begin(), found.end());
		std::vector<std::string> mails;
		for (const auto& mail : found)
			mails.push_back(Read(mail.second));
		return mails;
	}

	// The first delivered mail that holds text ("" when none does yet).
	std::string MailWith(const std::string& text) const
	{
		for (const std::string& mail : Mails()) {
			if (mail.find(text) != std::string::npos)
				return mail;
		}
		return "";
	}

	bool WaitForMailWith(const std::string& text, double seconds = 30) const
	{
		return WaitUntil([&] { return !MailWith(text).empty(); }, seconds);
	}

	bool WaitForMails(size_t count, double seconds = 30) const
	{
		// At least count, not exactly: several mails may arrive between two looks.
		return WaitUntil([&] { return Mails().size() >= count; }, seconds);
	}

	// Waits until the log holds text (Postfix logs a moment after it acts).
	bool WaitForLog(const std::string& text, double seconds = 20) const
	{
		return WaitUntil([&] { return Log().find(text) != std::string::npos; }, seconds);
	}

	// A file that cannot be opened reads as "". Log() and PidIn() rely on this before Postfix has
	// written its files.
	static std::string Read(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		std::ostringstream text;
		text << in.rdbuf();
		return text.str();
	}

private:
	static bool WaitUntil(const std::function<bool()>& condition, double seconds)
	{
		// The leading :: is needed, since the member's name hides the global function. Seconds
		// become milliseconds before the cast, so 0.5 gives 500.
		return ::WaitUntil(condition, (int)(seconds * 1000), 20);
	}

	// Ports of its own, none the same as another.
	void ChoosePorts()
	{
		std::vector<int> ports;
		// The same number may come twice, since nothing holds a port once it is chosen. A 0 is
		// accepted even when repeated, or the loop would not end while FreePort() returns 0.
		while (ports.size() < (fOptions.selfSigned ? 4u : 3u)) {
			int port = FreePort();
			if (port == 0 || std::find(ports.begin(), ports.end(), port) == ports.end())
				ports.push_back(port);
		}
		fSmtpPort = ports[0];
		fSubmissionPort = ports[1];
		fTlsPort = ports[2];
		fSelfSignedPort = fOptions.selfSigned ? ports[3] : 0;
	}

	static int FreePort() { return FreeLocalPort(); }

	// Whether the socket listening on 127.0.0.1:port is one of the Postfix master's.
	bool Owns(int port) const
	{
		// The master opens the listening sockets itself and hands them to its smtpd children, so
		// its descriptors are the ones to search.
		pid_t master = PidIn(fDir + "/queue/pid/master.pid");
		if (master <= 0)
			return false;
		std::vector<std::string> sockets;
		std::string fds = "/proc/" + std::to_string(master) + "/fd";
		if (DIR* dir = opendir(fds.c_str())) {
			while (struct dirent* entry = readdir(dir)) {
				char target[64];
				ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof(target) - 1);
				// A socket's link reads like "socket:[12345]". Of its 14 characters, 8 are the
				// prefix and one the closing bracket, so 14 - 9 = 5 digits of inode remain.
				// readlink adds no terminator, hence the explicit length.
				if (length > 9 && std::string(target, 8) == "socket:[")
					sockets.push_back(std::string(target + 8, length - 9));
			}
			closedir(dir);
		}
		char local[32];
		snprintf(local, sizeof(local), "0100007F:%04X", port);
		std::istringstream lines(Read("/proc/net/tcp"));
		for (std::string line; std::getline(lines, line);) {
			std::istringstream fields(line);
			std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
			fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid
				>> timeout >> inode;
			// State 0A is LISTEN. Connections to the port have rows with the same local address
			// but another state, and must not decide the answer.
			if (address == local && state == "0A")
				return std::find(sockets.begin(), sockets.end(), inode) != sockets.end();
		}
		return false;
	}

	static bool Accepts(int port) { return AcceptsOnLocalPort(port); }

	// atoi skips the blanks Postfix pads its pid with, and gives 0 for an empty or missing file.
	static pid_t PidIn(const std::string& path)
	{
		return (pid_t)atoi(Read(path).c_str());
	}

	static void WaitForEnd(const std::string& pidFile)
	{
		// The pid is read once, before the wait. Signal 0 sends nothing and only tests that the
		// process exists; after 20 seconds the wait gives up without a report.
		pid_t pid = PidIn(pidFile);
		if (pid > 0)
			WaitUntil([&] { return kill(pid, 0) != 0; }, 20);
	}

	// Runs a command to its end; its status, and its output in output.
	static int Command(const std::vector<std::string>& argv, std::string* output = nullptr)
	{
		SpawnedProcess process(argv, {}, true);
		if (!process.Started())
			return -1;
		// A program that reads its standard input gets end of file instead of waiting for the
		// test.
		process.CloseInput();
		int status = process.Wait(60000);
		if (output != nullptr)
			*output = process.Output();
		return status;
	}

	static void Write(const std::string& path, const std::string& text, mode_t mode = 0644)
	{
		std::ofstream out(path, std::ios::binary | std::ios::trunc);
		out << text;
		out.close();
		// The mode given at creation is narrowed by the umask, so it is set explicitly.
		chmod(path.c_str(), mode);
	}

	bool MakeCertificates()
	{
		std::string ca = fDir + "/ca/";
		// openssl x509 -req does not take over extensions from a request by default, so the names
		// clients check come from this file when the server certificate is signed.
		Write(ca + "ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
		for (const char* name : {"ca", "other"}) {
			if (Command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
					"-subj", std::string("/CN=Tessolt test authority ") + name,
					"-keyout", ca + name + ".key", "-out", ca + name + ".pem"}) != 0)
				return false;
		}
		if (fOptions.selfSigned && Command({"openssl", "req", "-x509", "-newkey", "rsa:2048",
				"-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
				"subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", ca + "self.key",
				"-out", ca + "self.pem"}) != 0)
			return false;
		return Command({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
				"-keyout", ca + "server.key", "-out", ca + "server.csr"}) == 0
			&& Command({"openssl", "x509", "-req", "-in", ca + "server.csr", "-CA", ca + "ca.pem",
				"-CAkey", ca + "ca.key", "-CAcreateserial", "-days", "2", "-extfile", ca + "ext",
				"-out", ca + "server.pem"}) == 0;
	}

	void WriteConfiguration()
	{
		std::string d = fDir;
		// With mydestination empty and virtual_mailbox_domains matching everything, mail for any
		// domain is delivered here instead of being relayed. The slash in static:box/ selects
		// Maildir. The mailbox limits are 0, meaning none, because Postfix refuses a mailbox limit
		// below message_size_limit. maillog_file_prefixes must cover the log's folder, and
		// smtpd_sasl_path is relative to queue_directory, where StartDovecot() puts the socket.
		std::string main =
			"compatibility_level = 3.6\n"
			"queue_directory = " + d + "/queue\n"
			"data_directory = " + d + "/data\n"
			"mail_owner = postfix\n"
			"setgid_group = postdrop\n"
			"inet_interfaces = 127.0.0.1\n"
			"inet_protocols = ipv4\n"
			"myhostname = mx.postfix.test\n"
			"mydomain = postfix.test\n"
			"myorigin = " + fOptions.origin + "\n"
			"mydestination =\n"
			"mynetworks = 127.0.0.0/8\n"
			"relayhost =\n"
			"biff = no\n"
			"maillog_file = " + d + "/maillog\n"
			"maillog_file_prefixes = " + d + "\n"
			"message_size_limit = " + std::to_string(fOptions.sizeLimit) + "\n"
			"mailbox_size_limit = 0\n"
			"virtual_mailbox_limit = 0\n"
			"virtual_mailbox_domains = static:all\n"
			"virtual_mailbox_base = " + d + "/mail\n"
			"virtual_mailbox_maps = static:box/\n"
			"virtual_uid_maps = static:" + std::to_string(fMailUid) + "\n"
			"virtual_gid_maps = static:" + std::to_string(fMailGid) + "\n"
			"virtual_minimum_uid = 1\n"
			"smtpd_sender_restrictions = reject_non_fqdn_sender\n"
			"smtpd_recipient_restrictions = reject_non_fqdn_recipient\n"
			"smtpd_tls_cert_file = " + d + "/ca/server.pem\n"
			"smtpd_tls_key_file = " + d + "/ca/server.key\n"
			"smtpd_sasl_type = dovecot\n"
			"smtpd_sasl_path = private/auth\n";
		if (fOptions.logSession)
			main += "debug_peer_list = 127.0.0.1\ndebug_peer_level = 2\n";
		Write(d + "/conf/main.cf", main);

		std::string login =
			"  -o smtpd_sasl_auth_enable=yes\n"
			"  -o smtpd_client_restrictions=permit_sasl_authenticated,reject\n"
			"  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject\n";
		std::string master =
			"127.0.0.1:" + std::to_string(fSmtpPort) + " inet n - n - - smtpd\n"
			"127.0.0.1:" + std::to_string(fSubmissionPort) + " inet n - n - - smtpd\n"
			"  -o smtpd_tls_security_level=encrypt\n"
			"  -o smtpd_tls_auth_only=yes\n" + login +
			"127.0.0.1:" + std::to_string(fTlsPort) + " inet n - n - - smtpd\n"
			"  -o smtpd_tls_wrappermode=yes\n" + login;
		if (fSelfSignedPort != 0) {
			master += "127.0.0.1:" + std::to_string(fSelfSignedPort) + " inet n - n - - smtpd\n"
				"  -o smtpd_tls_security_level=encrypt\n"
				"  -o smtpd_tls_auth_only=yes\n"
				"  -o smtpd_tls_cert_file=" + d + "/ca/self.pem\n"
				"  -o smtpd_tls_key_file=" + d + "/ca/self.key\n" + login;
		}
		// This master.cf is written from nothing, so Postfix's internal services must be listed
		// too. postlog serves maillog_file, and virtual is marked as privileged (the second n or
		// dash column is n) because it switches to the mailbox owner's uid.
		for (const char* service : {
				"pickup unix n - n 60 1 pickup", "cleanup unix n - n - 0 cleanup",
				"qmgr unix n - n 300 1 qmgr", "tlsmgr unix - - n 1000? 1 tlsmgr",
				"rewrite unix - - n - - trivial-rewrite", "bounce unix - - n - 0 bounce",
				"defer unix - - n - 0 bounce", "trace unix - - n - 0 bounce",
				"verify unix - - n - 1 verify", "flush unix n - n 1000? 0 flush",
				"proxymap unix - - n - - proxymap", "proxywrite unix - - n - 1 proxymap",
				"smtp unix - - n - - smtp", "relay unix - - n - - smtp",
				"showq unix n - n - - showq", "error unix - - n - - error",
				"retry unix - - n - - error", "discard unix - - n - - discard",
				"local unix - n n - - local", "virtual unix - n n - - virtual",
				"anvil unix - - n - 1 anvil", "scache unix - - n - 1 scache",
				"postlog unix-dgram n - n - 1 postlogd"})
			master += std::string(service) + "\n";
		Write(d + "/conf/master.cf", master);

		// "$@" passes the caller's arguments on unchanged, and -C points sendmail at this
		// instance's configuration.
		Write(d + "/sendmail", "#!/bin/sh\nexec /usr/sbin/sendmail -C " + d + "/conf \"$@\"\n",
			0755);
	}

	bool StartDovecot()
	{
		std::string d = fDir + "/dovecot";
		std::string users;
		for (const auto& user : fOptions.users)
			users += user.first + ":{PLAIN}" + user.second + "\n";
		Write(d + "/passwd", users, 0644);
		// No mail protocols are enabled: Dovecot only answers logins over the Unix socket. TLS is
		// Postfix's part, so plaintext mechanisms are allowed here, and without a failure delay a
		// wrong password is answered promptly.
		Write(d + "/dovecot.conf",
			"protocols =\n"
			"base_dir = " + d + "/base\n"
			"state_dir = " + d + "/state\n"
			"log_path = " + d + "/log\n"
			"ssl = no\n"
			"auth_mechanisms = plain login\n"
			"disable_plaintext_auth = no\n"
			"auth_failure_delay = 0\n"
			"passdb {\n  driver = passwd-file\n"
			"  args = scheme=PLAIN username_format=%u " + d + "/passwd\n}\n"
			"userdb {\n  driver = static\n  args = uid=" + std::to_string(fMailUid)
				+ " gid=" + std::to_string(fMailGid) + " home=/nonexistent\n}\n"
			"service auth {\n  unix_listener " + fDir + "/queue/private/auth {\n"
			"    mode = 0660\n    user = postfix\n    group = postfix\n  }\n}\n"
			"service anvil {\n  chroot =\n}\n");
		// The listener goes into Postfix's own folder, made as Postfix makes it.
		std::string privateFolder = fDir + "/queue/private";
		// Postfix has not started yet, so its queue is still empty and the listener would have no
		// folder to go into.
		mkdir(privateFolder.c_str(), 0700);
		if (chown(privateFolder.c_str(), fPostfixUid, fPostfixGid) != 0) {
			fSkip = "the Postfix folder for the login socket cannot be made";
			return false;
		}
		std::string output;
		if (Command({"/usr/sbin/dovecot", "-c", d + "/dovecot.conf"}, &output) != 0) {
			fSkip = "Dovecot did not start: " + output.substr(0, output.find('\n'));
			return false;
		}
		fDovecotStarted = true;
		// The daemon goes to the background, so its command may return before the socket exists.
		if (!WaitUntil([&] { return access((fDir + "/queue/private/auth").c_str(), F_OK) == 0; },
				20)) {
			fSkip = "Dovecot did not make its login socket";
			return false;
		}
		return true;
	}

	void StartPostfix()
	{
		std::string output;
		int status = Command({"/usr/sbin/postfix", "-c", fDir + "/conf", "start"}, &output);
		// Set before the status is looked at, so that a start that failed halfway is stopped as
		// well.
		fPostfixStarted = true;
		fPortTaken = false;
		if (status != 0) {
			std::string log = Log();
			fPortTaken = log.find("Address already in use") != std::string::npos;
			// The log grows across attempts, so the last fatal line is the one that counts.
			// Without a newline after it, substr simply runs to the end.
			size_t fatal = log.rfind("fatal: ");
			fSkip = "Postfix did not start: "
				+ (fatal != std::string::npos ? log.substr(fatal, log.find('\n', fatal) - fatal)
					: output.substr(0, output.find('\n')));
			return;
		}
		if (!WaitUntil([&] { return Accepts(fSmtpPort) && Accepts(fSubmissionPort)
				&& Accepts(fTlsPort) && (fSelfSignedPort == 0 || Accepts(fSelfSignedPort)); }, 30)) {
			fSkip = "Postfix did not take connections on its ports";
			return;
		}
		// An open port alone proves little: if another test's server took it first, Accepts() is
		// true but Owns() is false. fPortTaken then sends the constructor to new ports.
		if (!WaitUntil([&] { return Owns(fSmtpPort) && Owns(fSubmissionPort) && Owns(fTlsPort)
				&& (fSelfSignedPort == 0 || Owns(fSelfSignedPort)); }, 5)) {
			fPortTaken = true;
			fSkip = "another server took a port of Postfix's";
		}
	}

	Options fOptions;
	std::string fSkip;
	std::string fDir;
	uid_t fPostfixUid = 0;
	gid_t fPostfixGid = 0;
	uid_t fMailUid = 0;
	gid_t fMailGid = 0;
	int fSmtpPort = 0;
	int fSubmissionPort = 0;
	int fTlsPort = 0;
	int fSelfSignedPort = 0;
	// A start was tried and not yet undone; it may still have failed.
	bool fPostfixStarted = false;
	bool fPortTaken = false;
	bool fDovecotStarted = false;
};
