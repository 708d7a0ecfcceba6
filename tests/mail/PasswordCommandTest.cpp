// The program that prints the mail password: its words, its first line, its faults.

#include "MailTestEnv.h"

#include <PasswordCommand.h>

#include <csignal>
#include <cstdlib>

namespace {

// Every case goes through PasswordCommand::Run, which has to report the status, the secret, the
// error text and the lasting flag together. An entry with a script becomes an executable file
// first; one with a command runs as written.
TEST(PasswordCommandTest, FirstLineKeepsEveryByte)
{
	MailTestEnv env;
	// Prints each argument with a bar after it, so word borders and even an empty last word can be
	// seen: the four words of the quotes case come out as a b|c"d|e f||.
	env.MakeFile("../bin/args", "#!/bin/sh\nprintf '%s|' \"$@\"\n", 0755);
	std::string leftPid = env.root + "/left.pid";
	struct Case {
		const char* name;
		std::string script;  // run as the command, unless command is given
		std::string command;
		status_t status;
		std::string result;  // the secret, or a part of the error
		bool lasting;
	} cases[] = {
		{"blanks", "printf '  pa ss  \\nsecond line\\n'", "", B_OK, "  pa ss  ", false},
		{"no line break", "printf 'ya29.token'", "", B_OK, "ya29.token", false},
		{"crlf", "printf 'crlf\\r\\n'", "", B_OK, "crlf", false},
		{"quotes", "", "args 'a b' \"c\\\"d\" e\\ f  ''", B_OK, "a b|c\"d|e f||", false},
		{"left running", "sleep 600 & echo $! > " + leftPid + "\necho still-here", "", B_OK,
			"still-here", false},
		{"fails", "echo 'gpg: decryption failed: No secret key' >&2\nexit 2", "", B_ERROR,
			"failed (exit status 2): gpg: decryption failed: No secret key", false},
		{"prints nothing", "exit 0", "", B_ERROR, "printed no password", false},
		{"empty first line", "printf '\\nsecond\\n'", "", B_ERROR, "printed no password", false},
		{"hangs", "exec sleep 600", "", B_TIMED_OUT, "did not finish within 2 seconds", false},
		{"no program", "", "no-such-password-program x", B_ENTRY_NOT_FOUND,
			"no program no-such-password-program on PATH", true},
	};
	for (const Case& test : cases) {
		std::string command = test.command;
		if (command.empty()) {
			command = env.MakeFile(std::string("../bin/") + test.name, "#!/bin/sh\n" + test.script
				+ "\n", 0755);
			// Case names hold blanks, as in "no line break", so the path is quoted to stay one
			// word when it is split.
			command = "'" + command + "'";
		}
		PasswordCommand program(command);
		// The hangs case sleeps for 600 seconds, so only this limit ends it, and its expected
		// error names the same number.
		program.SetTimeout(2);
		// A failing Run must empty this old value.
		std::string secret = "old";
		std::string error;
		// Starts as the opposite of the expected flag, so the check fails unless Run sets it.
		bool lasting = !test.lasting;
		status_t status = program.Run(&secret, &error, &lasting);
		EXPECT_EQ(status, test.status) << test.name << ": " << error;
		EXPECT_EQ(lasting, test.lasting) << test.name;
		if (test.status == B_OK) {
			EXPECT_EQ(secret, test.result) << test.name;
		} else {
			EXPECT_EQ(secret, "") << test.name;
			EXPECT_NE(error.find(test.result), std::string::npos) << test.name << ": " << error;
		}
	}
	std::string left = MailTestEnv::ReadFile(leftPid);
	// An empty text would become 0, and kill(0, ...) signals the test's own process group.
	if (!left.empty())
		kill(atoi(left.c_str()), SIGKILL);
}

TEST(PasswordCommandTest, WordsAreSplitWithoutAShell)
{
	struct Case {
		const char* command;
		std::vector<std::string> words; // empty: refused
	} cases[] = {
		{"pass show mail/example", {"pass", "show", "mail/example"}},
		{"  gpg  -q --decrypt  ~/.pw.gpg ", {"gpg", "-q", "--decrypt", "~/.pw.gpg"}},
		{"tool '$HOME; rm x' \"a\\\\b\" c\\'d", {"tool", "$HOME; rm x", "a\\b", "c'd"}},
		{"tool 'it''s'", {"tool", "its"}},
		{"tool 'open", {}},
		{"tool \"open", {}},
		{"tool end\\", {}},
		{"   ", {}},
		{"'' x", {}},
	};
	for (const Case& test : cases) {
		std::vector<std::string> words;
		std::string error;
		status_t status = PasswordCommand::Split(test.command, &words, &error);
		// Refused input must give a reason as well as the status.
		if (test.words.empty()) {
			EXPECT_EQ(status, B_BAD_VALUE) << test.command;
			EXPECT_FALSE(error.empty()) << test.command;
		} else {
			EXPECT_EQ(status, B_OK) << test.command << ": " << error;
			EXPECT_EQ(words, test.words) << test.command;
		}
	}
}

} // namespace
