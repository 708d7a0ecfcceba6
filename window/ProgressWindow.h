#pragma once

#include <Window.h>

class BStatusBar;

// A small window that shows how far packing or composing a mail has come.
class CProgressWindow : public BWindow {
public:
	explicit CProgressWindow(BRect over);
	virtual ~CProgressWindow();

	// May be called from any thread.
	void Report(const char* text, off_t done, off_t total);

private:
	BStatusBar* m_Bar;
};
