/*
 * Runs a private session bus and, when asked, gnome-keyring-daemon and a prompter on it as child
 * processes, and questions them from outside with dbus-send and secret-tool. The constructor
 * starts the bus first, since the keyring claims its name on it, and leaves a reason in fFault
 * when a step fails, so Fault() is to be read before the keyring is used. A process counts as
 * ready once its name has an owner on the bus. The destructor ends the processes in the reverse
 * order of their start.
 */
#include "KeyringSession.h"
#include "SessionBus.h"

#include <cstdlib>
#include <unistd.h>

KeyringSession::KeyringSession(const MailTestEnv& env, bool withKeyring, bool withLogin)
{
	fBus = StartSessionBus(env.root + "/run/bus", &fFault);
	if (fBus == nullptr)
		return;
	if (!withKeyring)
		return;

	if (access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
		fFault = "gnome-keyring is not installed";
		return;
	}
	std::vector<std::string> command = {"/usr/bin/gnome-keyring-daemon", "--foreground",
		"--components=secrets"};
	if (withLogin)
		command.push_back("--unlock");
	fKeyring = std::make_unique<SpawnedProcess>(command,
		std::vector<std::string>{"XDG_DATA_HOME=" + env.home + "/.local/share"});
	if (withLogin)
		fKeyring->Write(kPassword);
	// With --unlock the daemon reads the password up to the end of input, so it would go on
	// waiting if this stayed open.
	fKeyring->CloseInput();
	if (!MailTestEnv::WaitFor([&] { return NameHasOwner("org.freedesktop.secrets"); }, 20))
		fFault = "gnome-keyring-daemon did not take the Secret Service: " + fKeyring->Errors();
}

KeyringSession::~KeyringSession()
{
	for (std::unique_ptr<SpawnedProcess>* process : {&fPrompter, &fKeyring, &fBus}) {
		if (*process == nullptr)
			continue;
		(*process)->Terminate();
		if ((*process)->Wait(10000) < 0)
			ADD_FAILURE() << "a session process did not end";
		process->reset();
	}
	unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool KeyringSession::NameHasOwner(const std::string& name) const
{
	std::string output;
	int status = SpawnedProcess::Run({"/usr/bin/dbus-send", "--session", "--print-reply",
		"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
		"org.freedesktop.DBus.NameHasOwner", "string:" + name}, {}, &output);
	// The exit status tells that the bus replied; whether the name is owned stands in the reply.
	return status == 0 && output.find("boolean true") != std::string::npos;
}

bool KeyringSession::Lookup(const std::string& server, const std::string& login,
	std::string* secret) const
{
	int status = SpawnedProcess::Run({"/usr/bin/secret-tool", "lookup", "xdg:schema",
		"org.tessolt.MailPassword", "server", server, "login", login}, {}, secret);
	return status == 0;
}

bool KeyringSession::Lock() const
{
	return SpawnedProcess::Run({"/usr/bin/dbus-send", "--session", "--print-reply",
		"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
		"org.freedesktop.Secret.Service.Lock",
		"array:objpath:/org/freedesktop/secrets/collection/login"}, {}, nullptr) == 0;
}

bool KeyringSession::StartPrompter(const std::string& display)
{
	// It leaves by itself once idle for a while, maybe just as it is asked: a new one each time.
	if (fPrompter != nullptr) {
		// The old prompter's name must be gone first, or the last wait would take it for the new
		// one's.
		fPrompter.reset();
		if (!MailTestEnv::WaitFor([&] { return !NameHasOwner("org.gnome.keyring.SystemPrompter"); },
				20))
			return false;
	}
	fPrompter = std::make_unique<SpawnedProcess>(std::vector<std::string>{
		"/usr/libexec/gcr-prompter"}, std::vector<std::string>{"DISPLAY=" + display,
		"GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
	return MailTestEnv::WaitFor([&] { return NameHasOwner("org.gnome.keyring.SystemPrompter"); },
		20);
}
