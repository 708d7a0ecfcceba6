/*
 * Paints the body of an alert and breaks its text into lines. Wrap is static so that the alert can
 * work out its height before the view exists; the view then draws the lines it was given at a
 * fixed pitch and never wraps them again. FittingEnd serves Wrap for words too wide for a line.
 * Screen readers get the text as a single label instead of separate lines.
 */
#include "AlertView.h"

#include "AccessibleNode.h"
#include <Alert.h>

#include "ControlLook.h"
#include "Utf8.h"

#include <Alert.h>

#include <algorithm>
#include <cmath>

namespace {

// The end of the longest run of whole characters of text from start to at most end that fits
// in width, one character at least. Found by doubling and halving the run, so that a word far
// wider than the line costs about as much as one line of it.
size_t FittingEnd(const BFont& font, const std::string& text, size_t start, size_t end, float width)
{
	std::vector<size_t> ends; // ends[n - 1]: the end of the first n characters
	// Finds character ends only as far as asked and returns how many exist, up to count, so a very
	// long word is not walked to its end needlessly.
	auto reach = [&](size_t count) {
		while (ends.size() < count && (ends.empty() ? start : ends.back()) < end)
			ends.push_back(size_t(Utf8::Next(text, int32(ends.empty() ? start : ends.back()))));
		return std::min(count, ends.size());
	};
	auto fits = [&](size_t count) {
		return font.StringWidth(text.substr(start, ends[count - 1] - start).c_str()) <= width;
	};
	// The first character is accepted unmeasured, so the caller always advances even when width is
	// too small for it. This needs start < end.
	size_t good = reach(1);
	size_t bad = 0;
	// A bad of 0 means no run has been too wide yet. If 11 of 40 characters fit, 2, 4 and 8 pass
	// and 16 fails; halving then tries 12, 10 and 11 and settles on 11.
	while (bad == 0) {
		size_t next = reach(good * 2);
		// No growth means the run has reached end and all of it fits.
		if (next == good)
			return ends[good - 1];
		if (fits(next))
			good = next;
		else
			bad = next;
	}
	while (bad - good > 1) {
		size_t middle = (good + bad) / 2;
		if (fits(middle))
			good = middle;
		else
			bad = middle;
	}
	return ends[good - 1];
}

} // namespace

const float AlertView::kStripeWidth = 30;
const float AlertView::kIconLeft = 14;
const float AlertView::kIconTop = 12;
const float AlertView::kIconSize = 32;

// The text origin is the top left of the first line, not its baseline.
AlertView::AlertView(BRect frame, int32 type, std::vector<std::string> lines, BPoint textOrigin,
	float lineHeight)
	: BView(frame, "alert", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
	  fType(type),
	  fLines(std::move(lines)),
	  fTextOrigin(textOrigin),
	  fLineHeight(lineHeight)
{
	SetViewColor(ControlLook::Panel());
	SetLowColor(ControlLook::Panel());
}

AlertView::~AlertView()
{
}

void AlertView::Draw(BRect)
{
	BRect bounds = Bounds();
	SetHighColor(ControlLook::Panel());
	FillRect(bounds);
	SetHighColor(ControlLook::Mix(ControlLook::Panel(), ControlLook::Shadow(), 0.35f));
	FillRect(BRect(bounds.left, bounds.top, bounds.left + kStripeWidth - 1, bounds.bottom));
	ControlLook::DrawBevel(this, bounds, true);
	if (fType != B_EMPTY_ALERT)
		DrawIcon();

	SetHighColor(ControlLook::Text());
	SetLowColor(ControlLook::Panel());
	font_height height;
	GetFontHeight(&height);
	// DrawString places text by its baseline, so the first line is moved down by the ascent.
	float baseline = fTextOrigin.y + std::ceil(height.ascent);
	for (const std::string& line : fLines) {
		DrawString(line.c_str(), BPoint(fTextOrigin.x, baseline));
		baseline += fLineHeight;
	}
}

// Picks a colour and a sign by type: an idea shares the warning's yellow but shows the "i", and
// types not named in the switch are blue.
void AlertView::DrawIcon()
{
	BRect icon(kIconLeft, kIconTop, kIconLeft + kIconSize - 1, kIconTop + kIconSize - 1);
	rgb_color fill;
	switch (fType) {
		case B_WARNING_ALERT:
		case B_IDEA_ALERT:
			fill = make_color(236, 188, 40);
			break;
		case B_STOP_ALERT:
			fill = make_color(200, 40, 40);
			break;
		default:
			fill = make_color(56, 104, 200);
			break;
	}
	// A darker disc first, then the fill inset by one pixel, which leaves a thin rim.
	SetHighColor(ControlLook::Mix(fill, make_color(0, 0, 0), 0.35f));
	FillEllipse(icon);
	SetHighColor(fill);
	FillEllipse(icon.InsetByCopy(1, 1));
	SetHighColor(ControlLook::Light());
	// With the icon spanning 14 to 45 this is 30, so a bar from cx - 2 to cx + 1 covers 28 to 31,
	// its exact middle.
	float cx = icon.left + kIconSize / 2;
	if (fType == B_INFO_ALERT || fType == B_IDEA_ALERT) {
		// "i": a dot over a stem.
		FillRect(BRect(cx - 2, icon.top + 6, cx + 1, icon.top + 9));
		FillRect(BRect(cx - 2, icon.top + 12, cx + 1, icon.bottom - 6));
		FillRect(BRect(cx - 4, icon.top + 12, cx - 2, icon.top + 13));
		FillRect(BRect(cx - 4, icon.bottom - 7, cx + 3, icon.bottom - 6));
	} else {
		// "!": a stem over a dot.
		FillRect(BRect(cx - 2, icon.top + 6, cx + 1, icon.bottom - 12));
		// With the icon's bottom at 43 the stem ends at 31 and the dot covers 34 to 37, two rows
		// below.
		FillRect(BRect(cx - 2, icon.bottom - 9, cx + 1, icon.bottom - 6));
	}
}

// Fills each line word by word and measures the whole candidate line every time. If ten equal
// characters fit, "hello brave world" becomes three lines, since any two words with their blank
// take eleven.
std::vector<std::string> AlertView::Wrap(const BFont& font, const std::string& text, float width)
{
	std::vector<std::string> lines;
	size_t start = 0;
	// The <= lets empty text through once, so the result has at least one line.
	while (start <= text.size()) {
		size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string paragraph = text.substr(start, end - start);
		start = end + 1;

		std::string line;
		size_t i = 0;
		while (i < paragraph.size()) {
			// The next word with the blanks before it.
			size_t wordEnd = i;
			while (wordEnd < paragraph.size() && paragraph[wordEnd] == ' ')
				wordEnd++;
			while (wordEnd < paragraph.size() && paragraph[wordEnd] != ' ')
				wordEnd++;
			if (!line.empty()) {
				if (font.StringWidth((line + paragraph.substr(i, wordEnd - i)).c_str()) <= width) {
					line += paragraph.substr(i, wordEnd - i);
					i = wordEnd;
					continue;
				}
				// The word does not fit: close the line, drop the blanks at the break and look at
				// the word again on an empty line.
				lines.push_back(line);
				line.clear();
				while (i < paragraph.size() && paragraph[i] == ' ')
					i++;
				continue;
			}
			// A word wider than the line is broken between characters.
			size_t cut = FittingEnd(font, paragraph, i, wordEnd, width);
			if (cut == wordEnd) {
				line = paragraph.substr(i, wordEnd - i);
				i = wordEnd;
				continue;
			}
			lines.push_back(paragraph.substr(i, cut - i));
			// The rest of the broken word goes round again and may share its line with the words
			// after it.
			i = cut;
		}
		lines.push_back(line);
		if (end == text.size())
			break;
	}
	// Blank lines at the end would only make the alert taller; the first line stays even if empty.
	while (lines.size() > 1 && lines.back().empty())
		lines.pop_back();
	return lines;
}

void AlertView::DescribeAccessible(AccessibleNode* node, AccessibleNames*)
{
	// A panel holding the text, read as one label, and the buttons.
	node->role = AccessibleNode::kPanel;
	std::string text;
	// The alert's own text is preferred, because the lines may have been cut to the screen and
	// have lost their original breaks.
	BAlert* alert = dynamic_cast<BAlert*>(Window());
	if (alert != NULL)
		text = alert->Text();
	else {
		for (const std::string& line : fLines)
			text += (text.empty() ? "" : " ") + line;
	}
	AccessibleNode& label = node->AddChild(AccessibleNode::kLabel, text);
	label.frame = node->frame;
	// Only these two states pass to the label; focus and the rest stay with the panel.
	label.states = node->states & (AccessibleNode::kShowing | AccessibleNode::kEnabled);
}
