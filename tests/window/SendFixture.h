#pragma once

// A shown composition window in a private home with a real SMTP server, alerts noted and
// dismissed as they come up, and helpers to fill the window and press Send.

#include "../mail/MailTestEnv.h"
#include "FilelistItem.h"
#include "FilelistView.h"
#include "HeadlessTest.h"
#include "WindowTestAccess.h"

#include <Alert.h>
#include <AppDefs.h>
#include <CheckBox.h>
#include <Entry.h>
#include <KitExtensions.h>
#include <TextControl.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

class SendFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		BAlert::SetObserver([this](BAlert* alert) { Note(alert, false); });
	}

	// From now on each alert also notes whether the lock of this archive path was free while
	// it was up.
	void NoteArchiveLockAtAlerts(const std::string& archive)
	{
		BAlert::SetObserver([this, archive](BAlert* alert) {
			PathLock lock(archive.c_str());
			Note(alert, lock.Lock(0) == B_OK);
		});
	}

	void TearDown() override
	{
		// Through the messenger: the window may have closed and been deleted meanwhile.
		if (fWindowMessenger.LockTarget() == B_OK)
			window->Quit();
		BAlert::SetObserver(nullptr);
	}

	// Makes and shows the window; the SMTP server and settings come first when wanted.
	void Open()
	{
		window = new CTessoltWindow();
		ShowAndWait(window);
		fWindowMessenger = BMessenger(window);
	}

	void Fill(const std::string& email, const std::string& subject, bool zipped,
		const std::vector<std::string>& files)
	{
		RunOnWindow(window, [&] {
			TessoltWindowTestAccess::Email(window)->SetText(email.c_str());
			TessoltWindowTestAccess::Subject(window)->SetText(subject.c_str());
			TessoltWindowTestAccess::ZipCheckBox(window)->SetValue(zipped ? 1 : 0);
			for (const std::string& file : files) {
				entry_ref ref;
				ASSERT_EQ(get_ref_for_path(file.c_str(), &ref), B_OK) << file;
				window->AddRef(&ref);
			}
		});
	}

	// Presses Send; true when the window closed afterwards, false when it stayed open.
	bool Send()
	{
		BMessenger messenger(window);
		EXPECT_EQ(messenger.SendMessage(MSG_SEND), B_OK);
		for (int i = 0; i < 3000; i++) {
			if (!messenger.IsValid())
				return true;
			if (messenger.LockTarget() == B_OK) {
				bool idle = window->CountQueuedMessages() == 0;
				window->Unlock();
				if (idle)
					return !messenger.IsValid();
			}
			snooze(10000);
		}
		ADD_FAILURE() << "the send pass did not end";
		return false;
	}

	std::vector<std::string> Alerts()
	{
		std::lock_guard<std::mutex> guard(fAlertLock);
		return fAlerts;
	}

	std::vector<bool> LockFreeAtAlerts()
	{
		std::lock_guard<std::mutex> guard(fAlertLock);
		return fLockFree;
	}

	// The name of the control that holds the focus ("" for none).
	std::string FocusName()
	{
		std::string name;
		RunOnWindow(window, [&] {
			for (BView* view = window->CurrentFocus(); view != nullptr; view = view->Parent()) {
				if (view == TessoltWindowTestAccess::Email(window) || view == TessoltWindowTestAccess::Subject(window)) {
					name = view->Name();
					break;
				}
				if (view->Name() != nullptr && name.empty())
					name = view->Name();
			}
		});
		return name;
	}

	std::vector<std::string> Rows()
	{
		std::vector<std::string> rows;
		RunOnWindow(window, [&] {
			CFilelistView* list = TessoltWindowTestAccess::FileList(window);
			for (int32 i = 0; i < list->CountItems(); i++)
				rows.push_back(static_cast<CFilelistItem*>(list->ItemAt(i))->Ref()->name);
		});
		return rows;
	}

	std::string Command()
	{
		std::string command;
		RunOnWindow(window, [&] { command = TessoltWindowTestAccess::ZipCommand(window); });
		return command;
	}

	std::string ArchivePath()
	{
		std::string path;
		RunOnWindow(window, [&] { path = TessoltWindowTestAccess::ZipPath(window); });
		return path;
	}

	// Waits for one mail at the server and parses it.
	ParsedMail Received()
	{
		EXPECT_TRUE(MailTestEnv::WaitFor([&] { return env.ReceivedMails().size() == 1; }, 30));
		std::vector<std::string> mails = env.ReceivedMails();
		return mails.empty() ? ParsedMail() : env.Parse(mails[0]);
	}

	MailTestEnv env;
	CTessoltWindow* window = nullptr;

private:
	void Note(BAlert* alert, bool lockFree)
	{
		{
			std::lock_guard<std::mutex> guard(fAlertLock);
			fAlerts.push_back(alert->Text());
			fLockFree.push_back(lockFree);
		}
		// Escape takes the first button: "OK" on alerts with a second one.
		const char escape[] = {B_ESCAPE, 0};
		BMessage key(B_KEY_DOWN);
		key.AddString("bytes", escape);
		BMessenger(alert).SendMessage(&key);
	}

	BMessenger fWindowMessenger;
	std::mutex fAlertLock;
	std::vector<std::string> fAlerts;
	std::vector<bool> fLockFree;
};
