#pragma once

#include <GraphicsDefs.h>
#include <Rect.h>

class BView;

// The shared look of the controls: colours and the bevels they are drawn with.
class ControlLook {
public:
	static rgb_color Panel();       // grey background of panels, menus and alerts
	static rgb_color Light();       // the lit edge of a bevel
	static rgb_color Shadow();      // the shaded edge of a bevel
	static rgb_color DarkShadow();  // the outer shaded edge
	static rgb_color Text();
	static rgb_color DisabledText();
	static rgb_color Focus();       // the keyboard focus mark
	static rgb_color Selection();   // selected text and chosen menu items
	static rgb_color ButtonFace();

	// A one-pixel frame: light on the top and left, shadow on the bottom and right, or the reverse.
	static void DrawBevel(BView* view, BRect rect, bool raised);
	// A two-pixel sunken frame, as around text fields and lists.
	static void DrawSunkenFrame(BView* view, BRect rect);
	static void StrokeFrame(BView* view, BRect rect, rgb_color color);
	// The baseline that centres one line of the view's font inside the rectangle.
	static float CenteredBaseline(BView* view, BRect rect);
	// The height of one line of the view's font, rounded up.
	static float LineHeight(BView* view);
	static rgb_color Mix(rgb_color a, rgb_color b, float amountOfB);
};
