/*
 * Checks the colours a CPanelView works out, without looking at pixels. Setting the view colour,
 * in either form of SetViewColor, also sets the light and dark edge shades, which GetHighColor and
 * GetLowColor return. Attaching a panel gives it a view colour from its surroundings, and the
 * shades follow from that in the same way.
 */
#include "PanelView.h"

#include <Window.h>

#include <gtest/gtest.h>

namespace {

struct ShadeCase {
	rgb_color color, light, dark;
};

// Leaves alpha out, so a shade is judged by red, green and blue alone.
void ExpectRgb(rgb_color actual, rgb_color expected, const char* what)
{
	EXPECT_EQ(actual.red, expected.red) << what;
	EXPECT_EQ(actual.green, expected.green) << what;
	EXPECT_EQ(actual.blue, expected.blue) << what;
}

} // namespace

TEST(PanelView, ShadesFollowTheViewColour)
{
	// Per channel, light is the value plus 34, at most 255, and dark is the value minus 51, at
	// least 0. So 222 gives 255 and 171, and 52 gives 86 and 1.
	const ShadeCase cases[] = {
		{make_color(222, 219, 222, 0), make_color(255, 253, 255), make_color(171, 168, 171)},
		{make_color(0, 0, 0), make_color(34, 34, 34), make_color(0, 0, 0)},
		{make_color(255, 255, 255), make_color(255, 255, 255), make_color(204, 204, 204)},
		{make_color(51, 52, 220), make_color(85, 86, 254), make_color(0, 1, 169)},
		{make_color(221, 221, 221), make_color(255, 255, 255), make_color(170, 170, 170)},
	};
	for (const ShadeCase& c : cases) {
		CPanelView panel(BRect(0, 0, 9, 9), "p", B_FOLLOW_NONE, B_WILL_DRAW, true);
		panel.SetViewColor(c.color);
		ExpectRgb(panel.GetHighColor(), c.light, "light");
		ExpectRgb(panel.GetLowColor(), c.dark, "dark");
		EXPECT_EQ(panel.ViewColor(), c.color);
		EXPECT_EQ(panel.LowColor(), c.color);

		CPanelView byValues(BRect(0, 0, 9, 9), "q", B_FOLLOW_NONE, B_WILL_DRAW, false);
		byValues.SetViewColor(c.color.red, c.color.green, c.color.blue, c.color.alpha);
		ExpectRgb(byValues.GetHighColor(), c.light, "light by values");
		ExpectRgb(byValues.GetLowColor(), c.dark, "dark by values");
		EXPECT_EQ(byValues.ViewColor(), c.color);
	}
}

TEST(PanelView, TakesItsColourFromWhereItIsAttached)
{
	BWindow* window = new BWindow(BRect(10, 10, 109, 59), "panel", B_TITLED_WINDOW, 0);
	window->Lock();
	CPanelView* top = new CPanelView(BRect(0, 0, 99, 49), "top", B_FOLLOW_ALL_SIDES, B_WILL_DRAW, true);
	window->AddChild(top);
	EXPECT_EQ(top->ViewColor(), make_color(222, 219, 222, 0));
	ExpectRgb(top->GetHighColor(), make_color(255, 253, 255), "light");

	BView* black = new BView(BRect(0, 0, 50, 30), "black", B_FOLLOW_NONE, B_WILL_DRAW);
	black->SetViewColor(0, 0, 0, 255);
	window->AddChild(black);
	CPanelView* inner = new CPanelView(BRect(0, 0, 20, 20), "inner", B_FOLLOW_NONE, B_WILL_DRAW, true);
	black->AddChild(inner);
	// Inside another view the panel takes that view's colour, where directly in the window it took
	// 222, 219, 222.
	EXPECT_EQ(inner->ViewColor(), make_color(0, 0, 0, 255));
	ExpectRgb(inner->GetHighColor(), make_color(34, 34, 34), "light");
	ExpectRgb(inner->GetLowColor(), make_color(0, 0, 0), "dark");
	// Quit needs the lock taken above and destroys the window along with its views.
	window->Quit();
}
