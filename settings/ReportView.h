#pragma once

#include "PanelView.h"

#include <string>
#include <vector>

// A sunken panel of short messages, each wrapped to the panel's width and marked as what
// worked, what did not, or a plain note.
class CReportView : public CPanelView {
public:
	enum Kind { kNote, kGood, kBad };
	struct Line {
		Kind kind;
		std::string text;
	};

	CReportView(BRect frame, const char* name);
	virtual ~CReportView();

	virtual void AttachedToWindow();
	virtual void Draw(BRect updateRect);

	void Clear();
	void Add(Kind kind, const std::string& text);
	const std::vector<Line>& Lines() const { return m_Lines; }

private:
	std::vector<std::string> Wrap(const std::string& text, float width) const;
	void DrawMark(Kind kind, BPoint baseline);

	std::vector<Line> m_Lines;
};
