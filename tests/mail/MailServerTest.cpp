// Mail through a real Postfix on 127.0.0.1: as the system's sendmail and as a submission
// server with STARTTLS, TLS and logins through Dovecot, its certificate from a test CA.

#include "MailTestEnv.h"
#include "PostfixServer.h"
#include "Skip.h"
#include "SpawnedProcess.h"
#include "WaitUntil.h"

#include <MailHost.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <MailServerState.h>
#include <MailSettings.h>
#include <OutboxEntry.h>
#include <ProbeClient.h>
#include <SendmailTransport.h>
#include <ServerCheck.h>
#include <SmtpProbe.h>
#include <SmtpTransport.h>

#include <cstdlib>
#include <unistd.h>

namespace {

const char* kLogin = "jane@example.test";
// The blanks are part of the password: they have to survive Save, Load and the login. A case of
// ProbeTellsWhatWorked gives it without them and expects a refusal.
const char* kPassword = "  blanks at both ends  ";

// Ends in an open stream expression, which the semicolon at the place of use closes, so a test can
// be written as if this were a statement.
#define SKIP_WITHOUT(server) \
	if (!(server).Running()) \
		TESSOLT_SKIP() << (server).SkipReason()

PostfixServer::Options Submission(long long sizeLimit = 10240000)
{
	PostfixServer::Options options;
	options.sizeLimit = sizeLimit;
	options.users = {{kLogin, kPassword}};
	// The tests search Log() for what the client said, such as EHLO, MAIL FROM or DATA, so the
	// session has to be logged.
	options.logSession = true;
	return options;
}

// Settings for the submission port, STARTTLS with the test CA trusted, as Save writes them
// (into the test's home, which must exist).
std::string SubmissionSettings(const PostfixServer& server, const std::string& password = kPassword)
{
	MailSettings settings;
	std::string error;
	settings.Set("address", kLogin, &error);
	settings.Set("server", "127.0.0.1", &error);
	settings.Set("port", std::to_string(server.SubmissionPort()), &error);
	settings.Set("cafile", server.CaFile(), &error);
	settings.Set("login", kLogin, &error);
	settings.Set("password", password, &error);
	EXPECT_EQ(settings.Save(&error), B_OK) << error;
	// Tests append lines to this text to change a key, for instance a second "port = ", and so
	// rely on the last line for a key being the one that counts. As Save has also written the
	// file, a test that changes the text must write it back with WriteSettings before it loads the
	// settings.
	return MailTestEnv::ReadFile(MailSettings::DefaultPath());
}

// Uses EXPECT, as ASSERT cannot stand in a function that returns a value; after a failure the test
// goes on with whatever Load left in the settings.
MailSettings Loaded(std::string* error)
{
	MailSettings settings;
	EXPECT_EQ(settings.Load(error), B_OK) << *error;
	return settings;
}

// A mail file in the outbox's form and its delivery record.
OutboxEntry MailFile(const MailTestEnv& env, const std::string& name, size_t bodySize,
	std::string* path)
{
	// Breaks the body into lines of 76 characters, since SMTP limits the length of a line. The
	// newlines replace characters at 76, 153, 230 and so on, so the size stays bodySize: 100 gives
	// 76 letters, a newline and 23 letters.
	std::string body(bodySize, 'x');
	for (size_t i = 76; i < body.size(); i += 77)
		body[i] = '\n';
	*path = env.MakeFile(name, "From: " + std::string(kLogin) + "\nTo: box@example.test\n"
		"Subject: " + name + "\n\n" + body + "\n");
	OutboxEntry entry;
	entry.fId = name;
	entry.fSender = kLogin;
	entry.fRecipients = {"box@example.test"};
	return entry;
}

TEST(MailServerTest, SenderComesFromTheMachinesMailNameThroughSendmail)
{
	PostfixServer server;
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings("sendmail = " + server.SendmailProgram() + "\n");
	std::string login = MailHost::Login();
	struct Case {
		const char* mailname;   // nullptr: no such file
		const char* fullName;   // what the host name lookup answers
		std::string from;       // "" : none of ours; Postfix adds its own
		std::string envelope;   // the Return-Path Postfix records
		std::string idDomain;   // "" : Postfix writes the Message-ID
	} cases[] = {
		{"mail.example.net\n", "box.example.org", login + "@mail.example.net",
			login + "@mail.example.net", "mail.example.net"},
		{nullptr, "box.example.org", login + "@box.example.org", login + "@box.example.org",
			"box.example.org"},
		{nullptr, "box", "", login + "@origin.test", ""},
		{"box\n", "localhost.localdomain", "", login + "@origin.test", ""},
	};
	// The first two cases have a full domain to offer, and the mail name wins over the host name
	// where both exist. The last two have just a bare name or localhost.localdomain, which must
	// not end up in an address, so Postfix completes the sender with its own origin.test.
	for (size_t i = 0; i < std::size(cases); i++) {
		const Case& test = cases[i];
		SCOPED_TRACE(std::string("mailname ") + (test.mailname ? test.mailname : "(none)")
			+ ", host " + test.fullName);
		// The path has a number for each case, so a file made for an earlier case is not found by
		// a later one. Where mailname is nullptr the path is handed over all the same, but no file
		// is there.
		std::string mailname = env.root + "/mailname" + std::to_string(i);
		if (test.mailname != nullptr)
			env.MakeFile("../mailname" + std::to_string(i), test.mailname);
		std::string fullName = test.fullName;
		// The lambda holds its own copy of the name, because it stays installed after this round's
		// variables are gone.
		MailHost::SetSourcesForTest(mailname, [fullName] { return fullName; });

		BMailMessage mail;
		mail.AddHeaderField("To: ", "box@example.test");
		mail.AddHeaderField("Subject: ", ("sender " + std::to_string(i)).c_str());
		ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);
		// The newline makes the match cover the whole subject line, not just its beginning.
		std::string subject = "Subject: sender " + std::to_string(i) + "\n";
		ASSERT_TRUE(server.WaitForMailWith(subject)) << server.Log();
		std::string delivered = server.MailWith(subject);
		// Headers end at the first empty line; cutting there keeps the checks from matching text
		// of the body, and the failure messages short.
		std::string head = delivered.substr(0, delivered.find("\n\n"));
		EXPECT_NE(head.find("Return-Path: <" + test.envelope + ">"), std::string::npos) << head;
		if (!test.from.empty()) {
			EXPECT_NE(head.find("From: " + test.from), std::string::npos) << head;
			EXPECT_NE(head.find("@" + test.idDomain + ">"), std::string::npos) << head;
		} else {
			// Postfix's own From and Message-ID, never one of a bare host name.
			EXPECT_NE(head.find("\nFrom: "), std::string::npos) << head;
			EXPECT_NE(head.find("<" + login + "@origin.test>"), std::string::npos) << head;
			EXPECT_NE(head.find("@mx.postfix.test>"), std::string::npos) << head;
		}
	}
}

TEST(MailServerTest, MailOverTheServersLimitIsRefusedAtSend)
{
	PostfixServer server(Submission(1000000));
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings(SubmissionSettings(server));
	std::string error;
	MailSettings settings = Loaded(&error);
	// Nothing has talked to this server yet, so there must be no limit to start from; otherwise
	// the refusal below would not show that the server was asked.
	off_t limit = -1;
	EXPECT_FALSE(MailServerState::KnownLimit(settings, &limit));

	// 900 kB grows past the 1,000,000 bytes in base64: the server is asked, nothing is queued
	// and no mail goes up.
	BMailMessage large;
	large.AddHeaderField("To: ", "box@example.test");
	large.AddHeaderField("Subject: ", "large");
	large.AddEnclosure(env.MakeFile("large.bin", std::string(900000, 'a')).c_str());
	EXPECT_EQ(large.Send(true), B_FILE_TOO_LARGE);
	// Base64 makes 4 bytes of every 3, so 900,000 bytes become 1,200,000, and line breaks add some
	// more: the 1.2 MB named here is the size as sent, not that of the file.
	std::string text = mail_error_text(large);
	EXPECT_NE(text.find("1.2 MB"), std::string::npos) << text;
	EXPECT_NE(text.find("at most 1.0 MB"), std::string::npos) << text;
	EXPECT_TRUE(env.OutboxFiles().empty());
	EXPECT_TRUE(MailServerState::KnownLimit(settings, &limit));
	EXPECT_EQ(limit, 1000000);
	// The server names its limit in its answer to EHLO, so learning it needs no MAIL FROM. One in
	// the log would mean that a delivery had been started.
	EXPECT_EQ(server.Log().find("MAIL FROM"), std::string::npos) << server.Log();

	// One that fits goes out with its size on MAIL FROM; the limit known, nothing is asked.
	BMailMessage small;
	small.AddHeaderField("To: ", "box@example.test");
	small.AddHeaderField("Subject: ", "small");
	// 700,000 bytes become 933,336 in base64 and at most about 958,000 with line breaks, which
	// leaves room for the headers under 1,000,000.
	small.AddEnclosure(env.MakeFile("small.bin", std::string(700000, 'b')).c_str());
	ASSERT_EQ(small.Send(true), B_OK) << mail_error_text(small);
	// Send returning B_OK does not yet mean that the server has the mail, so the log is read after
	// the wait.
	ASSERT_TRUE(server.WaitForMails(1)) << server.Log();
	std::string log = server.Log();
	EXPECT_NE(log.find("MAIL FROM:<jane@example.test> SIZE="), std::string::npos) << log;
	// The greeting names the sender's domain, not the machine's short name.
	EXPECT_NE(log.find("EHLO example.test"), std::string::npos) << log;
	EXPECT_EQ(server.Mails().size(), 1u);
}

TEST(MailServerTest, ARaisedLimitIsAskedForBeforeARefusal)
{
	PostfixServer server(Submission(1000000));
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings(SubmissionSettings(server));
	std::string error;
	MailSettings settings = Loaded(&error);
	// In base64 this is about 1.5 MB: over the first limit of 1,000,000 and the last of 500,000,
	// but under the 5,000,000 in between. The same file thus has to be refused, taken and refused
	// again.
	std::string file = env.MakeFile("mid.bin", std::string(1100000, 'm'));
	auto send = [&](const char* subject) {
		BMailMessage mail;
		mail.AddHeaderField("To: ", "box@example.test");
		mail.AddHeaderField("Subject: ", subject);
		mail.AddEnclosure(file.c_str());
		// The error text belongs to the mail, which ends with this call, so it is copied out next
		// to the status.
		status_t status = mail.Send(true);
		return std::make_pair(status, std::string(mail_error_text(mail)));
	};
	// Until the reloaded server announces the limit; what that teaches is then forgotten.
	auto announces = [&](off_t wanted) {
		// A reload does not take effect at once, so new sessions are opened until one is told the
		// wanted limit. They skip the login, as the limit is announced without it.
		bool seen = WaitUntil([&] {
			ProbeClient probe(settings);
			probe.SkipLogin();
			probe.Run();
			return probe.SizeLimit() == wanted;
		}, 20000, 200);
		// Puts the stale 1,000,000 back whichever limit was seen, so that the next send starts
		// from a wrong memory and has to ask the server to get it right.
		MailServerState::Remember(settings, 1000000);
		return seen;
	};
	auto first = send("first");
	EXPECT_EQ(first.first, B_FILE_TOO_LARGE);
	EXPECT_NE(first.second.find("at most 1.0 MB"), std::string::npos) << first.second;
	off_t limit = 0;
	ASSERT_TRUE(MailServerState::KnownLimit(settings, &limit));
	EXPECT_EQ(limit, 1000000);

	// The server takes 5 MB now: the remembered 1 MB does not refuse it, the new one is learnt.
	ASSERT_TRUE(server.SetSizeLimit(5000000));
	ASSERT_TRUE(announces(5000000));
	// If the remembered limit were trusted, this would fail: 1.5 MB is over the 1,000,000 just put
	// back.
	auto second = send("second");
	ASSERT_EQ(second.first, B_OK) << second.second;
	ASSERT_TRUE(server.WaitForMailWith("Subject: second")) << server.Log();
	ASSERT_TRUE(MailServerState::KnownLimit(settings, &limit));
	EXPECT_EQ(limit, 5000000);

	// Lowered again, the mail is refused with the limit the server names now.
	ASSERT_TRUE(server.SetSizeLimit(500000));
	ASSERT_TRUE(announces(500000));
	// The remembered limit is 1,000,000 here, so "at most 0.5 MB" can come only from asking the
	// server again.
	auto third = send("third");
	EXPECT_EQ(third.first, B_FILE_TOO_LARGE);
	EXPECT_NE(third.second.find("at most 0.5 MB"), std::string::npos) << third.second;
	// Just the second mail arrived; the first and the third were refused by Send.
	EXPECT_EQ(server.Mails().size(), 1u);
}

TEST(MailServerTest, SizeRefusalsFailForGood)
{
	PostfixServer server(Submission(100000));
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings(SubmissionSettings(server));
	std::string error;
	MailSettings settings = Loaded(&error);
	std::string path;
	// The 200,000 bytes are twice the server's limit. Handing the file straight to the transports
	// passes by the check that Send makes, so the refusal comes from the server.
	OutboxEntry entry = MailFile(env, "big", 200000, &path);

	// The server refuses at MAIL FROM, from SIZE=, before the mail goes up; its limit is
	// remembered from the try.
	off_t limit = 0;
	EXPECT_FALSE(MailServerState::KnownLimit(settings, &limit));
	SmtpTransport smtp(settings);
	bool permanent = false;
	EXPECT_EQ(smtp.Deliver(entry, path, &error, &permanent), B_ERROR);
	EXPECT_TRUE(permanent);
	EXPECT_NE(error.find("too large"), std::string::npos) << error;
	EXPECT_NE(error.find("552"), std::string::npos) << error;
	// SIZE= on MAIL FROM lets the server refuse before any content is sent. DATA in the log would
	// mean that the mail had been transferred for nothing.
	EXPECT_EQ(server.Log().find("DATA"), std::string::npos) << "the mail went up";
	EXPECT_TRUE(MailServerState::KnownLimit(settings, &limit));
	EXPECT_EQ(limit, 100000);

	// Postfix's sendmail says "message file too big" with exit status 75.
	SendmailTransport sendmail(server.SendmailProgram());
	// Both still hold what the SMTP try left, so without a reset the checks below could pass on
	// old values.
	permanent = false;
	error.clear();
	EXPECT_EQ(sendmail.Deliver(entry, path, &error, &permanent), B_ERROR);
	// Exit status 75 usually means a passing failure that is worth another try. A mail that is too
	// big stays too big, so here the message has to outweigh the status.
	EXPECT_TRUE(permanent) << error;
	EXPECT_NE(error.find("too large"), std::string::npos) << error;
	EXPECT_TRUE(server.Mails().empty());
}

TEST(MailServerTest, ProbeTellsWhatWorked)
{
	PostfixServer server(Submission(5000000));
	SKIP_WITHOUT(server);
	MailTestEnv env;
	struct Case {
		const char* name;
		std::string settings;
		status_t status;
		bool encrypted;
		bool loggedIn;
		const char* words; // in the error text, or in the report when it worked
	} cases[] = {
		{"STARTTLS and the login with blanks", SubmissionSettings(server), B_OK, true, true,
			"The login \"jane@example.test\" was accepted."},
		{"implicit TLS", SubmissionSettings(server) + "security = tls\nport = "
			+ std::to_string(server.TlsPort()) + "\n", B_OK, true, true, "encrypted (TLS)"},
		{"an untrusted authority", SubmissionSettings(server) + "cafile = " + server.OtherCaFile()
			+ "\n", B_ERROR, false, false, "name that authority's PEM file under CA file"},
		{"STARTTLS asked of a server without it", "address = jane@example.test\n"
			"server = 127.0.0.1\nport = " + std::to_string(server.SmtpPort()) + "\n",
			B_ERROR, false, false, "offers no encryption (STARTTLS)"},
		{"TLS asked of a server without it", "address = jane@example.test\nserver = 127.0.0.1\n"
			"security = tls\nport = " + std::to_string(server.SmtpPort()) + "\n",
			B_ERROR, false, false, "choose STARTTLS under Security"},
		{"no server on the port", "address = jane@example.test\nserver = 127.0.0.1\nport = "
			+ std::to_string(MailTestEnv::FreePort()) + "\n", B_ERROR, false, false,
			"cannot be reached"},
		// Last: Dovecot slows every login from an address after a refused one.
		{"a wrong password", SubmissionSettings(server, "wrong"), B_NOT_ALLOWED, true, false,
			"refused the login \"jane@example.test\": 535"},
		{"the password without its blanks", SubmissionSettings(server, "blanks at both ends"),
			B_NOT_ALLOWED, true, false, "Check the login and the password."},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		// Building the table has called SubmissionSettings several times, each saving over the
		// last, so the file now holds the settings of whichever call came last. Each case has to
		// write its own text before loading.
		env.WriteSettings(test.settings);
		std::string error;
		MailSettings settings = Loaded(&error);
		SmtpProbe probe(settings);
		probe.SetTimeout(10);
		EXPECT_EQ(probe.Run(), test.status) << probe.ErrorText();
		// How far the session came is checked apart from its result: a wrong password gives
		// B_NOT_ALLOWED with encryption already up, while an untrusted certificate stops the
		// session before there is any.
		EXPECT_EQ(probe.Encrypted(), test.encrypted);
		EXPECT_EQ(probe.LoggedIn(), test.loggedIn);
		std::string report;
		for (const std::string& line : probe.Report())
			report += line + "\n";
		// A failed probe explains itself in ErrorText, a successful one in its report, so the
		// expected words are looked for in a different place for each.
		std::string text = test.status == B_OK ? report : probe.ErrorText();
		EXPECT_NE(text.find(test.words), std::string::npos) << text;
		// Holds for failed probes too: the report may name the login but must not show the
		// password.
		EXPECT_EQ(report.find(kPassword), std::string::npos) << report;
		// The limit and the login methods are checked just for sessions that ran to their end;
		// some of the others stop before the server can announce them.
		if (test.status == B_OK) {
			EXPECT_TRUE(probe.AnnouncesSize());
			EXPECT_EQ(probe.SizeLimit(), 5000000);
			EXPECT_NE(report.find("up to 5.0 MB"), std::string::npos) << report;
			EXPECT_NE(report.find("PLAIN"), std::string::npos) << report;
		}
	}
}

// What "openssl x509 -fingerprint -sha256" says of a certificate file.
std::string FingerprintOf(const std::string& file)
{
	SpawnedProcess openssl({"openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", file});
	openssl.CloseInput();
	openssl.Wait(30000);
	std::string output = openssl.Output();
	// openssl prints a label, an equals sign and the fingerprint. SHA-256 has 32 bytes, written as
	// 64 hex digits with 31 colons between them, which makes the 95 characters taken here and
	// leaves off the newline. With no equals sign the result is empty, which the caller's check of
	// the size catches.
	size_t equals = output.find('=');
	return equals == std::string::npos ? "" : output.substr(equals + 1, 95);
}

TEST(MailServerTest, AnUntrustedCertificateIsShownAndTrustedOnlyByItsFingerprint)
{
	PostfixServer::Options options = Submission();
	options.selfSigned = true;
	PostfixServer server(options);
	SKIP_WITHOUT(server);
	MailTestEnv env;
	// The added port line overrides the submission port, so the test CA stays configured while the
	// server shows a certificate which that CA did not sign.
	std::string selfSigned = SubmissionSettings(server) + "port = "
		+ std::to_string(server.SelfSignedPort()) + "\n";
	env.WriteSettings(selfSigned);
	std::string error;
	// Taken with openssl, so that the probe's own fingerprint is compared with one worked out
	// independently.
	std::string fingerprint = FingerprintOf(server.SelfSignedFile());
	ASSERT_EQ(fingerprint.size(), 95u) << fingerprint;

	// Refused, and shown as the user is to judge it; what to do is said for the window.
	SmtpProbe untrusted(Loaded(&error));
	EXPECT_EQ(untrusted.Run(), B_ERROR);
	EXPECT_TRUE(untrusted.CertificateUntrusted());
	EXPECT_FALSE(untrusted.CertificateChanged());
	EXPECT_FALSE(untrusted.LoggedIn());
	const ProbeResult::Certificate& shown = untrusted.RefusedCertificate();
	EXPECT_EQ(shown.fingerprint, fingerprint);
	EXPECT_EQ(shown.names, "localhost, 127.0.0.1");
	EXPECT_NE(shown.issuer.find("localhost"), std::string::npos) << shown.issuer;
	EXPECT_FALSE(shown.validUntil.empty());
	EXPECT_FALSE(shown.expired);
	std::string text = untrusted.ErrorText();
	EXPECT_NE(text.find("under CA file"), std::string::npos) << text;
	EXPECT_NE(text.find("press Trust certificate after Test"), std::string::npos) << text;
	// Command hints are off here, so the text must send the user to the button and not to the
	// command line tool.
	EXPECT_EQ(text.find("tessolt-mail-settings"), std::string::npos) << text;

	// Trusted by its fingerprint for this server and port, it carries the login and a mail.
	std::string trust = "trusted-certificate = \"" + MailSettings::TrustValue("127.0.0.1",
		std::to_string(server.SelfSignedPort()), fingerprint) + "\"\n";
	// The value joins address, port and fingerprint with a blank before the fingerprint, and is
	// therefore quoted in the file.
	env.WriteSettings(selfSigned + trust);
	MailSettings trusting = Loaded(&error);
	SmtpProbe trusted(trusting);
	EXPECT_EQ(trusted.Run(), B_OK) << trusted.ErrorText();
	EXPECT_TRUE(trusted.LoggedIn());
	std::string path;
	OutboxEntry entry = MailFile(env, "pinned", 100, &path);
	SmtpTransport smtp(trusting);
	bool permanent = false;
	EXPECT_EQ(smtp.Deliver(entry, path, &error, &permanent), B_OK) << error;
	ASSERT_TRUE(server.WaitForMails(1)) << server.Log();

	// The same trust for the port whose certificate the test CA signed: another certificate
	// than the one trusted is refused, though an authority trusted here vouches for it.
	std::string other = SubmissionSettings(server) + "trusted-certificate = \""
		+ MailSettings::TrustValue("127.0.0.1", std::to_string(server.SubmissionPort()),
		fingerprint) + "\"\n";
	env.WriteSettings(other);
	MailSettings changed = Loaded(&error);
	SmtpProbe refused(changed);
	EXPECT_EQ(refused.Run(), B_ERROR);
	EXPECT_TRUE(refused.CertificateChanged());
	EXPECT_FALSE(refused.LoggedIn());
	// What is shown must be the certificate the server gave this time, not the one remembered as
	// trusted.
	EXPECT_NE(refused.RefusedCertificate().fingerprint, fingerprint);
	EXPECT_NE(refused.ErrorText().find("another certificate than the one trusted"),
		std::string::npos) << refused.ErrorText();
	SmtpTransport refusing(changed);
	error.clear();
	EXPECT_EQ(refusing.Deliver(entry, path, &error, &permanent), B_ERROR);
	EXPECT_TRUE(permanent);
	// The error names the trusted fingerprint, so the user can compare it with the new one. It was
	// cleared before the call, so the text is from this delivery.
	EXPECT_NE(error.find(fingerprint), std::string::npos) << error;
	EXPECT_EQ(server.Mails().size(), 1u);

	// In the settings tool's terminal, the same refusal gives the command that trusts it.
	MailSettings::SetCommandHints(true);
	env.WriteSettings(selfSigned);
	SmtpProbe terminal(Loaded(&error));
	terminal.Run();
	// The switch is static, so it is turned off again before later tests can be affected. The
	// error text is read after that and must still hold the command, so it has to be settled
	// during Run.
	MailSettings::SetCommandHints(false);
	EXPECT_NE(terminal.ErrorText().find("tessolt-mail-settings set trusted-certificate \"127.0.0.1:"
		+ std::to_string(server.SelfSignedPort()) + " " + fingerprint + "\""), std::string::npos)
		<< terminal.ErrorText();
}

// The probe gives the sender a mail would (MAIL FROM, the sender as its recipient, RSET):
// Postfix refuses a sender only at the recipient, and nothing is sent.
TEST(MailServerTest, TheProbeTriesTheSenderAndSaysWhatToSet)
{
	PostfixServer server(Submission());
	SKIP_WITHOUT(server);
	MailTestEnv env;
	std::string withoutAddress = SubmissionSettings(server);
	size_t line = withoutAddress.find("address = ");
	// Takes out the whole line with its newline: the count runs from the start of "address = " to
	// one past the line's end. Without an address, the login has to serve as the sender.
	withoutAddress.erase(line, withoutAddress.find('\n', line) + 1 - line);
	struct Case {
		const char* name;
		std::string settings;
		status_t status;
		const char* sender;
		std::vector<std::string> words;
	} cases[] = {
		{"the address", SubmissionSettings(server), B_OK, kLogin,
			{"It takes mail from <jane@example.test>."}},
		{"the login, no address set", withoutAddress, B_OK, kLogin,
			{"It takes mail from <jane@example.test>."}},
		{"an address the server refuses", SubmissionSettings(server)
			+ "address = jane@shorthost\n", B_NOT_ALLOWED, "jane@shorthost",
			{"The mail server 127.0.0.1 refused the sender <jane@shorthost>: 504",
				"Give the address this server takes mail from for the login jane@example.test: "
				"in the mail settings, type your address under Address."}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		env.WriteSettings(c.settings);
		std::string error;
		MailSettings settings = Loaded(&error);
		SmtpProbe probe(settings);
		probe.SetTimeout(10);
		EXPECT_EQ(probe.Run(), c.status) << probe.ErrorText();
		// Expected for the refused sender too: the login comes first and succeeds, so
		// B_NOT_ALLOWED here is about the address and not about the password.
		EXPECT_TRUE(probe.LoggedIn());
		EXPECT_TRUE(probe.SenderTried());
		EXPECT_EQ(probe.SenderTaken(), c.status == B_OK);
		EXPECT_EQ(probe.Sender(), c.sender);
		std::string report;
		for (const std::string& line : probe.Report())
			report += line + "\n";
		for (const std::string& words : c.words)
			EXPECT_NE(report.find(words), std::string::npos) << report;
	}
	std::string log = server.Log();
	EXPECT_NE(log.find("RCPT TO:<jane@example.test>"), std::string::npos) << log;
	EXPECT_NE(log.find("RSET"), std::string::npos) << log;
	// The log covers the sessions of all three cases, so this shows that none of them went on to
	// send content.
	EXPECT_EQ(log.find("DATA"), std::string::npos) << log;
	EXPECT_TRUE(server.Mails().empty());
}

// How often text is in the log.
int CountOf(const std::string& log, const std::string& text)
{
	// The search goes on one character after each match, so overlapping matches count as well:
	// "aa" is found twice in "aaa".
	int count = 0;
	for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
		count++;
	return count;
}

// A Send whose sender the server refuses: one try, one session giving the sender, and the
// record says so with what to set.
TEST(MailServerTest, ARefusedSenderIsOneTryOfOneSession)
{
	PostfixServer server(Submission());
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings(SubmissionSettings(server) + "address = jane@shorthost\n");
	BMailMessage mail;
	mail.AddHeaderField("To: ", "box@example.test");
	mail.AddHeaderField("Subject: ", "refused sender");
	// Large enough that the server refuses the sender while the mail is still being written.
	mail.AddEnclosure(env.MakeFile("large.bin", std::string(6000000, 'a')).c_str());
	// B_OK means that the mail was queued; the refusal shows up later in the list. In base64 the
	// 6,000,000 bytes grow to about 8.2 MB, which is still under the default limit of 10,240,000,
	// so the size is not what gets refused.
	ASSERT_EQ(mail.Send(true), B_OK) << mail_error_text(mail);
	RunResult list;
	ASSERT_TRUE(MailTestEnv::WaitFor([&] {
		list = env.Maild("list");
		return list.output.find("refused the sender") != std::string::npos;
	})) << list.output;
	// A refused sender is refused again on every try, so the mail must not be tried a second time.
	EXPECT_NE(list.output.find("1 try"), std::string::npos) << list.output;
	EXPECT_NE(list.output.find("under Address"), std::string::npos) << list.output;
	std::string log = server.Log();
	// Exactly one: a second would mean a retry, or a separate session that tried the sender out
	// first.
	EXPECT_EQ(CountOf(log, "MAIL FROM:<jane@shorthost>"), 1) << log;
	EXPECT_TRUE(server.Mails().empty());
}

TEST(MailServerTest, TheSettingsCheckTrustsTheAuthorityAndLearnsTheLimit)
{
	PostfixServer server(Submission(5000000));
	SKIP_WITHOUT(server);
	MailTestEnv env;
	env.WriteSettings(SubmissionSettings(server));
	std::string error;
	MailSettings settings = Loaded(&error);
	ServerCheck check(settings);
	std::string findings;
	status_t status = check.Run();
	// The findings are gathered just to explain a failure; the test itself rests on the status and
	// on the limit learnt.
	for (const ServerCheck::Finding& finding : check.Findings())
		findings += finding.text + "\n";
	EXPECT_EQ(status, B_OK) << findings;
	off_t limit = 0;
	EXPECT_TRUE(MailServerState::KnownLimit(settings, &limit));
	EXPECT_EQ(limit, 5000000);
}

TEST(MailServerTest, EnvironmentNamesTrustedAuthorities)
{
	PostfixServer server(Submission());
	SKIP_WITHOUT(server);
	MailTestEnv env;
	std::string settings = SubmissionSettings(server);
	// Joins the text before the cafile line to the text after its newline. With the setting gone,
	// trust in the test CA can come only from the environment.
	settings = settings.substr(0, settings.find("cafile")) + settings.substr(
		settings.find('\n', settings.find("cafile")) + 1);
	env.WriteSettings(settings);
	std::string error;
	MailSettings loaded = Loaded(&error);
	for (const char* variable : {"SSL_CERT_FILE", "CURL_CA_BUNDLE"}) {
		SCOPED_TRACE(variable);
		const char* old = getenv(variable);
		// Copied at once, because setenv may invalidate the pointer that getenv returned.
		std::string saved = old != nullptr ? old : "";
		SmtpProbe untrusted(loaded);
		EXPECT_EQ(untrusted.Run(), B_ERROR);
		EXPECT_NE(untrusted.ErrorText().find("not trusted"), std::string::npos)
			<< untrusted.ErrorText();
		// The settings were loaded before this and are not loaded again, so the variable has to be
		// looked up by the probe and not by Load.
		setenv(variable, server.CaFile().c_str(), 1);
		SmtpProbe trusted(loaded);
		EXPECT_EQ(trusted.Run(), B_OK) << trusted.ErrorText();
		// Restoring matters within the loop as well: with the first variable still set, the
		// untrusted probe of the second round would succeed. A variable that was not set is
		// removed, since set but empty is not the same.
		if (old != nullptr)
			setenv(variable, saved.c_str(), 1);
		else
			unsetenv(variable);
	}
}

TEST(MailServerTest, DeliveryNamesWhatWasRefused)
{
	PostfixServer server(Submission());
	SKIP_WITHOUT(server);
	MailTestEnv env;
	std::string path;
	OutboxEntry entry = MailFile(env, "refused", 100, &path);
	struct Case {
		const char* name;
		std::string settings;
		std::vector<std::string> recipients;
		const char* words;
	} cases[] = {
		{"the sender", SubmissionSettings(server) + "address = jane@shorthost\n",
			{"box@example.test"}, "refused the sender <jane@shorthost>: 504"},
		{"a recipient", SubmissionSettings(server), {"box@example.test", "bad@shorthost"},
			"refused the recipient <bad@shorthost>"},
		{"without the login the server offers only after STARTTLS", SubmissionSettings(server)
			+ "security = none\n",
			{"box@example.test"}, "so the login \"jane@example.test\" was not given; it may "
			"offer one only on an encrypted connection"},
		{"the login", SubmissionSettings(server, "wrong"), {"box@example.test"},
			"refused the login \"jane@example.test\""},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		env.WriteSettings(test.settings);
		std::string error;
		MailSettings settings = Loaded(&error);
		// The sender has to follow the settings of each case, for instance jane@shorthost in the
		// first; the one that MailFile filled in would hide that refusal.
		entry.fSender = settings.SenderAddress();
		entry.fRecipients = test.recipients;
		SmtpTransport transport(settings);
		bool permanent = false;
		EXPECT_EQ(transport.Deliver(entry, path, &error, &permanent), B_ERROR);
		EXPECT_TRUE(permanent);
		EXPECT_NE(error.find(test.words), std::string::npos) << error;
	}
	// Covers the case with two recipients too: when one is refused, the good one does not get the
	// mail either.
	EXPECT_TRUE(server.Mails().empty());
}

// Faults Postfix does not make on purpose, from the fault server of the delivery tests.
TEST(MailServerTest, FaultsOfTheServerReadInPlainWords)
{
	// A lost connection and a 451 are passing troubles, as SMTP codes from 400 to 499 invite
	// another try, while a mail that is too large is refused for good.
	struct Case {
		const char* mode;
		bool permanent;
		const char* words;
	} cases[] = {
		{"drop", false, "was lost before it answered the message"},
		{"size", true, "refused the mail as too large"},
		{"later", false, "refused the message: 451"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.mode);
		MailTestEnv env;
		std::string portFile = env.root + "/port";
		SpawnedProcess server({"/usr/bin/python3", std::string(TESSOLT_SOURCE_DIR)
			+ "/tests/hardening/faulty_smtp.py", "--port-file", portFile, "--maildir",
			env.maildir, "--modes", test.mode});
		// The fault server tells its port through this file, so there is no port to put in the
		// settings until the file exists.
		ASSERT_TRUE(MailTestEnv::WaitFor([&] { return access(portFile.c_str(), F_OK) == 0; }));
		env.UseSmtpServer(atoi(MailTestEnv::ReadFile(portFile).c_str()));
		std::string error;
		MailSettings settings = Loaded(&error);
		std::string path;
		OutboxEntry entry = MailFile(env, "fault", 300000, &path);
		SmtpTransport transport(settings);
		// Starts as the opposite of what is expected, so Deliver has to set the flag itself in
		// both directions; a value it left alone would fail the check.
		bool permanent = !test.permanent;
		EXPECT_EQ(transport.Deliver(entry, path, &error, &permanent), B_ERROR);
		EXPECT_EQ(permanent, test.permanent) << error;
		EXPECT_NE(error.find(test.words), std::string::npos) << error;
		// The user reads this text, so a raw errno must not show through in it.
		EXPECT_EQ(error.find("errno"), std::string::npos) << error;
	}
}

} // namespace
