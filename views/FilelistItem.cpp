/*
 * Holds one file reference and draws it as a list row: background, path, then icon. The path and
 * icon are looked up again at each drawing. Equality compares the references alone, and
 * CFilelistView builds its search index on that.
 */
#include "FilelistItem.h"

#include <Bitmap.h>
#include <File.h>
#include <NodeInfo.h>
#include <Path.h>
#include <View.h>

static const float kMinimumHeight = 17;

CFilelistItem::CFilelistItem(entry_ref* ref)
	: BListItem(0, true),
	  m_Ref(*ref)
{
}

CFilelistItem::~CFilelistItem()
{
}

entry_ref* CFilelistItem::Ref()
{
	// Must not be changed while the item is in a CFilelistView, whose index hashes these fields.
	return &m_Ref;
}

bool CFilelistItem::operator==(const CFilelistItem& other) const
{
	return m_Ref == other.m_Ref;
}

void CFilelistItem::Update(BView* owner, const BFont* font)
{
	BListItem::Update(owner, font);
	// The icon is 16 pixels high and starts one below the row's top, so a small font must not make
	// the row lower than 17.
	if (Height() < kMinimumHeight)
		SetHeight(kMinimumHeight);
}

void CFilelistItem::DrawItem(BView* owner, BRect frame, bool)
{
	rgb_color background;
	if (IsSelected())
		background = make_color(180, 180, 180, 255);
	else
		background = make_color(255, 255, 255, 255);

	owner->SetHighColor(background);
	owner->SetLowColor(background);
	owner->FillRect(frame, B_SOLID_HIGH);
	owner->SetHighColor(make_color(0, 0, 0, 255));

	BFont font(be_plain_font);
	font.SetSize(10);
	owner->SetFont(&font, B_FONT_ALL);
	// The icon covers 4 to 19 from the left edge, so the text starts clear of it at 24.
	owner->MovePenTo(frame.left + 24, frame.bottom - 4);

	BEntry entry;
	entry.SetTo(&m_Ref, false);
	BPath path;
	if (entry.GetPath(&path) == B_OK)
		owner->DrawString(path.Path());
	else
		owner->DrawString("<missing enclosure>");

	BFile file;
	file.SetTo(&m_Ref, B_READ_ONLY);
	if (file.InitCheck() != B_OK)
		return;

	BNodeInfo* nodeInfo = new BNodeInfo(&file);
	BBitmap* icon = new BBitmap(BRect(0, 0, 15, 15), B_CMAP8, false, false);
	if (nodeInfo->GetTrackerIcon(icon, B_MINI_ICON) == B_OK) {
		owner->SetDrawingMode(B_OP_OVER);
		owner->DrawBitmap(icon, BRect(0, 0, 15, 15),
			BRect(frame.left + 4, frame.top + 1, frame.left + 4 + 15, frame.top + 1 + 15));
		owner->SetDrawingMode(B_OP_COPY);
	}
	delete icon;
	delete nodeInfo;
}
