/*
 * Builds the program's window without showing it and checks what the constructor set up: where the
 * zip archive will go and how the controls are laid out. The archive tests arrange the home folder
 * first, since the path is settled by the time the constructor returns, then compare the path and
 * command. The layout test reaches the panel's children by index, so their order matters as much
 * as their frames.
 */
#include "FilelistView.h"
#include "PanelView.h"
#include "TestHome.h"
#include "WindowTestAccess.h"

#include <Button.h>
#include <CheckBox.h>
#include <MenuField.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace {

// Gives the seconds of the local time after an underscore, so at 12:30:07 the result is _07.
std::string StampNow()
{
	char stamp[16];
	time_t now = time(NULL);
	strftime(stamp, sizeof(stamp), "_%S", localtime(&now));
	return stamp;
}

// Builds a window and the two stamps that can have been current while it was built.
CTessoltWindow* BuildWindow(std::string* before, std::string* after)
{
	*before = StampNow();
	// The clock may tick during construction: begun late in second 07 and finished in 08, the
	// stamps are _07 and _08, and the path may carry either.
	CTessoltWindow* window = new CTessoltWindow();
	*after = StampNow();
	return window;
}

// The folder must end in a slash, because the file name is appended to it directly.
void ExpectArchivePath(const std::string& folder)
{
	std::string before, after;
	CTessoltWindow* window = BuildWindow(&before, &after);
	std::string path = TessoltWindowTestAccess::ZipPath(window);
	EXPECT_TRUE(path == folder + "zipmail" + before + ".zip" || path == folder + "zipmail" + after + ".zip")
		<< path;
	EXPECT_EQ(TessoltWindowTestAccess::ZipCommand(window), "zip -ry " + path + " ");
	// Quit needs the window locked and also deletes it, so there is no delete here and the pointer
	// is dead afterwards.
	window->Lock();
	window->Quit();
}

} // namespace

TEST(WindowBuild, ArchiveGoesIntoTempWhenItIsAFolder)
{
	TestHome home;
	std::filesystem::create_directory(home / "temp");
	ExpectArchivePath(home.Path() + "/temp/");
}

TEST(WindowBuild, ArchiveGoesIntoHomeWithoutTempFolder)
{
	TestHome home;
	ExpectArchivePath(home.Path() + "/");
	// A plain file called temp must not be taken for the folder: the name exists, yet the archive
	// still goes into the home folder itself.
	home.MakeFile("temp", "not a folder");
	ExpectArchivePath(home.Path() + "/");
}

TEST(WindowBuild, HomePathTooLongForTheBuffersStillBuilds)
{
	TestHome home;
	// Four names of 200 characters and their slashes add 804 characters to the home path, while
	// each name alone stays within the usual limit of 255.
	std::string deep = home.Path() + "/" + std::string(200, 'a') + "/" + std::string(200, 'b') + "/"
		+ std::string(200, 'c') + "/" + std::string(200, 'd');
	std::filesystem::create_directories(deep + "/temp");
	setenv("HOME", deep.c_str(), 1);
	CTessoltWindow* window = new CTessoltWindow();
	std::string path = TessoltWindowTestAccess::ZipPath(window);
	std::string command = TessoltWindowTestAccess::ZipCommand(window);
	// Strictly less, since the buffer must also hold the terminating null.
	EXPECT_LT(path.size(), size_t(ZIP_BUFFER_SIZE));
	EXPECT_LT(command.size(), size_t(ZIP_BUFFER_SIZE));
	EXPECT_EQ(path, "");
	window->Lock();
	window->Quit();
}

TEST(WindowBuild, ControlsAsLaidOut)
{
	TestHome home;
	CTessoltWindow* window = new CTessoltWindow();
	window->Lock();
	// BRect edges are inclusive, so 200 to 480 is a width of 280 but covers 281 pixels.
	EXPECT_EQ(window->Frame(), BRect(200, 100, 480, 300));
	EXPECT_EQ(window->Bounds(), BRect(0, 0, 280, 200));
	EXPECT_STREQ(window->Title(), "Tessolt");
	EXPECT_EQ(window->Flags(), uint32(B_NOT_RESIZABLE | B_NOT_ZOOMABLE));
	EXPECT_FALSE(window->m_QuitAppOnClose);

	ASSERT_EQ(window->CountChildren(), 1);
	CPanelView* panel = dynamic_cast<CPanelView*>(window->ChildAt(0));
	ASSERT_NE(panel, nullptr);
	EXPECT_STREQ(panel->Name(), "back");
	EXPECT_EQ(panel->Frame(), window->Bounds());
	EXPECT_EQ(panel->ResizingMode(), uint32(B_FOLLOW_ALL_SIDES));
	EXPECT_EQ(panel->Parent(), nullptr);
	EXPECT_EQ(panel->ViewColor(), make_color(222, 219, 222, 0));
	EXPECT_EQ(panel->GetHighColor().red, 255);
	EXPECT_EQ(panel->GetLowColor().green, 168);

	ASSERT_EQ(panel->CountChildren(), 7);
	// Tab walks the controls in this same order, except that the list takes the focus for its
	// scroll view and the label at the end is skipped.
	const char* names[] = {"", "email", "subjectl", "scroll", "zipped", "sendb", "text"};
	for (int32 i = 0; i < 7; i++) {
		EXPECT_STREQ(panel->ChildAt(i)->Name(), names[i]) << i;
		EXPECT_EQ(panel->ChildAt(i)->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP)) << i;
	}

	BMenuField* field = dynamic_cast<BMenuField*>(panel->ChildAt(0));
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(field->Frame().LeftTop(), BPoint(10, 6));
	EXPECT_EQ(field->Menu(), TessoltWindowTestAccess::PeopleMenu(window));
	EXPECT_STREQ(field->MenuLabel(), "To:");
	EXPECT_FALSE(TessoltWindowTestAccess::PeopleMenu(window)->IsRadioMode());
	EXPECT_TRUE(TessoltWindowTestAccess::PeopleMenu(window)->IsLabelFromMarked());
	EXPECT_EQ(TessoltWindowTestAccess::PeopleMenu(window)->Layout(), B_ITEMS_IN_COLUMN);

	BTextControl* email = dynamic_cast<BTextControl*>(panel->ChildAt(1));
	// A failed cast gives null and so stops the test here, before the pointer is used.
	ASSERT_EQ(email, TessoltWindowTestAccess::Email(window));
	EXPECT_EQ(email->Frame().LeftTop(), BPoint(48, 8));
	EXPECT_EQ(email->Label(), nullptr);
	EXPECT_STREQ(email->Text(), "");
	EXPECT_EQ(email->Command(), uint32(MSG_EMAIL));
	EXPECT_TRUE(email->Flags() & B_NAVIGABLE);

	BTextControl* subject = dynamic_cast<BTextControl*>(panel->ChildAt(2));
	ASSERT_EQ(subject, TessoltWindowTestAccess::Subject(window));
	EXPECT_EQ(subject->Frame().LeftTop(), BPoint(48, 32));
	EXPECT_STREQ(subject->Text(), "");
	EXPECT_EQ(subject->Command(), uint32(MSG_SUBJECT));
	EXPECT_EQ(subject->Target(), window);

	BScrollView* scroller = dynamic_cast<BScrollView*>(panel->ChildAt(3));
	ASSERT_NE(scroller, nullptr);
	CFilelistView* list = TessoltWindowTestAccess::FileList(window);
	EXPECT_EQ(scroller->Target(), list);
	EXPECT_EQ(list->Parent(), scroller);
	EXPECT_STREQ(list->Name(), "list");
	EXPECT_EQ(list->Frame().Width(), 200);
	EXPECT_EQ(list->Frame().Height(), 102);
	EXPECT_NE(scroller->ScrollBar(B_VERTICAL), nullptr);
	EXPECT_EQ(scroller->ScrollBar(B_HORIZONTAL), nullptr);
	EXPECT_EQ(scroller->Border(), B_FANCY_BORDER);
	// The list's bounds are turned into scroller coordinates, then moved by the scroller's corner
	// into panel coordinates, the ones the scroller's own frame is in.
	EXPECT_TRUE(scroller->Frame().Contains(list->ConvertToParent(list->Bounds()).OffsetByCopy(scroller->Frame().LeftTop())));
	EXPECT_EQ(list->CountItems(), 0);
	EXPECT_EQ(list->ListType(), B_SINGLE_SELECTION_LIST);

	BCheckBox* zipped = dynamic_cast<BCheckBox*>(panel->ChildAt(4));
	ASSERT_EQ(zipped, TessoltWindowTestAccess::ZipCheckBox(window));
	EXPECT_EQ(zipped->Frame(), BRect(50, 167, 167, 177));
	EXPECT_STREQ(zipped->Label(), "Put in zip archive");
	EXPECT_EQ(zipped->Value(), 1);
	EXPECT_EQ(zipped->Message(), nullptr);
	EXPECT_EQ(zipped->Target(), window);

	BButton* send = dynamic_cast<BButton*>(panel->ChildAt(5));
	ASSERT_EQ(send, TessoltWindowTestAccess::SendButton(window));
	EXPECT_EQ(send->Frame(), BRect(199, 167, 271, 191));
	EXPECT_STREQ(send->Label(), "Send");
	EXPECT_EQ(send->Command(), uint32(MSG_SEND));
	EXPECT_EQ(send->Target(), window);

	BStringView* label = dynamic_cast<BStringView*>(panel->ChildAt(6));
	ASSERT_NE(label, nullptr);
	// Ends at x 44, just left of the subject field, which starts at 48 with the same top, 32.
	EXPECT_EQ(label->Frame(), BRect(6, 32, 44, 48));
	EXPECT_STREQ(label->Text(), "Subject:");
	EXPECT_EQ(label->Alignment(), B_ALIGN_LEFT);

	EXPECT_EQ(window->CurrentFocus(), nullptr);
	window->Quit();
}
