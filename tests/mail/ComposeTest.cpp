// What Send writes into the outbox, read back with Python's email package.

#include "MailTestEnv.h"

#include <Entry.h>
#include <MailHost.h>
#include <KitExtensions.h>
#include <MailMessage.h>
#include <Node.h>

#include <gmime/gmime.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Each test builds a BMailMessage, calls Send and judges it by what the outbox holds afterwards.
// Successful mails go through SendAndParse, which wants exactly one mail there, so tests that send
// in a loop empty the outbox between rounds. It returns the mail as parsed and leaves the raw text
// in last, for checks on the encoding that parsing hides. Failure tests look for a piece of the
// error text and then call ExpectNothingQueued. Tests that must give up rights or lower a limit
// send from a forked child and read its exit status.
class ComposeTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A sendmail program that is never run: Send only needs a way out to exist.
		env.MakeFile("../bin/sendmail", "#!/bin/sh\nexit 75\n", 0755);
	}

	// Sends without starting the daemon and parses the one mail in the outbox.
	ParsedMail SendAndParse(BMailMessage& mail)
	{
		EXPECT_EQ(mail.Send(false), B_OK) << mail_error_text(mail);
		EXPECT_STREQ(mail_error_text(mail), "");
		std::vector<std::string> mails = env.OutboxMails();
		// The ASSERT macros need a function that returns void, so a wrong count is noted without
		// stopping, and the empty case has to be left by hand before mails[0] is read. The caller
		// then goes on with an empty ParsedMail.
		EXPECT_EQ(mails.size(), 1u);
		if (mails.empty())
			return ParsedMail();
		last = MailTestEnv::ReadFile(mails[0]);
		ParsedMail parsed = env.Parse(mails[0]);
		// The text is cut at 4000 bytes because some tests send mails of several MiB.
		EXPECT_EQ(parsed.defects, 0) << last.substr(0, 4000);
		return parsed;
	}

	void ExpectNothingQueued()
	{
		// OutboxFiles gives bare names, where OutboxMails gives whole paths. The message lists the
		// folder anew, so it tests for empty again before taking the first name.
		EXPECT_TRUE(env.OutboxFiles().empty())
			<< "left in the outbox: " << (env.OutboxFiles().empty() ? "" : env.OutboxFiles()[0]);
	}

	MailTestEnv env;
	std::string last;
};

TEST_F(ComposeTest, HeadersAreComplete)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org", false);
	mail.AddHeaderField("Subject: ", "Grüße aus Köln – 日本語", false);
	ParsedMail parsed = SendAndParse(mail);

	EXPECT_EQ(parsed.Header("To"), "friend@example.org");
	EXPECT_EQ(parsed.Header("Subject"), "Grüße aus Köln – 日本語");
	EXPECT_EQ(parsed.Header("MIME-Version"), "1.0");
	EXPECT_FALSE(parsed.Header("Date").empty());
	EXPECT_NE(parsed.Header("Message-ID").find('@'), std::string::npos);
	EXPECT_NE(parsed.Header("From").find('@'), std::string::npos);
	EXPECT_EQ(parsed.CountHeader("Subject"), 1);
	// The subject travels as encoded words, never as raw 8-bit bytes.
	std::string head = last.substr(0, last.find("\n\n"));
	EXPECT_NE(head.find("Subject: =?UTF-8?"), std::string::npos) << head;
	// The bytes are taken as unsigned: where char is signed, a byte such as 0xC3 would be negative
	// and pass as less than 0x80.
	for (unsigned char c : head)
		EXPECT_LT(c, 0x80) << head;
	// The outbox file uses LF only.
	EXPECT_EQ(last.find('\r'), std::string::npos);
}

// Each text is tried twice, as the subject and as the sender's name in the settings, since the two
// take different ways into the head: a subject is free text, a name is part of an address.
TEST_F(ComposeTest, SubjectsAndNamesAreEncodedWordsOfAtMost75Characters)
{
	const char* subjects[] = {
		"日本語の件名はとても長くなることがありますので分けて送ります。テスト", // 33 characters
		"Grüße aus Köln – ein etwas längerer Betreff, der über eine Zeile hinausgeht, bitte",
		"😀😃😄😁😆😅😂🤣😊😇🙂🙃😉😌😍🥰😘😗😙😚",
		" blanks at both ends ",
		"=?UTF-8?B?bm90IGFuIGVuY29kZWQgd29yZA==?=",
	};
	for (const char* subject : subjects) {
		for (const char* field : {"Subject", "From"}) {
			SCOPED_TRACE(std::string(field) + ": " + subject);
			for (const std::string& name : env.OutboxFiles())
				unlink((env.outbox + "/" + name).c_str());
			// The sender's name as the settings file holds it.
			std::string name = subject;
			// Two of the five names get quotes here: the one with blanks at its ends and the one
			// that looks like an encoded word already.
			if (name.front() == ' ' || name.front() == '=')
				name = "\"" + name + "\"";
			env.WriteSettings("address = me@example.org\nname = " + name + "\n");
			BMailMessage mail;
			mail.AddHeaderField("To: ", "friend@example.org");
			mail.AddHeaderField("Subject: ", subject);
			ParsedMail parsed = SendAndParse(mail);
			std::string head = last.substr(0, last.find("\n\n"));
			// The search includes the line break before the field, so that the name cannot match
			// in the middle of a line. start is that line break, and the field itself begins at
			// start + 1.
			size_t start = head.find("\n" + std::string(field) + ":");
			ASSERT_NE(start, std::string::npos) << head;
			size_t end = start + 1;
			// A header goes on as long as the next line starts with a blank or a tab. The loop
			// stops at the line break that really ends the field, or at npos when the field is the
			// last in the head; substr then takes all that is left.
			while ((end = head.find('\n', end + 1)) != std::string::npos && isblank(head[end + 1])) {
			}
			std::string text = head.substr(start + 1, end - start - 1);
			if (std::string(field) == "Subject") {
				EXPECT_EQ(parsed.Header("Subject"), subject);
			} else {
				// Python joins the words of a name with blanks; GMime reads them as RFC 2047 says.
				InternetAddressList* from = internet_address_list_parse(NULL,
					text.substr(text.find(':') + 1).c_str());
				ASSERT_NE(from, nullptr) << text;
				ASSERT_EQ(internet_address_list_length(from), 1) << text;
				const char* read = internet_address_get_name(
					internet_address_list_get_address(from, 0));
				std::string name = subject;
				// As a name the text loses the blanks at its ends, so \" blanks at both ends \" is
				// expected back as \"blanks at both ends\". The subject above must keep them.
				name = name.substr(name.find_first_not_of(' '));
				name = name.substr(0, name.find_last_not_of(' ') + 1);
				EXPECT_EQ(std::string(read != NULL ? read : ""), name);
				g_object_unref(from);
			}
			// Every encoded word within the limit, every line within 78.
			for (size_t at = text.find("=?"); at != std::string::npos; at = text.find("=?", at + 2)) {
				// The end is sought after the charset and the encoding, because encoded text may
				// itself begin with an equals sign. In =?UTF-8?q?=C3=BC?= a plain search would
				// stop at index 9, before =C3; skipping two question marks first finds index 16,
				// which makes the word 16 + 2 - 0 = 18 characters long.
				size_t close = text.find("?=", text.find('?', text.find('?', at + 2) + 1) + 1);
				ASSERT_NE(close, std::string::npos) << text;
				EXPECT_LE(close + 2 - at, 75u) << text;
				at = close;
			}
			for (size_t line = 0; line < text.size();) {
				size_t next = text.find('\n', line);
				// The line break itself is not counted in the 78.
				EXPECT_LE((next == std::string::npos ? text.size() : next) - line, 78u) << text;
				line = next == std::string::npos ? text.size() : next + 1;
			}
		}
	}
}

TEST_F(ComposeTest, SenderComesFromSettingsOrLogin)
{
	// Without an address: the login at the mail name, else at the fully qualified host name;
	// else no From and no Message-ID of ours (sendmail's mail system writes them).
	std::string login = MailHost::Login();
	// The rows go down the order of choice. A mail name wins and loses the blanks around it.
	// Without one the host's full name serves, less its closing dot. A name without a domain, such
	// as box, counts for nothing in either place, and neither does localhost.localdomain, so the
	// last row ends with no domain though both sources gave an answer.
	struct Case {
		const char* mailname; // nullptr: no /etc/mailname
		const char* fullName;
		const char* domain;   // of From and Message-ID; "" for none
	} cases[] = {
		{"mail.example.net\n", "box.example.org", "mail.example.net"},
		{" mail.example.net \n", "box", "mail.example.net"},
		{nullptr, "box.example.org.", "box.example.org"},
		{nullptr, "box", ""},
		{"box\n", "localhost.localdomain", ""},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(std::string(test.mailname != nullptr ? test.mailname : "-") + " " + test.fullName);
		std::string mailname = env.root + "/mailname-case";
		unlink(mailname.c_str());
		if (test.mailname != nullptr)
			env.MakeFile("../mailname-case", test.mailname);
		std::string fullName = test.fullName;
		// The name is captured by copy, so the function handed over does not depend on a string
		// that ends with this round of the loop.
		MailHost::SetSourcesForTest(mailname, [fullName] { return fullName; });
		for (const std::string& name : env.OutboxFiles())
			unlink((env.outbox + "/" + name).c_str());
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "a");
		ParsedMail parsed = SendAndParse(mail);
		std::string domain = test.domain;
		if (domain.empty()) {
			EXPECT_EQ(parsed.CountHeader("From"), 0) << parsed.Header("From");
			EXPECT_EQ(parsed.CountHeader("Message-ID"), 0) << parsed.Header("Message-ID");
		} else {
			EXPECT_EQ(parsed.Header("From"), login + "@" + domain);
			// The closing bracket is part of the search, so the domain has to be the end of the
			// Message-ID and not just the start of a longer name.
			EXPECT_NE(parsed.Header("Message-ID").find("@" + domain + ">"), std::string::npos)
				<< parsed.Header("Message-ID");
		}
	}
	for (const std::string& name : env.OutboxFiles())
		unlink((env.outbox + "/" + name).c_str());

	// The last case above left no domain to be found, so this sender can come from the settings
	// alone.
	env.WriteSettings("name = Jörg Müller\naddress = joerg@example.org\n");
	BMailMessage second;
	second.AddHeaderField("To: ", "friend@example.org");
	second.AddHeaderField("Subject: ", "b");
	ParsedMail parsed = SendAndParse(second);
	EXPECT_EQ(parsed.Header("From"), "Jörg Müller <joerg@example.org>");
	EXPECT_NE(last.find("From: =?UTF-8?"), std::string::npos) << last.substr(0, 500);
}

TEST_F(ComposeTest, RecipientListsGiveCorrectHeaders)
{
	// The comma inside the quoted name must not split the address in two, and an address in bare
	// angle brackets reads back without them.
	struct Case {
		const char* to;
		const char* header; // what a mail program reads
	} cases[] = {
		{"a@example.org", "a@example.org"},
		{"a@example.org, b@example.org", "a@example.org, b@example.org"},
		{"\"Doe, John\" <john@example.org>", "\"Doe, John\" <john@example.org>"},
		{"Jörg <j@example.de>, x@example.org", "Jörg <j@example.de>, x@example.org"},
		{"<only@example.org>", "only@example.org"},
	};
	for (const Case& test : cases) {
		for (const std::string& name : env.OutboxFiles())
			unlink((env.outbox + "/" + name).c_str());
		BMailMessage mail;
		mail.AddHeaderField("To: ", test.to);
		mail.AddHeaderField("Subject: ", "s");
		ParsedMail parsed = SendAndParse(mail);
		EXPECT_EQ(parsed.Header("To"), test.header) << test.to;
	}
}

TEST_F(ComposeTest, RefusalsLeaveNothingBehind)
{
	// A line break within a value would start a header line of its own, as the Bcc rows show, so
	// CR and LF are refused alone as well as together, and at the end of a value too. In lists,
	// one bad entry refuses the whole mail even when the others are good.
	struct Case {
		const char* field;
		const char* text;
		const char* reason; // part of ErrorText
	} cases[] = {
		{"To: ", "a@example.org\r\nBcc: victim@example.org", "line break"},
		{"To: ", "a@example.org\n", "line break"},
		{"Subject: ", "hello\nBcc: victim@example.org", "line break"},
		{"Subject: ", "hello\rthere", "line break"},
		{"To: ", "a@example.org, bad<<", "not a list of e-mail addresses"},
		{"To: ", "a@example.org, foo bar", "\"foo bar\" is not an e-mail address"},
		{"To: ", "a@b.org; foo bar", "\"foo bar\" is not an e-mail address"},
		{"To: ", "foo bar", "not an e-mail address"},
		{"To: ", "\"unclosed <a@example.org>", "is not closed"},
		{"To: ", "a@example.org <b@example.org>", "not an e-mail address"},
		{"To: ", "", "no recipient"},
		{"To: ", " , ", "no recipient"},
		{"Subject: ", "\xff\xfe", "not UTF-8"},
	};
	for (const Case& test : cases) {
		BMailMessage mail;
		// The good recipient is added only when another field is on trial. Beside a bad or empty
		// To it would hide the \"no recipient\" cases.
		if (strcmp(test.field, "To: ") != 0)
			mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField(test.field, test.text);
		if (strcmp(test.field, "Subject: ") != 0)
			mail.AddHeaderField("Subject: ", "s");
		// What AddHeaderField returned is not looked at: a bad value may be refused there or
		// later, but Send has to fail and give the reason.
		EXPECT_NE(mail.Send(true), B_OK) << test.text;
		EXPECT_NE(std::string(mail_error_text(mail)).find(test.reason), std::string::npos)
			<< test.text << ": " << mail_error_text(mail);
		ExpectNothingQueued();
	}
}

TEST_F(ComposeTest, AttachmentNamesArriveIntact)
{
	std::vector<std::string> names = {
		"plain.txt",
		"with blank.txt",
		"quote\"d 'single'.txt",
		"dollar$HOME.txt",
		"semi;colon.txt",
		"star*.txt",
		"-leading dash",
		" blank at the start.txt",
		"blank at the end.txt ",
		"back\\slash \"quoted\".txt",
		"line\nbreak.txt",
		"ünïcödé 日本語.pdf",
		"=?utf-8?q?looks_encoded?=.txt",
		std::string(150, 'a') + " long ascii name with blanks.tar.gz",
		"Überlänge " + std::string(60, 'x') + " äöü ñ 日本語 " + std::string(40, 'y') + ".zip",
	};
	mkdir(env.Path("files").c_str(), 0755);
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "names");
	std::vector<std::string> contents;
	for (size_t i = 0; i < names.size(); i++) {
		// The lengths run 0, 38, 76, 111 and so on, which leave 0, 2, 1 and 0 bytes over when
		// divided by three, so each kind of base64 ending occurs. The index is also the seed, so
		// contents that landed under the wrong name would show.
		contents.push_back(MailTestEnv::RandomBytes(i * 37 + (i % 3), i));
		std::string path = env.MakeFile("files/" + names[i], contents.back());
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
		EXPECT_EQ(mail.AddEnclosure(&ref, false), B_OK) << names[i];
	}
	ParsedMail parsed = SendAndParse(mail);
	ASSERT_EQ(parsed.parts.size(), names.size());
	for (size_t i = 0; i < names.size(); i++) {
		// The name travels twice, as the file name and as the older name parameter in RFC 2047
		// form. Both must decode to the same text, line break and outer blanks included.
		EXPECT_EQ(parsed.parts[i].filename, names[i]);
		EXPECT_EQ(parsed.parts[i].name, names[i]) << "the RFC 2047 name of " << names[i];
		EXPECT_EQ(parsed.parts[i].payload, contents[i]) << names[i];
		// Encoded words only where plain text cannot go: beyond ASCII, controls, look-alikes.
		bool plain = std::all_of(names[i].begin(), names[i].end(), [](char c) { return c >= ' ' && c < 0x7f; })
			&& names[i].find("=?") == std::string::npos;
		// This checks both directions: a plain name must travel as it is, and any other must not.
		// Bytes beyond ASCII fail the range test whether char is signed or not.
		EXPECT_EQ(parsed.parts[i].rawName == names[i], plain) << names[i] << ": " << parsed.parts[i].rawName;
	}
	// The long names have to be split into numbered pieces; the *0* marks the first piece of an
	// encoded value.
	EXPECT_NE(last.find("filename*0*=UTF-8''"), std::string::npos) << "continuations";
	EXPECT_NE(last.find("name=\"=?UTF-8?b?"), std::string::npos) << "RFC 2047 name";
	// The tab keeps this from matching the end of filename*, which is expected in the mail.
	EXPECT_EQ(last.find("\tname*"), std::string::npos) << "the name is for RFC 2047 readers";
}

// 57 bytes make one full base64 line, 57 / 3 * 4 = 76 characters. 1 MiB is 18396 such lines and 4
// bytes more, so a read of that size ends inside a line and the rest must be carried into the next
// one. The lengths just below, at and above each border show a byte lost or doubled there.
TEST_F(ComposeTest, ContentIsExactForAllLengths)
{
	// Every remainder of the 57-byte lines and of the 1 MiB reads.
	std::vector<size_t> lengths = {0, 1, 2, 3, 56, 57, 58, 114, 1000, (1 << 20) - 1, 1 << 20,
		(1 << 20) + 1, 3 * (1 << 20) + 17};
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "lengths");
	std::vector<std::string> contents;
	for (size_t length : lengths) {
		contents.push_back(MailTestEnv::RandomBytes(length, (unsigned)length));
		mail.AddEnclosure(env.MakeFile("f" + std::to_string(length), contents.back()).c_str());
	}
	ParsedMail parsed = SendAndParse(mail);
	ASSERT_EQ(parsed.parts.size(), lengths.size());
	for (size_t i = 0; i < lengths.size(); i++) {
		EXPECT_EQ(parsed.parts[i].filename, "f" + std::to_string(lengths[i]));
		// Compared as a truth value, so that a failure does not print megabytes of random bytes.
		EXPECT_TRUE(parsed.parts[i].payload == contents[i]) << lengths[i] << " bytes";
	}
	// Lines of 76 characters at most.
	size_t start = 0;
	while (start < last.size()) {
		size_t end = last.find('\n', start);
		if (end == std::string::npos)
			end = last.size();
		// The walk covers the header lines as well as the base64, and those may be longer than 76.
		EXPECT_LE(end - start, 78u) << last.substr(start, 100);
		start = end + 1;
	}
}

TEST_F(ComposeTest, TypesComeFromAttributeOrContent)
{
	static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
		13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xde};
	std::string typed = env.MakeFile("typed.bin", "whatever");
	// The 25 counts the closing NUL after the 24 characters of the type. The other two attributes
	// are stored without one.
	ASSERT_EQ(setxattr(typed.c_str(), "user.BEOS:TYPE", "application/x-vnd.Be-doc", 25, 0), 0);
	std::string bogus = env.MakeFile("bogus", "plain words\n");
	ASSERT_EQ(setxattr(bogus.c_str(), "user.BEOS:TYPE", "not a type", 10, 0), 0);

	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "types");
	mail.AddEnclosure(typed.c_str());
	// The length is given because the bytes contain zeros, at which a C string would end.
	mail.AddEnclosure(env.MakeFile("picture", std::string((const char*)kPng, sizeof(kPng)))
		.c_str());
	mail.AddEnclosure(env.MakeFile("notes", "Grüße, plain text\n").c_str());
	mail.AddEnclosure(bogus.c_str());
	mail.AddEnclosure(env.MakeFile("noise", MailTestEnv::RandomBytes(5000, 9)).c_str());
	mail.AddEnclosure(env.MakeFile("empty", "").c_str());
	std::string mixed = env.MakeFile("parts", "whatever");
	ASSERT_EQ(setxattr(mixed.c_str(), "user.BEOS:TYPE", "multipart/mixed", 15, 0), 0);
	mail.AddEnclosure(mixed.c_str());
	mail.AddEnclosure(env.MakeFile("saved.eml", "From: a@example.org\nSubject: old\n\nhello\n").c_str());
	ParsedMail parsed = SendAndParse(mail);
	ASSERT_EQ(parsed.parts.size(), 8u);
	// The attribute has a capital B; the type is compared in lower case.
	EXPECT_EQ(parsed.parts[0].type, "application/x-vnd.be-doc");
	EXPECT_EQ(parsed.parts[1].type, "image/png");
	EXPECT_EQ(parsed.parts[2].type, "text/plain");
	EXPECT_NE(last.find("charset=utf-8"), std::string::npos);
	// The attribute of this file does not have the form of a type, so its content decides.
	EXPECT_EQ(parsed.parts[3].type, "text/plain");
	EXPECT_EQ(parsed.parts[4].type, "application/octet-stream");
	EXPECT_EQ(parsed.parts[5].type, "application/octet-stream");
	EXPECT_EQ(parsed.parts[5].payload, "");
	// Composite types cannot travel as base64.
	EXPECT_EQ(parsed.parts[6].type, "application/octet-stream");
	EXPECT_EQ(parsed.parts[7].type, "application/octet-stream");
	// The saved mail must come back as the bytes of a file, not taken apart as a message within
	// the message.
	EXPECT_EQ(parsed.parts[7].payload, "From: a@example.org\nSubject: old\n\nhello\n");
}

// Without content or enclosures there is still one text body, and it is empty. The subject of a
// single blank must not be dropped or trimmed.
TEST_F(ComposeTest, NoEnclosureGivesAnEmptyTextBody)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", " ");
	ParsedMail parsed = SendAndParse(mail);
	EXPECT_TRUE(parsed.parts.empty());
	ASSERT_EQ(parsed.bodies.size(), 1u);
	EXPECT_EQ(parsed.bodies[0], "");
	EXPECT_EQ(parsed.Header("Subject"), " ");
}

TEST_F(ComposeTest, ContentComesBeforeEnclosures)
{
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Cc: ", "copy@example.org");
	mail.AddHeaderField("Bcc: ", "hidden@example.org");
	mail.AddHeaderField("Subject: ", "both");
	// The length is 25 because the text has 24 bytes, with two for ü, and the closing NUL is
	// counted too; the body read back must not contain it. The line with a lone dot would end the
	// data in SMTP, so it has to survive as ordinary text.
	mail.AddContent("Hello,\n.\nhere it is: ü\n", 25);
	mail.AddEnclosure(env.MakeFile("a.bin", "abc").c_str());
	ParsedMail parsed = SendAndParse(mail);
	ASSERT_EQ(parsed.bodies.size(), 1u);
	EXPECT_EQ(parsed.bodies[0], "Hello,\n.\nhere it is: ü\n");
	ASSERT_EQ(parsed.parts.size(), 1u);
	EXPECT_EQ(parsed.parts[0].payload, "abc");
	EXPECT_EQ(parsed.Header("Cc"), "copy@example.org");
	EXPECT_EQ(parsed.CountHeader("Bcc"), 0) << "Bcc must not be written";
	// The record lies beside the mail under the same name, with the last four characters replaced
	// by .state. The hidden recipient must be there, since the mail itself no longer names him.
	std::string record = MailTestEnv::ReadFile(env.OutboxMails()[0].substr(0,
		env.OutboxMails()[0].size() - 4) + ".state");
	EXPECT_NE(record.find("recipient=hidden@example.org"), std::string::npos) << record;
}

TEST_F(ComposeTest, UnreadableEnclosureFailsSend)
{
	std::string gone = env.MakeFile("gone.txt", "soon deleted");
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path(gone.c_str(), &ref), B_OK);
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "s");
	mail.AddEnclosure(env.MakeFile("kept.txt", "here").c_str());
	EXPECT_EQ(mail.AddEnclosure(&ref), B_OK);
	// The file goes away after AddEnclosure took it, so the failure has to come from Send. The
	// readable enclosure before it does not save the mail.
	unlink(gone.c_str());
	EXPECT_NE(mail.Send(true), B_OK);
	EXPECT_NE(std::string(mail_error_text(mail)).find("\"gone.txt\" could not be read"),
		std::string::npos) << mail_error_text(mail);
	ExpectNothingQueued();

	mkdir(env.Path("folder").c_str(), 0755);
	BMailMessage folder;
	folder.AddHeaderField("To: ", "friend@example.org");
	folder.AddHeaderField("Subject: ", "s");
	folder.AddEnclosure(env.Path("folder").c_str());
	EXPECT_NE(folder.Send(true), B_OK);
	EXPECT_NE(std::string(mail_error_text(folder)).find("is a folder"), std::string::npos)
		<< mail_error_text(folder);
	ExpectNothingQueued();
}

TEST_F(ComposeTest, UnreadableByPermissionFailsSend)
{
	std::string secret = env.MakeFile("secret.txt", "no", 0000);
	// Root reads everything: run the send as another user, in a home that user owns.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	// The child cannot report through the test macros, as its results would stay in its own
	// memory. It answers by exit status: 0 when Send failed with the right words, 1 when not, 3
	// when the change of user did not work.
	if (child == 0) {
		if (geteuid() == 0) {
			for (const std::string& path : {env.root, env.home, env.bin, secret,
					env.root + "/run", env.bin + "/sendmail"})
				if (chown(path.c_str(), 65534, 65534) != 0)
					_exit(3);
			// The group goes first, because after setuid the process has no right left to change
			// it. The new user owns the secret file, but mode 0000 shuts out its owner as well.
			if (setgid(65534) != 0 || setuid(65534) != 0)
				_exit(3);
		}
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "s");
		mail.AddEnclosure(secret.c_str());
		status_t status = mail.Send(false);
		bool told = strstr(mail_error_text(mail), "Permission denied") != NULL;
		// _exit skips the exit handlers and the flushing of output buffers copied from the parent,
		// which would otherwise happen twice.
		_exit(status != B_OK && told ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	ExpectNothingQueued();
}

TEST_F(ComposeTest, FullDiskFailsSendWithoutPartialFile)
{
	std::string big = env.MakeFile("big.bin", MailTestEnv::RandomBytes(3 << 20, 1));
	mkdir(env.outbox.substr(0, env.outbox.rfind('/')).c_str(), 0700);
	mkdir(env.outbox.c_str(), 0700);
	// A file size limit makes the outbox write fail part way, as a full disk does.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		// Without this the signal would kill the child at the limit; ignored, it lets the write
		// fail with an error that Send can report.
		signal(SIGXFSZ, SIG_IGN);
		// The 3 MiB file grows to 4 MiB or more as base64, so the limit of 1 MiB is met well
		// inside the mail. It is set in the child because a lowered hard limit could not be raised
		// again without privilege.
		struct rlimit limit = {1 << 20, 1 << 20};
		setrlimit(RLIMIT_FSIZE, &limit);
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "s");
		mail.AddEnclosure(big.c_str());
		status_t status = mail.Send(false);
		bool told = strstr(mail_error_text(mail), "cannot be put into the outbox") != NULL;
		_exit(status != B_OK && told ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	ExpectNothingQueued();
}

TEST_F(ComposeTest, NoTransportFailsBeforeQueueing)
{
	unlink((env.bin + "/sendmail").c_str());
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "s");
	EXPECT_NE(mail.Send(true), B_OK);
	EXPECT_NE(std::string(mail_error_text(mail)).find("No way to send mail is set up"),
		std::string::npos) << mail_error_text(mail);
	ExpectNothingQueued();

	// The same mail is sent once more: Send has to look at the settings again and replace the
	// earlier error text.
	env.WriteSettings("transport = smtp\n");
	EXPECT_NE(mail.Send(true), B_OK);
	EXPECT_NE(std::string(mail_error_text(mail)).find("no server is set"), std::string::npos)
		<< mail_error_text(mail);
	ExpectNothingQueued();
}

TEST_F(ComposeTest, UnusableSettingsFailSend)
{
	// The mode is what matters here: a file with a password that others can read must be refused,
	// and the password must not turn up in the message.
	env.WriteSettings("server = 127.0.0.1\npassword = secret\n", 0644);
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "s");
	EXPECT_NE(mail.Send(true), B_OK);
	// No command for a terminal: the user of a window is told where to mend it.
	EXPECT_NE(std::string(mail_error_text(mail)).find("readable by you alone"), std::string::npos)
		<< mail_error_text(mail);
	EXPECT_EQ(std::string(mail_error_text(mail)).find("chmod"), std::string::npos);
	EXPECT_EQ(std::string(mail_error_text(mail)).find("secret"), std::string::npos);
	ExpectNothingQueued();
}

TEST_F(ComposeTest, ProgressFollowsTheBytesRead)
{
	struct Seen {
		std::vector<std::pair<off_t, off_t>> calls;
	} seen;
	BMailMessage mail;
	mail.AddHeaderField("To: ", "friend@example.org");
	mail.AddHeaderField("Subject: ", "progress");
	mail.AddEnclosure(env.MakeFile("a", MailTestEnv::RandomBytes(5 << 20, 1)).c_str());
	mail.AddEnclosure(env.MakeFile("b", MailTestEnv::RandomBytes(1000, 2)).c_str());
	// The hook is a plain function, so the lambda captures nothing and reaches the record through
	// the cookie.
	set_mail_progress_hook(mail, [](off_t done, off_t total, void* cookie) {
		static_cast<Seen*>(cookie)->calls.push_back({done, total});
	}, &seen);
	ASSERT_EQ(mail.Send(false), B_OK) << mail_error_text(mail);
	ASSERT_GE(seen.calls.size(), 5u);
	// The total counts the bytes of the files, not their longer base64 form: 5242880 + 1000 =
	// 5243880. It must be right from the first call on, and the last call must reach it.
	off_t total = (5 << 20) + 1000;
	for (size_t i = 0; i < seen.calls.size(); i++) {
		EXPECT_EQ(seen.calls[i].second, total);
		if (i > 0) {
			EXPECT_GE(seen.calls[i].first, seen.calls[i - 1].first);
		}
	}
	EXPECT_EQ(seen.calls.back().first, total);
}

// A file written to while Send reads it would go out neither old nor new: Send fails instead.
TEST_F(ComposeTest, AnEnclosureChangedWhileReadFailsSendAndNothingIsQueued)
{
	const off_t size = 6 << 20;
	struct Change {
		const char* name;
		// Each change touches a part not yet read. The cut leaves 2 of 6 MiB, beyond the first
		// one; the added byte comes after the end; the rewrite lies 10 bytes before the end and
		// leaves the size as it was, so the size alone cannot give it away.
		void (*apply)(const std::string& path, off_t size);
	} changes[] = {
		{"cut short", [](const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size / 3), 0); }},
		{"grown", [](const std::string& path, off_t) {
			int fd = open(path.c_str(), O_WRONLY | O_APPEND);
			ASSERT_EQ(write(fd, "x", 1), 1);
			close(fd);
		}},
		{"rewritten in place", [](const std::string& path, off_t size) {
			int fd = open(path.c_str(), O_WRONLY);
			ASSERT_EQ(pwrite(fd, "x", 1, size - 10), 1);
			close(fd);
		}},
	};
	for (const Change& change : changes) {
		SCOPED_TRACE(change.name);
		// Sparse, so that its size costs no disk; dated in the past, so that any write shows.
		std::string path = env.MakeFile("big.bin", "");
		ASSERT_EQ(truncate(path.c_str(), size), 0);
		struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);

		// The change comes with the first report of progress, after about one MiB was read.
		struct During {
			const Change* change;
			std::string path;
			off_t size;
			bool done = false;
		} during = {&change, path, size};
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "s");
		mail.AddEnclosure(env.MakeFile("small.txt", "small").c_str());
		mail.AddEnclosure(path.c_str());
		set_mail_progress_hook(mail, [](off_t, off_t, void* cookie) {
			During* during = static_cast<During*>(cookie);
			// The hook is called again and again, but the file is to change once.
			if (!during->done)
				during->change->apply(during->path, during->size);
			during->done = true;
		}, &during);
		EXPECT_NE(mail.Send(true), B_OK);
		EXPECT_TRUE(during.done);
		EXPECT_NE(std::string(mail_error_text(mail)).find("\"big.bin\" changed while it was being read"),
			std::string::npos) << mail_error_text(mail);
		ExpectNothingQueued();
	}
}

// A small file is read once, when its type is looked at; changed by the time it is written,
// it goes out as it is then.
TEST_F(ComposeTest, ASmallFileChangedAfterItWasFirstReadGoesAsItIsWhenWritten)
{
	struct Change {
		const char* name;
		void (*apply)(const std::string& path);
	} changes[] = {
		{"rewritten in place", [](const std::string& path) {
			int fd = open(path.c_str(), O_WRONLY);
			// Three bytes over three: \"old content\" becomes \"NEW content\" with its length of
			// 11 unchanged, so a check of the size would miss it.
			ASSERT_EQ(pwrite(fd, "NEW", 3, 0), 3);
			close(fd);
		}},
		{"replaced", [](const std::string& path) {
			std::string other = path + ".new";
			int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			ASSERT_EQ(write(fd, "NEW content", 11), 11);
			close(fd);
			// Here the path leads to another file with the same 11 bytes of length, so one kept
			// open from the first look would still give the old text.
			ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
		}},
	};
	for (const Change& change : changes) {
		SCOPED_TRACE(change.name);
		std::string small = env.MakeFile("small.txt", "old content");
		// Dated in the past, so that any write shows.
		struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, small.c_str(), past, 0), 0);
		// The change comes with the first report of progress, after about one MiB of the large
		// file, which goes first.
		struct During {
			const Change* change;
			std::string path;
			bool done = false;
		} during = {&change, small};
		BMailMessage mail;
		mail.AddHeaderField("To: ", "friend@example.org");
		mail.AddHeaderField("Subject: ", "changed");
		mail.AddEnclosure(env.MakeFile("large.bin", MailTestEnv::RandomBytes(3 << 20, 7)).c_str());
		mail.AddEnclosure(small.c_str());
		set_mail_progress_hook(mail, [](off_t, off_t, void* cookie) {
			During* during = static_cast<During*>(cookie);
			if (!during->done)
				during->change->apply(during->path);
			during->done = true;
		}, &during);
		ParsedMail parsed = SendAndParse(mail);
		EXPECT_TRUE(during.done);
		ASSERT_EQ(parsed.parts.size(), 2u);
		EXPECT_EQ(parsed.parts[1].payload, "NEW content");
		// The next round needs an empty outbox, so the mail goes together with the record beside
		// it.
		for (const std::string& queued : env.OutboxMails()) {
			unlink(queued.c_str());
			unlink((queued.substr(0, queued.size() - 4) + ".state").c_str());
		}
	}
}

TEST_F(ComposeTest, BadFieldNamesAreRefused)
{
	BMailMessage mail;
	EXPECT_NE(mail.AddHeaderField("Content-Type: ", "text/html"), B_OK);
	EXPECT_NE(std::string(mail_error_text(mail)), "");
	// A good field clears the error text but not the refusal before it, so Send still has to fail
	// below.
	EXPECT_EQ(mail.AddHeaderField("To: ", "friend@example.org"), B_OK);
	EXPECT_STREQ(mail_error_text(mail), "");
	EXPECT_NE(mail.Send(false), B_OK) << "the refused field still stops the mail";
	BMailMessage other;
	EXPECT_NE(other.AddHeaderField("Bad Name: ", "x"), B_OK);
	ExpectNothingQueued();
}

} // namespace
