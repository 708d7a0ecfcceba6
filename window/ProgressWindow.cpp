/*
 * Builds a small window centred over another and moves its status bar by message. Report() sends
 * the bar an update and does not touch it directly, so the caller needs no lock on this window.
 */
#include "ProgressWindow.h"

#include "PanelView.h"

#include <Message.h>
#include <Messenger.h>
#include <StatusBar.h>

#include <cstdio>

static const float kWidth = 260;
static const float kHeight = 54;
static const float kSteps = 1000;

CProgressWindow::CProgressWindow(BRect over)
	: BWindow(BRect(0, 0, kWidth, kHeight), "Sending by e-mail", B_TITLED_WINDOW,
		B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE | B_NOT_MINIMIZABLE)
{
	MoveTo(over.left + (over.Width() - kWidth) / 2, over.top + (over.Height() - kHeight) / 2);
	CPanelView* back = new CPanelView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW, true);
	AddChild(back);
	m_Bar = new BStatusBar(BRect(10, 8, kWidth - 10, kHeight - 10), "progress", "", "");
	m_Bar->SetMaxValue(kSteps);
	back->AddChild(m_Bar);
}

CProgressWindow::~CProgressWindow()
{
}

void CProgressWindow::Report(const char* text, off_t done, off_t total)
{
	// A total of 0 shows as 0%, and more than the total as 100%. For 50 of 200 the fraction is
	// 0.25: the text is "25%" and the value 250 of kSteps.
	float fraction = total > 0 ? (float)((double)done / (double)total) : 0;
	if (fraction > 1)
		fraction = 1;
	char percent[16];
	snprintf(percent, sizeof(percent), "%d%%", (int)(fraction * 100));

	BMessage update(B_UPDATE_STATUS_BAR);
	update.AddFloat("value", fraction * kSteps);
	update.AddString("text", text);
	update.AddString("trailing_text", percent);
	BMessenger(m_Bar, this).SendMessage(&update);
}
