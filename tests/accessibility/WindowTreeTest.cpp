// What a screen reader finds of the windows on the AT-SPI bus.

#include "AtSpiSession.h"
#include "HeadlessTest.h"
#include "MailSettingsWindow.h"
#include "ScreenReader.h"
#include "TestHome.h"
#include "TessoltWindow.h"

#include <AppDefs.h>
#include <Control.h>
#include <Entry.h>
#include <Message.h>

#include <gtest/gtest.h>

namespace {

// The tree with the home's path as "~".
std::string TreeIn(const TestHome& home)
{
	// The home's path is replaced wherever it occurs, so that the expected trees can be written as
	// fixed text. The loop ends because "~" does not contain the path.
	std::string tree = ScreenReader().Tree();
	for (size_t at; (at = tree.find(home.Path())) != std::string::npos;)
		tree.replace(at, home.Path().size(), "~");
	return tree;
}

// One control, found by role and name, with the states it must have and those it must not have.
struct StatesCase {
	const char* role;
	const char* name;
	std::vector<const char*> has;
	std::vector<const char*> lacks;
};

void ExpectStates(const std::vector<StatesCase>& cases)
{
	ScreenReader reader;
	for (const StatesCase& control : cases) {
		// States() puts a space on each side of every word, so the searches below match whole
		// words only. The checks are EXPECTs: one run reports every wrong state of every control.
		std::string states = reader.States(control.role, control.name);
		for (const char* state : control.has)
			EXPECT_NE(states.find(std::string(" ") + state + " "), std::string::npos)
				<< control.role << " \"" << control.name << "\" lacks " << state << ":" << states;
		for (const char* state : control.lacks)
			EXPECT_EQ(states.find(std::string(" ") + state + " "), std::string::npos)
				<< control.role << " \"" << control.name << "\" has " << state << ":" << states;
	}
}

} // namespace

TEST(AccessibleWindow, ItsTreeWithTwoDroppedFilesNamesEveryControl)
{
	TestHome home;
	AtSpiSession& bus = AtSpiSession::OfThisProcess();
	ASSERT_TRUE(bus.IsRunning()) << bus.Error();
	CTessoltWindow* window = new CTessoltWindow();
	int32 id = ShowAndWait(window);
	ASSERT_GE(id, 0);
	// Both files go into the one message under "refs", as in a drag of two files, and the list
	// must show them in that order.
	BMessage drop(B_SIMPLE_DATA);
	for (const char* name : {"report.pdf", "photo.jpg"}) {
		entry_ref ref;
		ASSERT_EQ(get_ref_for_path(home.MakeFile(name, "data").c_str(), &ref), B_OK);
		drop.AddRef("refs", &ref);
	}
	ASSERT_EQ(Display()->Drop(id, BPoint(100, 100), drop), B_OK);
	// The drop is handled in the window's own thread; the tree is read only after the window has
	// caught up.
	ASSERT_EQ(SyncWindow(window), B_OK);

	// The whole tree is compared, so a control that is added, renamed or moved needs a change
	// here. The "To:" menu has no items because this home has no people.
	EXPECT_EQ(TreeIn(home),
		"application \"Tessolt\"\n"
		"  frame \"Tessolt\" [active]\n"
		"    panel \"\"\n"
		"      combo box \"To:\"\n"
		"        menu \"To:\"\n"
		"      text \"To:\" text=\"\"\n"
		"      text \"Subject:\" text=\"\"\n"
		"      scroll pane \"\"\n"
		"        list \"\"\n"
		"          list item \"~/report.pdf\"\n"
		"          list item \"~/photo.jpg\"\n"
		"        scroll bar \"\"\n"
		"      check box \"Put in zip archive\" [checked]\n"
		"      push button \"Send\"\n"
		"      label \"Subject:\"\n");

	// A text field differs from the other controls only by "editable", which the button and the
	// check box below must lack.
	std::vector<const char*> field = {"editable", "focusable", "enabled", "sensitive", "showing", "visible"};
	std::vector<const char*> control = {"focusable", "enabled", "sensitive", "showing", "visible"};
	ExpectStates({
		{"text", "To:", field, {}},
		{"text", "Subject:", field, {}},
		{"push button", "Send", control, {"editable"}},
		{"check box", "Put in zip archive", control, {"editable"}},
		{"list", "", {"showing", "visible"}, {}},
	});

	// A disabled control can be neither used nor focused, but is still seen.
	ASSERT_TRUE(window->Lock());
	// Views belong to the window's thread, so the lock is held while the button is looked up and
	// changed.
	BControl* send = dynamic_cast<BControl*>(window->FindView("sendb"));
	ASSERT_NE(send, nullptr);
	send->SetEnabled(false);
	window->Unlock();
	ASSERT_EQ(SyncWindow(window), B_OK);
	// "enabled", "sensitive" and "focusable" must go together, since a reader would otherwise
	// offer a button that does nothing.
	ExpectStates({{"push button", "Send", {"showing", "visible"}, {"enabled", "sensitive", "focusable"}}});
	QuitWindow(window);
}

TEST(AccessibleWindow, TheSettingsWindowNamesItsFieldsButtonsAndReport)
{
	TestHome home;
	AtSpiSession& bus = AtSpiSession::OfThisProcess();
	ASSERT_TRUE(bus.IsRunning()) << bus.Error();
	CMailSettingsWindow* window = new CMailSettingsWindow();
	ASSERT_GE(ShowAndWait(window), 0);

	// The application is named after the process's first window, which may be another test's.
	std::string tree = TreeIn(home);
	// Drops the first line, the application's. Without any line break npos + 1 is 0, and the whole
	// output is compared and shown. Hidden controls have their lines here like the others, with
	// nothing to mark them, which is why their states are checked separately below.
	EXPECT_EQ(tree.substr(tree.find('\n') + 1),
		"  frame \"Mail settings\" [active]\n"
		"    panel \"\"\n"
		"      text \"Name:\" text=\"\"\n"
		"      text \"Address:\" [focused] text=\"\"\n"
		"      password text \"Password:\" text=\"\"\n"
		"      text \"Token command:\" text=\"\"\n"
		"      text \"Server:\" text=\"\"\n"
		"      text \"Port:\" text=\"\"\n"
		"      combo box \"Security:\"\n"
		"        menu \"security\"\n"
		"          menu item \"STARTTLS\" [checked,selected]\n"
		"          menu item \"TLS\"\n"
		"          menu item \"None\"\n"
		"      text \"Login:\" text=\"\"\n"
		"      text \"CA file:\" text=\"\"\n"
		"      label \"Type your e-mail address: the server for sending is looked up from it. "
		"Test tries the settings before you save them.\"\n"
		"      push button \"Test\"\n"
		"      push button \"Trust certificate\"\n"
		"      push button \"Cancel\"\n"
		"      push button \"Save\"\n");

	// Hidden until wanted: a token command in place of the password, the trust of a failed test.
	ExpectStates({
		{"text", "Token command:", {"enabled"}, {"showing", "visible"}},
		{"push button", "Trust certificate", {"enabled"}, {"showing", "visible"}},
		{"password text", "Password:", {"editable", "showing"}, {}},
	});
	// The window is quit before bus and home go out of use at the end of the test.
	QuitWindow(window);
}
