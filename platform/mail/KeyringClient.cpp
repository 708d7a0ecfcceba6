/*
 * Stores, looks up and clears secrets by running the settings tool once per request. The three
 * public calls go through Call(), which turns a failed run or the tool's exit status into a
 * status_t and a message. The secret travels as the tool's input or output, not among its
 * arguments.
 */
#include <KeyringClient.h>

#include <SettingsTool.h>

#include <algorithm>

namespace {

// Long enough to unlock the keyring by hand when it asks.
const int kTimeoutSeconds = 120;

} // namespace

std::string KeyringClient::Tool()
{
	return SettingsTool::Path();
}

status_t KeyringClient::Call(const std::string& command, const std::string& server,
	const std::string& login, const std::string& input, std::string* output,
	std::string* error)
{
	std::string said;
	std::string fault;
	int exitCode = -1;
	status_t status = SettingsTool::Run({"keyring", command, server, login}, input,
		kTimeoutSeconds, output, &said, &exitCode, &fault);
	if (status == B_ENTRY_NOT_FOUND) {
		*error = "the program tessolt-mail-settings, which reaches the keyring, is missing";
		return status;
	}
	if (status == B_TIMED_OUT) {
		*error = "the keyring did not answer within " + std::to_string(kTimeoutSeconds / 60)
			+ " minutes";
		return status;
	}
	if (status != B_OK) {
		*error = fault;
		return status;
	}
	if (exitCode == 0)
		return B_OK;
	// Leaves error untouched, unlike a missing program, which gives the same status with a
	// message.
	if (exitCode == kNotFound)
		return B_ENTRY_NOT_FOUND;
	// Exit status 4 gives B_NO_INIT, 5 gives B_NOT_ALLOWED and another, such as 1, B_ERROR.
	status = exitCode == kNoKeyring ? B_NO_INIT : exitCode == kRefused ? B_NOT_ALLOWED : B_ERROR;
	// Strips the line end and full stop, so "Access denied.\n" becomes "Access denied".
	while (!said.empty() && (said.back() == '\n' || said.back() == '.'))
		said.pop_back();
	*error = said.empty() ? "the keyring could not be reached" : said;
	return status;
}

status_t KeyringClient::Store(const std::string& server, const std::string& login,
	const std::string& secret, std::string* error)
{
	std::string output;
	status_t status = Call("store", server, login, secret, &output, error);
	// Without the program that reaches it there is no keyring to ask.
	return status == B_ENTRY_NOT_FOUND ? B_NO_INIT : status;
}

status_t KeyringClient::Lookup(const std::string& server, const std::string& login,
	std::string* secret, std::string* error)
{
	secret->clear();
	status_t status = Call("lookup", server, login, "", secret, error);
	// Output may have arrived before the run failed, so it is overwritten before the string is
	// emptied.
	if (status != B_OK) {
		std::fill(secret->begin(), secret->end(), '\0');
		secret->clear();
	}
	return status;
}

status_t KeyringClient::Clear(const std::string& server, const std::string& login,
	std::string* error)
{
	std::string output;
	return Call("clear", server, login, "", &output, error);
}
