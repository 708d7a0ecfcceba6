/*
 * Puts awkward recipients, subjects, enclosure names and stored people values through a message
 * window and checks what reaches a test SMTP server. A case opens a window, fills it and calls
 * SendAndSee, which presses Send and gathers either the refusal or the received mail, read back
 * and compared with its envelope. The cases of one test share an environment, so mails and alerts
 * pile up and are judged by how far their counts grew. SendAndSee gives up the window, so the next
 * case must open its own.
 */
#include "../window/SendFixture.h"
#include "MailReadBack.h"
#include "MemoryFolder.h"
#include "Skip.h"

#include <Menu.h>
#include <MenuItem.h>
#include <PopUpMenu.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/xattr.h>

namespace {

const char* kNotSent = "The message was not sent: ";

// Bytes that are not UTF-8 each become U+FFFD, which is how such a file name is expected to show
// in a mail: "." and the bytes 0x80 to 0x88 give "." and nine replacement characters. GLib
// allocates the result, so it is copied and freed.
std::string Valid(const std::string& bytes)
{
	gchar* valid = g_utf8_make_valid(bytes.data(), bytes.size());
	std::string text = valid;
	g_free(valid);
	return text;
}

// Each text a window was given ends in one of two ways: a mail that reads back to that text
// (with no defect and no field but those the mail service writes), or a refusal that says
// the mail was not sent while the window stays open.
class BadInput : public SendFixture {
protected:
	// After a refusal only alert is filled; after a send alert stays empty and the other fields
	// describe the mail.
	struct Outcome {
		bool sent = false;
		std::string alert;
		std::string mail; // path of the mail received
		MailReadBack readBack;
		std::vector<std::string> envelope; // the recipients the server was given
	};

	void SetUp() override
	{
		SendFixture::SetUp();
		env.UseSmtpServer(env.StartServer());
	}

	// Presses Send on the open window, which is closed afterwards either way.
	Outcome SendAndSee(size_t enclosures)
	{
		Outcome outcome;
		// Counted before Send, since earlier cases may have left mails and alerts behind.
		size_t before = env.ReceivedMails().size();
		size_t alertsBefore = Alerts().size();
		outcome.sent = Send();
		if (!outcome.sent) {
			EXPECT_EQ(Alerts().size(), alertsBefore + 1);
			if (Alerts().size() > alertsBefore)
				outcome.alert = Alerts().back();
			// Searching backwards from position 0 can match only at the start, so this is a prefix
			// test.
			EXPECT_EQ(outcome.alert.rfind(kNotSent, 0), 0u) << outcome.alert;
			EXPECT_TRUE(env.OutboxMails().empty());
			QuitWindow(window);
			window = nullptr;
			return outcome;
		}
		window = nullptr;
		EXPECT_EQ(Alerts().size(), alertsBefore) << Alerts().back();
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == before + 1; }, 30));
		std::vector<std::string> mails = env.ReceivedMails();
		// The failed wait above does not end the function. Without this return, back() would read
		// an earlier case's mail, or an empty vector.
		if (mails.size() != before + 1)
			return outcome;
		outcome.mail = mails.back();
		outcome.readBack = MailReadBack::Read(env, outcome.mail);
		outcome.envelope = env.ReceivedEnvelope(outcome.mail);
		// The first entry is not a recipient; the rest must equal the To addresses.
		if (!outcome.envelope.empty())
			outcome.envelope.erase(outcome.envelope.begin());
		EXPECT_EQ(MailReadBack::Structure(outcome.mail, enclosures), "");
		EXPECT_EQ(outcome.readBack.defects, 0);
		// What the server was told and what the mail says agree.
		EXPECT_EQ(outcome.readBack.to, outcome.envelope);
		return outcome;
	}
};

TEST_F(BadInput, AddressTextsWithCommasAndAngleBrackets)
{
	// Empty items between commas are skipped, so "a,,b" gives two recipients, but ",,," leaves
	// none and is refused. A group gives its members without its name. One bad item refuses the
	// whole text, even beside a good address.
	struct Case {
		const char* to;
		std::vector<std::string> recipients; // empty: refused
	} cases[] = {
		{"\"Doe, John\" <john@example.org>, x@example.org", {"john@example.org", "x@example.org"}},
		{"<a@example.org>", {"a@example.org"}},
		{"\"<b@example.org>\" <a@example.org>", {"a@example.org"}},
		{"a@example.org,,b@example.org", {"a@example.org", "b@example.org"}},
		{"Team: a@example.org, b@example.org;", {"a@example.org", "b@example.org"}},
		{"a@example.org, <>", {}},
		{"<> ", {}},
		{"a@example.org <b@example.org>", {}},
		{"a@example.org>, b@example.org", {}},
		{"<a@example.org, b@example.org>", {}},
		{"\"a@example.org, b@example.org\"", {}},
		{",,,", {}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.to);
		Open();
		Fill(test.to, "Commas", false, {});
		Outcome outcome = SendAndSee(0);
		EXPECT_EQ(outcome.sent, !test.recipients.empty()) << outcome.alert;
		if (outcome.sent) {
			EXPECT_EQ(outcome.envelope, test.recipients);
		}
	}
}

TEST_F(BadInput, SubjectsOfTenThousandBytesAreFolded)
{
	std::string words;
	// The number is the length so far modulo 97, so the words vary: "word0 ", "word6 ", "word12 ".
	// The loop can overshoot, and cutting plain ASCII to size splits no character.
	while (words.size() < 10000)
		words += "word" + std::to_string(words.size() % 97) + " ";
	words.resize(10000);
	std::string umlauts;
	while (umlauts.size() < 10000)
		umlauts += "\xc3\xbc";
	std::string mixed;
	// Each round adds 10 bytes, so 999 rounds stop at exactly 9990 and resize appends ten "y"
	// instead of cutting a three-byte euro sign in half.
	while (mixed.size() < 9990)
		mixed += "=?x?= \xe2\x82\xac ";
	mixed.resize(10000, 'y');
	struct Case {
		const char* what;
		std::string subject;
	} cases[] = {
		{"words", words},
		{"one unbroken run", std::string(10000, 'x')},
		{"two-byte characters", umlauts},
		{"encoded-word look-alikes and euro signs", mixed},
		{"blanks", std::string(10000, ' ')},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.what);
		ASSERT_EQ(test.subject.size(), 10000u);
		Open();
		Fill("bob@example.org", test.subject, false, {});
		Outcome outcome = SendAndSee(0);
		ASSERT_TRUE(outcome.sent) << outcome.alert;
		// Compared byte for byte, so folding may neither add nor lose a blank, not even in the
		// subject made of blanks alone.
		EXPECT_EQ(outcome.readBack.subject, test.subject);
	}
}

// Names with every byte but NUL and "/", one by one and packed.
class EveryByteName : public BadInput, public testing::WithParamInterface<bool> {
};

TEST_P(EveryByteName, ReachesTheMailIntact)
{
	bool zipped = GetParam();
	std::string low, high, all;
	// An int counter can reach 256 and end the loop. low gets 126 bytes, high 128 and all 254,
	// which still fits the usual limit of 255 bytes for a file name.
	for (int c = 1; c < 256; c++) {
		if (c == '/')
			continue;
		(c < 0x80 ? low : high) += (char)c;
		all += (char)c;
	}
	std::vector<std::string> names = {low, high, all, "-" + low.substr(0, 40), "." + high.substr(0, 9),
		"\"\"quoted at both ends\"", "<in angle brackets>", "(in parentheses)"};
	std::vector<std::string> files;
	std::filesystem::create_directories(env.Path("bytes"));
	// The content repeats the name's raw bytes, so contents swapped between files would be
	// noticed.
	for (const std::string& name : names)
		files.push_back(env.MakeFile("bytes/" + name, "content of " + name));
	Open();
	Fill("bob@example.org", "Every byte", zipped, files);
	Outcome outcome = SendAndSee(zipped ? 1 : names.size());
	ASSERT_TRUE(outcome.sent) << outcome.alert;
	if (!zipped) {
		std::vector<std::string> shown;
		for (const std::string& name : names)
			shown.push_back(Valid(name));
		EXPECT_EQ(outcome.readBack.files, shown);
		EXPECT_EQ(outcome.readBack.names, shown);
		ParsedMail parsed = env.Parse(outcome.mail);
		ASSERT_EQ(parsed.parts.size(), names.size());
		for (size_t i = 0; i < names.size(); i++)
			EXPECT_EQ(parsed.parts[i].payload, "content of " + names[i]) << i;
		return;
	}
	ParsedMail parsed = env.Parse(outcome.mail);
	ASSERT_EQ(parsed.parts.size(), 1u);
	std::string archive = env.Path("received.zip");
	std::ofstream(archive, std::ios::binary) << parsed.parts[0].payload;
	// The script's output is read as one pair of hex words per member, because raw names hold
	// blanks and line breaks that would upset the splitting below.
	RunResult members = env.Run({"/usr/bin/python3", TESSOLT_HARDENING_DIR "/zip_members.py", archive});
	ASSERT_EQ(members.status, 0) << members.output;
	std::istringstream lines(members.output);
	std::vector<std::pair<std::string, std::string>> found;
	for (std::string path, content; lines >> path >> content;) {
		auto unhex = [](const std::string& hex) {
			std::string text;
			// Two digits make one byte: "2d61" becomes "-a".
			for (size_t i = 0; i + 1 < hex.size(); i += 2)
				text += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
			return text;
		};
		found.push_back({std::filesystem::path(unhex(path)).filename(), unhex(content)});
	}
	ASSERT_EQ(found.size(), names.size());
	for (size_t i = 0; i < names.size(); i++) {
		// Unlike separate enclosures, zipped names must keep their original bytes, with no
		// replacement characters.
		EXPECT_EQ(found[i].first, names[i]) << i;
		EXPECT_EQ(found[i].second, "content of " + names[i]) << i;
	}
}

INSTANTIATE_TEST_SUITE_P(Hardening, EveryByteName, testing::Values(false, true),
	[](const testing::TestParamInfo<bool>& info) { return info.param ? "Zipped" : "Separate"; });

// People whose stored values hold line breaks, NUL bytes, text that is not UTF-8 and values of
// 64 KiB: the menu lists them, and picking one and pressing Send gives a correct mail or a
// refusal, never a mail with a field of its own.
TEST_F(BadInput, PeopleValuesThatAreNotPlainText)
{
	MemoryFolder folder;
	if (!folder.Usable())
		TESSOLT_SKIP() << "no folder for attribute values of 64 KiB: " << folder.Reason();
	std::filesystem::create_symlink(folder.Path(), env.Path("people"));

	// 65,523 letters and the 12 bytes of "@example.org" make 65,535, one below the 64 KiB Linux
	// allows for an attribute value.
	std::string big = std::string(64 * 1024 - 13, 'a') + "@example.org";
	// Lengths are given explicitly because a string built from a bare literal would end at its
	// first NUL. Some values end in a NUL and others do not, so both forms are covered.
	struct Case {
		const char* name;
		std::string email;           // stored as it is
		std::string group;           // "" for none
		std::vector<std::string> to; // what the mail goes to; empty: refused
	} cases[] = {
		{"crlf", std::string("a@example.org\r\nBcc: victim@example.org\0", 40), "", {}},
		{"lf", std::string("a@example.org\nBcc: victim@example.org", 37), "", {}},
		{"nul", std::string("nul@example.org\0Bcc: victim@example.org", 39), "", {"nul@example.org"}},
		{"not utf-8", std::string("\xff\xfe@example.org\0", 15), "", {}},
		{"big", big, "", {}},
		{"group crlf", std::string("g1@example.org\0", 15), "Friends\r\nBcc: x", {"g1@example.org"}},
		{"group nul", std::string("g2@example.org\0", 15), std::string("Work\0Bcc: x", 11), {"g2@example.org"}},
		{"group not utf-8", std::string("g3@example.org\0", 15), "\xc3\x28\xa0\xa1", {"g3@example.org"}},
		{"group big", std::string("g4@example.org\0", 15), std::string(64 * 1024, 'g'), {"g4@example.org"}},
	};
	for (const Case& test : cases) {
		std::string path = folder.Path() + "/" + test.name;
		std::ofstream(path).put('\n');
		ASSERT_EQ(setxattr(path.c_str(), "user.META:email", test.email.data(), test.email.size(), 0), 0)
			<< test.name << ": " << strerror(errno);
		if (!test.group.empty()) {
			ASSERT_EQ(setxattr(path.c_str(), "user.META:group", test.group.data(), test.group.size(), 0), 0)
				<< test.name << ": " << strerror(errno);
		}
	}

	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		Open();
		BMessage pick;
		// The message is copied inside the callback, so no menu item is used outside it. If the
		// person is not listed, pick stays blank and the check of what fails.
		RunOnWindow(window, [&] {
			BPopUpMenu* menu = TessoltWindowTestAccess::PeopleMenu(window);
			BMenuItem* item = menu->FindItem(test.name);
			if (item != nullptr && item->Message() != nullptr)
				pick = *item->Message();
		});
		ASSERT_EQ(pick.what, MSG_PERSON) << "not in the menu";
		std::string expected = test.email.substr(0, strnlen(test.email.data(), test.email.size()));
		EXPECT_STREQ(pick.FindString("email"), expected.c_str());
		BMessenger(window).SendMessage(&pick);
		Fill("", "Picked", false, {});
		// Fill was given no recipient, so the picked address is set after it and is what Send
		// finds.
		RunOnWindow(window, [&] {
			TessoltWindowTestAccess::Email(window)->SetText(pick.FindString("email"));
		});
		Outcome outcome = SendAndSee(0);
		EXPECT_EQ(outcome.sent, !test.to.empty()) << outcome.alert;
		if (outcome.sent) {
			// An address slipped in through a stored value would show up here as an extra
			// recipient.
			EXPECT_EQ(outcome.envelope, test.to);
		}
	}
}

} // namespace
