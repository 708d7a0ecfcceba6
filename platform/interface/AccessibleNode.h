#pragma once

#include <Rect.h>
#include <SupportDefs.h>

#include <string>
#include <unordered_map>
#include <vector>

// What a screen reader is told of a view or window: its role, name, states, actions and text,
// and the parts it shows that are not views of their own (rows, menu items). Views fill it in
// BView::DescribeAccessible on the window's thread; the accessibility backend only reads copies.
struct AccessibleNode {
	enum Role : uint8 {
		kUnknown,
		kApplication,
		kFrame,
		kDialog,
		kAlert,
		kWindow,
		kPanel,
		kLabel,
		kPushButton,
		kCheckBox,
		kComboBox,
		kText,
		kPasswordText,
		kList,
		kListItem,
		kMenu,
		kMenuItem,
		kSeparator,
		kScrollPane,
		kScrollBar,
		kProgressBar,
	};

	enum : uint32 {
		kFocusable = 1 << 0,
		kFocused = 1 << 1,
		kCheckable = 1 << 2,
		kChecked = 1 << 3,
		kEnabled = 1 << 4,
		kSelectable = 1 << 5,
		kSelected = 1 << 6,
		kShowing = 1 << 7,
		kEditable = 1 << 8,
		kActive = 1 << 9,
		kModal = 1 << 10,
		kSingleLine = 1 << 11,
		kExpandable = 1 << 12,
		kExpanded = 1 << 13,
		kMultiSelectable = 1 << 14,
		kDefault = 1 << 15,
		kHorizontal = 1 << 16,
		kVertical = 1 << 17,
	};

	Role role = kUnknown;
	std::string name;
	std::string description;
	uint32 states = 0;
	BRect frame;                      // on screen
	std::vector<std::string> actions; // "press", "toggle", "open", "click"...
	bool hasText = false;             // offers its text, caret and selection
	std::string text;
	int32 caret = 0;                  // bytes into text
	int32 selectionStart = 0;
	int32 selectionEnd = 0;
	bool hasSelection = false;        // offers which of its parts are selected (a combo box's choice)
	bool hasValue = false;
	double value = 0;
	double maxValue = 0;
	const void* labelledBy = nullptr; // the view whose text names this one
	const void* identity = nullptr;   // what it stands for: the view, a row, a menu item
	const void* owner = nullptr;      // set by the walker: the view it belongs to
	std::vector<int32> path;          // set by the walker: from the owner's node down to it
	std::vector<AccessibleNode> children;

	AccessibleNode& AddChild(Role role, const std::string& name);
	void Set(uint32 state, bool on) { states = on ? states | state : states & ~state; }
	bool Has(uint32 state) const { return (states & state) != 0; }
};

// The path of indices from a view's node down to one of its parts, and the action asked for.
struct AccessibleAction {
	std::vector<int32> path;
	std::string name;
};

// The texts a window's parts were known by: rows are named by what they draw, which is drawn
// once, not at every description of the window.
class AccessibleNames {
public:
	// The name kept for part at this description or the one before.
	const std::string* Find(const void* part) const;
	void Keep(const void* part, const std::string& name);
	// A new description begins: what the last one did not keep is forgotten.
	void Next();

private:
	std::unordered_map<const void*, std::string> fLast;
	std::unordered_map<const void*, std::string> fNow;
};
