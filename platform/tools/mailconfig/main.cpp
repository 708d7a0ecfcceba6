// tessolt-mail-settings: shows, changes and tests the mail settings of Tessolt; without
// arguments on a display it opens the settings window.
#include <Application.h>
#include <DisplayDriver.h>
#include <KeyringClient.h>
#include <KeyringStore.h>
#include <MailSettings.h>
#include <ProbeClient.h>
#include <ServerCheck.h>
#include <SmtpProbe.h>

#include "MailSettingsWindow.h"
#include "Resources.h"

#include <cstdlib>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// The stream is the caller's choice: asked-for help goes to standard output, while a wrong call
// gets the same text on standard error and exit code 2.
void Usage(FILE* out)
{
	fprintf(out,
		"Usage: tessolt-mail-settings            (the settings window on a display, else show)\n"
		"       tessolt-mail-settings show\n"
		"       tessolt-mail-settings test       (tries the server: encryption, login, sender)\n"
		"       tessolt-mail-settings set KEY VALUE\n"
		"       tessolt-mail-settings set password    (reads it from standard input)\n"
		"       tessolt-mail-settings unset KEY\n"
		"       tessolt-mail-settings keyring store|lookup|clear SERVER LOGIN\n"
		"       tessolt-mail-settings probe [--timeout SECONDS] [--skip-login] [--command-hints]\n"
		"           (the server check for other programs: the settings to try on standard\n"
		"           input as key=value lines ending with \"end\", one result a line out)\n"
		"           (the keyring for other programs: the password through pipes)\n"
		"Keys:\n"
		"  name, address   the sender (default: the login at the mail domain of this computer)\n"
		"  transport       sendmail or smtp (default: smtp when a server is set)\n"
		"  sendmail        the sendmail program (default: sendmail on PATH or "
		"/usr/sbin/sendmail)\n"
		"  server, port    the SMTP submission server (port default: 587, 465 for tls)\n"
		"  security        starttls (default), try-starttls, tls or none\n"
		"  login, password the SMTP login; the password goes into the desktop keyring\n"
		"                  where one runs, else into the settings file\n"
		"  password-command a program that prints the password (or the OAuth2 access\n"
		"                  token) as its first line, given as words; quote with ' or \"\n"
		"                  (no shell runs it)\n"
		"  auth            password (default) or oauth2 (the login gets the access token\n"
		"                  that password-command prints)\n"
		"  cafile          a PEM file of certificate authorities to trust\n"
		"  trusted-certificate \"HOST:PORT FINGERPRINT\": the one certificate, by its SHA-256\n"
		"                  fingerprint, taken from that server though no authority vouches\n"
		"                  for it (\"test\" shows it)\n");
}

// Reads one line from standard input, with a prompt and hidden typing only when that is a
// terminal; piped input is read without either. False means the input ended before a byte came. An
// empty line gives true and an empty password.
bool ReadPassword(std::string* password)
{
	bool terminal = isatty(STDIN_FILENO);
	struct termios saved;
	if (terminal) {
		fprintf(stderr, "Password: ");
		tcgetattr(STDIN_FILENO, &saved);
		struct termios quiet = saved;
		quiet.c_lflag &= ~ECHO;
		// TCSAFLUSH also throws away what was typed before the echo went off.
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
	}
	char buffer[1024];
	bool good = fgets(buffer, sizeof(buffer), stdin) != NULL;
	// The terminal is restored before the result is looked at, so that a failed read does not
	// leave the shell without echo. The line break is printed because the user's own was not
	// shown.
	if (terminal) {
		tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
		fprintf(stderr, "\n");
	}
	if (!good)
		return false;
	*password = buffer;
	// Both characters go, so "secret\r\n" from a pipe gives "secret".
	while (!password->empty() && (password->back() == '\n' || password->back() == '\r'))
		password->pop_back();
	memset(buffer, 0, sizeof(buffer));
	return true;
}

// The keyring for the programs that do not link it (KeyringClient): the secret comes on
// standard input and goes out on standard output, never to a terminal.
int Keyring(SecretStore& keyring, const std::string& command, const std::string& server,
	const std::string& login)
{
	std::string secret;
	std::string error;
	status_t status = B_BAD_VALUE;
	if (command == "store") {
		char buffer[4096];
		size_t got;
		// Unlike ReadPassword, this takes more than one line and strips nothing: a line break sent
		// after the secret becomes part of it.
		while ((got = fread(buffer, 1, sizeof(buffer), stdin)) > 0 && secret.size() < (1 << 16))
			secret.append(buffer, got);
		memset(buffer, 0, sizeof(buffer));
		status = keyring.Store(server, login, secret, &error);
	} else if (command == "lookup") {
		if (isatty(STDOUT_FILENO)) {
			fprintf(stderr, "tessolt-mail-settings: the keyring command gives the password to "
				"other programs only; it is not shown.\n");
			return 2;
		}
		status = keyring.Lookup(server, login, &secret, &error);
		// A short write turns into an error, so the reading program does not get exit code 0 with
		// a cut password.
		if (status == B_OK && fwrite(secret.data(), 1, secret.size(), stdout) != secret.size())
			status = B_IO_ERROR;
	} else if (command == "clear") {
		status = keyring.Clear(server, login, &error);
	} else {
		Usage(stderr);
		return 2;
	}
	std::fill(secret.begin(), secret.end(), '\0');
	// A missing entry is an answer rather than a fault: it has its own exit code and prints
	// nothing. The other failures print their text first, and then the code tells them apart.
	if (status == B_ENTRY_NOT_FOUND)
		return KeyringClient::kNotFound;
	if (status != B_OK)
		fprintf(stderr, "%s\n", error.empty() ? "the keyring failed" : error.c_str());
	if (status == B_NO_INIT)
		return KeyringClient::kNoKeyring;
	// Only a refused store has a code of its own; the same status from lookup or clear ends as 1.
	if (status == B_NOT_ALLOWED && command == "store")
		return KeyringClient::kRefused;
	return status == B_OK ? 0 : 1;
}

// The server check for the programs that do not link the SMTP library (ProbeClient).
int Probe(int argc, char** argv)
{
	MailSettings settings;
	std::string error;
	// The request is read before the options are looked at, because the probe is built from its
	// settings. A request that cannot be read therefore ends with 2, whatever the options are.
	status_t status = ProbeClient::ReadRequest(stdin, &settings, &error);
	if (status != B_OK) {
		fprintf(stderr, "tessolt-mail-settings: %s\n", error.c_str());
		return 2;
	}
	SmtpProbe probe(settings);
	for (int i = 2; i < argc; i++) {
		if (strcmp(argv[i], "--skip-login") == 0) {
			probe.SkipLogin();
		} else if (strcmp(argv[i], "--command-hints") == 0) {
			MailSettings::SetCommandHints(true);
		} else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc && atoi(argv[i + 1]) > 0) {
			probe.SetTimeout(atoi(argv[++i]));
		} else {
			Usage(stderr);
			return 2;
		}
	}
	// The probe's status is printed as the last line instead of becoming the exit code. A failed
	// check still returns 0; 2 means that no check was run.
	status = probe.Run();
	printf("connected %d\n", probe.Connected());
	printf("encrypted %d\n", probe.Encrypted());
	printf("offers-starttls %d\n", probe.OffersStartTLS());
	printf("tried-login %d\n", probe.TriedLogin());
	printf("logged-in %d\n", probe.LoggedIn());
	for (const std::string& mechanism : probe.AuthMechanisms())
		printf("auth-mechanism %s\n", mechanism.c_str());
	printf("announces-size %d\n", probe.AnnouncesSize());
	printf("size-limit %lld\n", (long long)probe.SizeLimit());
	if (probe.SenderTried()) {
		// The output is one result a line, so free text passes through OneLine before it is
		// printed.
		printf("sender %s\n", ProbeClient::OneLine(probe.Sender()).c_str());
		printf("sender-taken %d\n", probe.SenderTaken());
	}
	// Either refusal prints the same certificate details. When both hold, only the "changed" line
	// is printed.
	if (probe.CertificateUntrusted() || probe.CertificateChanged()) {
		const ProbeResult::Certificate& shown = probe.RefusedCertificate();
		printf(probe.CertificateChanged() ? "certificate-changed 1\n"
			: "certificate-untrusted 1\n");
		printf("certificate-issuer %s\n", ProbeClient::OneLine(shown.issuer).c_str());
		printf("certificate-names %s\n", ProbeClient::OneLine(shown.names).c_str());
		printf("certificate-until %s\n", shown.validUntil.c_str());
		printf("certificate-expired %d\n", shown.expired);
		printf("certificate-fingerprint %s\n", shown.fingerprint.c_str());
	}
	if (!probe.ErrorText().empty())
		printf("error %s\n", ProbeClient::OneLine(probe.ErrorText()).c_str());
	printf("status %d\n", (int)status);
	return 0;
}

int Show(const MailSettings& settings)
{
	printf("Settings file: %s\n", settings.Path().c_str());
	for (const std::string& key : MailSettings::Keys()) {
		if (!settings.Has(key))
			continue;
		// The password is left out of the list, and the switch below tells where it is kept.
		if (key == "password")
			continue;
		printf("  %s = %s\n", key.c_str(), settings.Get(key).c_str());
	}
	// Never the secret itself: only where it is kept.
	switch (settings.WherePassword()) {
		case MailSettings::kPasswordInKeyring:
			printf("  password = (in the keyring)\n");
			break;
		case MailSettings::kPasswordInFile:
			printf("  password = (in the file)\n");
			break;
		case MailSettings::kNoPassword:
			// A missing password is worth a line only when there is a login to use it with.
			if (!settings.Get("login").empty())
				printf("  password = (not set)\n");
			break;
		case MailSettings::kPasswordCommand:
			break;
	}
	std::string name = settings.SenderName();
	std::string reason;
	// The transport is needed before the sender is printed: an empty address is fine with
	// sendmail, where the local mail system chooses, but means no sender elsewhere.
	MailSettings::Transport transport = settings.ResolveTransport(&reason);
	if (settings.SenderAddress().empty() && transport == MailSettings::kSendmail)
		printf("Sender: chosen by the local mail system\n");
	else if (settings.SenderAddress().empty())
		printf("Sender: none (no address is set)\n");
	else if (name.empty())
		printf("Sender: %s\n", settings.SenderAddress().c_str());
	else
		printf("Sender: %s <%s>\n", name.c_str(), settings.SenderAddress().c_str());
	switch (transport) {
		case MailSettings::kSendmail:
			printf("Mail goes out through: %s\n", settings.SendmailProgram().c_str());
			break;
		case MailSettings::kSmtp:
			// The joined " as " text is a temporary that lives until printf returns; its c_str()
			// must not be kept in a variable before the call. With all parts set the line ends in
			// " with STARTTLS as LOGIN by OAuth2".
			printf("Mail goes out through: %s%s%s%s\n", settings.SmtpUrl().c_str(),
				settings.RequiresStartTLS() ? " with STARTTLS" : "",
				settings.Get("login").empty() ? "" : (" as " + settings.Get("login")).c_str(),
				settings.UsesOAuth2() ? " by OAuth2" : "");
			break;
		case MailSettings::kNoTransport:
			printf("%s\n", reason.c_str());
			break;
	}
	return 0;
}

// Gives 0 when mail can be sent or sendmail leaves no server to try, and 1 when there is no
// transport or the check fails. Only SMTP gets past the switch.
int Test(const MailSettings& settings)
{
	std::string reason;
	switch (settings.ResolveTransport(&reason)) {
		case MailSettings::kNoTransport:
			printf("%s\n", reason.c_str());
			return 1;
		case MailSettings::kSendmail:
			printf("Mail goes out through %s; there is no server to test.\n",
				settings.SendmailProgram().c_str());
			return 0;
		case MailSettings::kSmtp:
			break;
	}
	printf("Testing %s\n", settings.SmtpUrl().c_str());
	ServerCheck check(settings);
	status_t status = check.Run();
	// A finding's note flag counts only when it is not good. The width of 6 is that of "failed",
	// which keeps the texts in one column.
	for (const ServerCheck::Finding& finding : check.Findings())
		printf("  %-6s %s\n", finding.good ? "ok" : finding.note ? "note" : "failed",
			finding.text.c_str());
	printf(status == B_OK ? "Mail can be sent with these settings.\n"
		: "Mail cannot be sent with these settings.\n");
	return status == B_OK ? 0 : 1;
}

// Looks at the environment only and opens nothing; main finds out whether the display really
// opens. The value "headless" counts as a display, and a variable set to the empty string counts
// as unset.
bool HasDisplay()
{
	const char* headless = getenv("TESSOLT_DISPLAY");
	if (headless != NULL && strcmp(headless, "headless") == 0)
		return true;
	for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
		const char* value = getenv(name);
		if (value != NULL && value[0] != '\0')
			return true;
	}
	return false;
}

int RunWindow()
{
	new BApplication("application/x-vnd.kovel-tessolt-mail-settings");
	// The application object has to exist before the first window is made, and its constructor
	// sets the be_app used below.
	CMailSettingsWindow* window = new CMailSettingsWindow();
	window->m_QuitAppOnClose = true;
	window->Show();
	be_app->Run();
	return 0;
}

} // namespace

// The order of the commands matters. Help, keyring and probe return before the settings file is
// loaded, so a file that cannot be read does not stop them. What remains at the end changes a key
// and saves. Exit code 1 stands for a failure and 2 for a wrong call.
int main(int argc, char** argv)
{
	mail_settings_keep_resources();
	// No argument reads as "show", so a start without a usable display goes on to print the
	// settings.
	std::string command = argc > 1 ? argv[1] : "show";
	if (command == "help" || command == "--help") {
		Usage(stdout);
		return 0;
	}
	// Declared before the settings, the keyring is destroyed after them, so the default store set
	// here outlives their use of it.
	KeyringStore keyring;
	SecretStore::SetDefault(&keyring);
	if (command == "keyring" && argc == 5)
		return Keyring(keyring, argv[2], argv[3], argv[4]);
	if (command == "probe")
		return Probe(argc, argv);
	// Only a call without arguments may open the window; a written "show" prints, even on a
	// display.
	if (argc == 1 && HasDisplay()) {
		if (DisplayDriver::Default() != NULL)
			return RunWindow();
		fprintf(stderr, "tessolt-mail-settings: the display cannot be opened (%s); the "
			"settings follow.\n", DisplayDriver::ErrorText());
	}
	// In a terminal, what mends the settings is a command of this tool.
	MailSettings::SetCommandHints(true);
	MailSettings settings;
	std::string error;
	// Stopping here also keeps a later Save from replacing a file that could not be loaded.
	if (settings.Load(&error) != B_OK) {
		fprintf(stderr, "tessolt-mail-settings: %s\n", error.c_str());
		return 1;
	}
	if (command == "show" && argc <= 2)
		return Show(settings);
	if (command == "test" && argc == 2)
		return Test(settings);

	status_t status;
	// Tells whether the key is the password, for set and unset alike. The string of the same name
	// in the next block hides this flag there; the messages after saving use the flag.
	bool password = argc > 2 && strcmp(argv[2], "password") == 0;
	if (command == "set" && argc == 3 && password) {
		std::string password;
		if (!ReadPassword(&password)) {
			fprintf(stderr, "tessolt-mail-settings: no password was given.\n");
			return 1;
		}
		status = settings.Set("password", password, &error);
	} else if (command == "set" && argc == 4) {
		// This form is caught before Set is called, so a password given as an argument is not
		// stored.
		if (password) {
			fprintf(stderr, "tessolt-mail-settings: give the password on standard input, "
				"not on the command line, where other users can see it.\n");
			return 2;
		}
		status = settings.Set(argv[2], argv[3], &error);
	} else if (command == "unset" && argc == 3) {
		status = settings.Unset(argv[2], &error);
	} else {
		Usage(stderr);
		return 2;
	}
	// A change that was refused is not saved. Set, Unset and Save share the error text, so one
	// report below serves them all.
	if (status == B_OK)
		status = settings.Save(&error);
	if (status != B_OK) {
		fprintf(stderr, "tessolt-mail-settings: %s\n", error.c_str());
		return 1;
	}
	// Only changes to the password are confirmed; other keys are saved without a word. The place
	// is asked for after saving, and the keyring's reason is added when there is one.
	if (password && command == "set") {
		if (settings.WherePassword() == MailSettings::kPasswordInKeyring) {
			printf("The password is kept in the desktop keyring.\n");
		} else {
			std::string why = settings.StoreFault();
			printf("The password is kept in the settings file %s, which only you can read%s.\n",
				settings.Path().c_str(), why.empty() ? "" : (" (the keyring could not take it: "
				+ why + ")").c_str());
		}
		if (!settings.Get("password-command").empty())
			printf("The password-command set gives the password first.\n");
	} else if (password && command == "unset") {
		printf("The password is removed.\n");
	}
	return 0;
}
