/*
 * Add and Clear change a list of texts and invalidate the view, and Draw lays the list out afresh
 * from the top, so no rows or positions are kept between draws. Each text goes through Wrap for
 * the width right of the mark column, and DrawMark paints beside its first row. Text that does not
 * fit the panel's height is not painted.
 */
#include "ReportView.h"

#include <cmath>

static const float kInset = 6;
static const float kMarkWidth = 14;

CReportView::CReportView(BRect frame, const char* name)
	: CPanelView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW, false)
{
}

CReportView::~CReportView()
{
}

void CReportView::AttachedToWindow()
{
	CPanelView::AttachedToWindow();
}

void CReportView::Clear()
{
	m_Lines.clear();
	Invalidate();
}

void CReportView::Add(Kind kind, const std::string& text)
{
	m_Lines.push_back({kind, text});
	Invalidate();
}

// Breaks at blanks; a word wider than the whole line is broken where it must be.
std::vector<std::string> CReportView::Wrap(const std::string& text, float width) const
{
	std::vector<std::string> rows;
	std::string row;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find(' ', start);
		std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
		start = end == std::string::npos ? text.size() : end + 1;
		std::string candidate = row.empty() ? word : row + " " + word;
		// An empty row takes the word even when it is too wide; the loop below then splits it.
		if (StringWidth(candidate.c_str()) <= width || row.empty()) {
			row = candidate;
		} else {
			rows.push_back(row);
			row = word;
		}
		while (StringWidth(row.c_str()) > width && row.size() > 1) {
			size_t cut = row.size() - 1;
			while (cut > 1 && StringWidth(row.c_str(), (int32)cut) > width)
				cut--;
			// Steps back over UTF-8 continuation bytes so that a character goes to the next row
			// whole: in "aé" (61 c3 a9) a cut at 2 moves back to 1.
			while (cut > 1 && ((unsigned char)row[cut] & 0xc0) == 0x80)
				cut--;
			rows.push_back(row.substr(0, cut));
			row = row.substr(cut);
		}
	}
	if (!row.empty())
		rows.push_back(row);
	return rows;
}

void CReportView::DrawMark(Kind kind, BPoint baseline)
{
	float x = baseline.x;
	float y = baseline.y;
	if (kind == kGood) {
		SetHighColor(0, 128, 0);
		StrokeLine(BPoint(x + 1, y - 4), BPoint(x + 3, y - 2));
		StrokeLine(BPoint(x + 3, y - 2), BPoint(x + 8, y - 8));
		StrokeLine(BPoint(x + 1, y - 5), BPoint(x + 3, y - 3));
		StrokeLine(BPoint(x + 3, y - 3), BPoint(x + 8, y - 9));
	} else if (kind == kBad) {
		SetHighColor(192, 0, 0);
		StrokeLine(BPoint(x + 1, y - 8), BPoint(x + 7, y - 2));
		StrokeLine(BPoint(x + 2, y - 8), BPoint(x + 8, y - 2));
		StrokeLine(BPoint(x + 7, y - 8), BPoint(x + 1, y - 2));
		StrokeLine(BPoint(x + 8, y - 8), BPoint(x + 2, y - 2));
	}
}

void CReportView::Draw(BRect updateRect)
{
	BRect bounds = Bounds();
	SetHighColor(ViewColor());
	FillRect(bounds.InsetByCopy(1, 1));
	CPanelView::Draw(updateRect);

	font_height height;
	GetFontHeight(&height);
	float lineHeight = std::ceil(height.ascent + height.descent + height.leading) + 1;
	float y = bounds.top + kInset + std::ceil(height.ascent);
	float textLeft = bounds.left + kInset + kMarkWidth;
	float width = bounds.right - kInset - textLeft;
	SetLowColor(ViewColor());
	for (const Line& line : m_Lines) {
		std::vector<std::string> rows = Wrap(line.text, width);
		for (size_t i = 0; i < rows.size(); i++) {
			// y is a baseline, so the descent is added; the first row that would reach the bottom
			// edge ends the drawing for the later lines too.
			if (y + std::ceil(height.descent) > bounds.bottom - 2)
				return;
			if (i == 0)
				DrawMark(line.kind, BPoint(bounds.left + kInset, y));
			// Set for each row, because DrawMark leaves green or red behind.
			SetHighColor(0, 0, 0);
			DrawString(rows[i].c_str(), BPoint(textLeft, y));
			y += lineHeight;
		}
		y += 2;
	}
}
