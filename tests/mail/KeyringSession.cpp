/*
 * Runs a private D-Bus daemon and, if asked, a keyring daemon on it, both as child processes held
 * by the object. The constructor goes step by step and stops at the first failure, leaving the
 * reason in fFault; whatever had started by then is still ended by the destructor. The bus address
 * goes into the process environment, where the keyring and the command line tools used for the
 * queries find it.
 */
#include "KeyringSession.h"

#include <cstdlib>
#include <unistd.h>

KeyringSession::KeyringSession(const MailTestEnv& env, bool withKeyring)
{
	std::string socket = env.root + "/run/bus";
	// No service folders: nothing is started on demand, the machine's keyring least of all.
	std::string config = env.root + "/bus.conf";
	// The leading ../ leads to env.root, so this is the file that config names.
	env.MakeFile("../bus.conf",
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
		" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig>\n  <type>session</type>\n  <listen>unix:path=" + socket + "</listen>\n"
		"  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
		"    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
		"    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
	if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
		fFault = "dbus-daemon is not installed";
		return;
	}
	// With --nofork the daemon stays our child, so Terminate reaches it; the printed address is
	// the line awaited below.
	fBus = std::make_unique<SpawnedProcess>(std::vector<std::string>{"/usr/bin/dbus-daemon",
		"--config-file=" + config, "--nofork", "--print-address"});
	if (!fBus->WaitForLine("unix:", 20000)) {
		fFault = "the session bus did not start: " + fBus->Errors();
		return;
	}
	setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
	if (!withKeyring)
		return;

	if (access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
		fFault = "gnome-keyring is not installed";
		return;
	}
	fKeyring = std::make_unique<SpawnedProcess>(std::vector<std::string>{
		"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
		std::vector<std::string>{"XDG_DATA_HOME=" + env.home + "/.local/share"});
	// --unlock reads the password from standard input up to its end, so the input has to be closed
	// before the daemon goes on.
	fKeyring->Write("keyring password");
	fKeyring->CloseInput();
	if (!MailTestEnv::WaitFor([&] { return NameHasOwner("org.freedesktop.secrets"); }, 20))
		fFault = "gnome-keyring-daemon did not take the Secret Service: " + fKeyring->Errors();
}

KeyringSession::~KeyringSession()
{
	// The keyring goes first, as it is a client of the bus.
	for (std::unique_ptr<SpawnedProcess>* process : {&fKeyring, &fBus}) {
		if (*process == nullptr)
			continue;
		(*process)->Terminate();
		if ((*process)->Wait(10000) < 0)
			ADD_FAILURE() << "a session process did not end";
		process->reset();
	}
	unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// dbus-send succeeds for either answer, so the printed boolean decides, not the exit status alone.
bool KeyringSession::NameHasOwner(const std::string& name) const
{
	std::string output;
	int status = SpawnedProcess::Run({"/usr/bin/dbus-send", "--session", "--print-reply",
		"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
		"org.freedesktop.DBus.NameHasOwner", "string:" + name}, {}, &output);
	return status == 0 && output.find("boolean true") != std::string::npos;
}

// False when secret-tool finds no match, since it then exits with a failure.
bool KeyringSession::Lookup(const std::string& server, const std::string& login,
	std::string* secret) const
{
	int status = SpawnedProcess::Run({"/usr/bin/secret-tool", "lookup", "xdg:schema",
		"org.tessolt.MailPassword", "server", server, "login", login}, {}, secret);
	return status == 0;
}
