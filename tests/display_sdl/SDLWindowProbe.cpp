// A window of the interface kit on the SDL backend: a text field, a check box, a popup menu
// field and a button that shows an alert. Prints "READY" once shown, "PICKED <label>" when a
// menu item is chosen, "ALERT <index>" when the alert is dismissed, and on closing the window
// "TEXT=<field>" and "CHECK=<value>"; then the application ends with status 0.

#include <Alert.h>
#include <AppDefs.h>
#include <Application.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Message.h>
#include <PopUpMenu.h>
#include <TextControl.h>
#include <Window.h>

#include <cstdio>
#include <string>

enum : uint32 {
	kPick = 'pick',
	kAlert = 'alrt',
};

static void
print_line(const std::string& line)
{
	fputs(line.c_str(), stdout);
	fputc('\n', stdout);
	fflush(stdout);
}

class ProbeWindow : public BWindow {
public:
	ProbeWindow()
		: BWindow(BRect(200, 100, 480, 300), "Tessolt", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
	{
		fText = new BTextControl(BRect(10, 10, 270, 30), "text", "To:", "", NULL);
		AddChild(fText);
		fCheck = new BCheckBox(BRect(10, 40, 200, 60), "check", "Put in zip archive", NULL);
		fCheck->SetValue(B_CONTROL_ON);
		AddChild(fCheck);
		BPopUpMenu* menu = new BPopUpMenu("People", false, false);
		for (const char* name : {"Ann", "Bob"}) {
			BMessage* pick = new BMessage(kPick);
			pick->AddString("who", name);
			menu->AddItem(new BMenuItem(name, pick));
		}
		AddChild(new BMenuField(BRect(10, 70, 200, 90), "menu", "People", menu));
		AddChild(new BButton(BRect(10, 160, 100, 185), "button", "Send", new BMessage(kAlert)));
		fText->MakeFocus(true);
	}

	void MessageReceived(BMessage* message) override
	{
		switch (message->what) {
			case kPick: {
				const char* who = message->FindString("who");
				print_line(std::string("PICKED ") + (who != NULL ? who : "?"));
				break;
			}
			case kAlert: {
				BAlert* alert = new BAlert("", "Please enter a subject line, it is needed for the mail.", "OK");
				int32 index = alert->Go();
				print_line("ALERT " + std::to_string(index));
				break;
			}
			default:
				BWindow::MessageReceived(message);
		}
	}

	bool QuitRequested() override
	{
		print_line(std::string("TEXT=") + fText->Text());
		print_line("CHECK=" + std::to_string(fCheck->Value()));
		be_app->PostMessage(B_QUIT_REQUESTED);
		return true;
	}

private:
	BTextControl* fText;
	BCheckBox* fCheck;
};

class ProbeApplication : public BApplication {
public:
	ProbeApplication() : BApplication("application/x-vnd.tessolt-sdl-probe") {}

	void ReadyToRun() override
	{
		BWindow* window = new ProbeWindow();
		window->Show();
		print_line("READY");
	}
};

int
main()
{
	ProbeApplication application;
	application.Run();
	return 0;
}
