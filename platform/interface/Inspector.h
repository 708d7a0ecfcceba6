#pragma once

#include <Rect.h>

#include <string>

class BView;
class BWindow;

// For tests of a running program. When the environment variable TESSOLT_INSPECT names a
// folder, every window keeps <folder>/<pid>-<title>.txt up to date after each update pass: its
// view tree, one line per view with what the view shows (see Describe). Otherwise every call
// returns at once.
class Inspector {
public:
	static bool IsOn(); // the variable is read once

	// The window's drawing tells the inspector what each view drew last.
	static void WillDraw(BView* view, BRect update); // in view coordinates
	static void DrewString(BView* view, const char* string, int32 length, BPoint where);
	static void Forget(BView* view);
	static void Rendered(BWindow* window);
	static void WindowGone(BWindow* window);

	// The text of the window's file. Lines are fields separated by tabs (tabs, line breaks and
	// backslashes in texts written as \t, \n and \\):
	//   window TITLE / kind normal|popup|modal / frame L,T,R,B (screen) / active 0|1 / focus NAME
	//   view DEPTH CLASS NAME L,T,R,B (in the parent) L,T,R,B (in the window)
	// and after a view the lines that apply to it:
	//   focus / hidden / text TEXT / label TEXT / value N / menulabel TEXT / rows N / selected N
	//   item DEPTH separator | item DEPTH submenu LABEL | item DEPTH item LABEL (a menu field's menu)
	//   drawn X,Y TEXT (each string its last drawing left on screen, at its pen in window
	//   coordinates, top to bottom and left to right)
	static std::string Describe(BWindow* window);
};
