/*
 * Writes a text picture of each window to a file, for tests that read what a running program
 * shows. While a view draws, WillDraw() drops the strings about to be replaced and DrewString()
 * records the new ones. Rendered() then has Describe() walk the view tree, adds the recorded
 * strings, and replaces the window's file if the text changed. The records are shared by the
 * windows under one lock, which is not held during the file write. Forget() and WindowGone() must
 * run when a view or window goes, since records are keyed by address.
 */
#include "Inspector.h"

#include <Control.h>
#include <ListView.h>
#include <Menu.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <StringView.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <typeinfo>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// A string as last drawn, with its pen in the view's own coordinates, so it can be compared with
// the view's bounds and update rectangle.
struct Drawn {
	BPoint where;
	std::string text;
};

// The lock guards the three maps. The view and window pointers are just keys here and are not
// followed.
struct Shared {
	std::mutex lock;
	std::unordered_map<const BView*, std::vector<Drawn>> drawn;
	std::map<std::string, std::string> written; // file -> its text
	// The path last written for a window, kept so that the old file can be removed when the title
	// changes.
	std::unordered_map<const BWindow*, std::string> files;
};

// Never destroyed: windows may still draw while the process ends.
Shared& State()
{
	static Shared* state = new Shared;
	return *state;
}

// The first call reads the environment and later calls return that result. An unset variable and
// an empty one both give an empty string, which turns the inspector off.
const std::string& Folder()
{
	static const std::string folder = [] {
		const char* value = getenv("TESSOLT_INSPECT");
		return std::string(value != nullptr ? value : "");
	}();
	return folder;
}

// Keeps a text within one field of one line. The backslash is doubled too, so a real tab and a
// typed backslash followed by t stay distinct. NULL gives an empty field.
std::string Escape(const char* text)
{
	std::string out;
	for (const char* c = text != nullptr ? text : ""; *c != '\0'; c++) {
		switch (*c) {
			case '\t': out += "\\t"; break;
			case '\n': out += "\\n"; break;
			case '\\': out += "\\\\"; break;
			default: out += *c; break;
		}
	}
	return out;
}

// The %g format drops trailing zeros and keeps six significant digits: 12.50 becomes 12.5 and 100
// stays 100.
std::string Number(float value)
{
	char text[32];
	snprintf(text, sizeof(text), "%g", value);
	return text;
}

std::string Point(BPoint point)
{
	return Number(point.x) + "," + Number(point.y);
}

std::string Rect(BRect rect)
{
	return Number(rect.left) + "," + Number(rect.top) + "," + Number(rect.right) + "," + Number(rect.bottom);
}

// Dereferencing the view makes typeid give the class of the actual object, not BView. If
// demangling fails, the mangled name is used.
std::string ClassName(const BView* view)
{
	const char* mangled = typeid(*view).name();
	int status = 0;
	char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
	std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
	// The demangler allocates its result with malloc, so it is released with free, which also
	// accepts NULL.
	free(demangled);
	return name;
}

// Puts tabs between the fields and a line break at the end. It does not escape, so callers pass
// free text through Escape() first.
void Line(std::string* out, std::initializer_list<std::string> fields)
{
	bool first = true;
	for (const std::string& field : fields) {
		if (!first)
			*out += '\t';
		*out += field;
		first = false;
	}
	*out += '\n';
}

// Lists the items in order and goes into a submenu right after its own line. Readers rebuild the
// nesting from the depth, which starts at 1 for the field's menu.
void DescribeMenu(BMenu* menu, int depth, std::string* out)
{
	for (int32 i = 0; i < menu->CountItems(); i++) {
		BMenuItem* item = menu->ItemAt(i);
		if (item->IsSeparator()) {
			Line(out, {"item", std::to_string(depth), "separator"});
		} else if (item->Submenu() != nullptr) {
			Line(out, {"item", std::to_string(depth), "submenu", Escape(item->Label())});
			DescribeMenu(item->Submenu(), depth + 1, out);
		} else
			Line(out, {"item", std::to_string(depth), "item", Escape(item->Label())});
	}
}

void DescribeView(BView* view, int depth, BPoint windowOrigin, std::string* out)
{
	// Frame() is relative to the parent, so the place in the window is found by way of the screen:
	// a view at 110,70 on screen in a window at 100,50 gives 10,20.
	BRect inWindow = view->ConvertToScreen(view->Bounds()).OffsetByCopy(-windowOrigin.x, -windowOrigin.y);
	Line(out, {"view", std::to_string(depth), ClassName(view), Escape(view->Name()), Rect(view->Frame()),
		Rect(inWindow)});
	if (view->IsFocus())
		Line(out, {"focus"});
	if (view->IsHidden())
		Line(out, {"hidden"});
	// These checks are independent and not a chain, so a view that matches several types gets the
	// lines of each.
	if (BTextControl* text = dynamic_cast<BTextControl*>(view)) {
		// When typing is hidden the text itself stays out of the file and a marker takes its
		// place.
		if (text->IsTypingHidden())
			Line(out, {"typing", "hidden"});
		else
			Line(out, {"text", Escape(text->Text())});
	}
	if (BStringView* string = dynamic_cast<BStringView*>(view))
		Line(out, {"text", Escape(string->Text())});
	if (BControl* control = dynamic_cast<BControl*>(view)) {
		if (control->Label() != nullptr)
			Line(out, {"label", Escape(control->Label())});
		Line(out, {"value", std::to_string(control->Value())});
	}
	if (BMenuField* field = dynamic_cast<BMenuField*>(view)) {
		Line(out, {"label", Escape(field->Label())});
		Line(out, {"menulabel", Escape(field->MenuLabel())});
		if (field->Menu() != nullptr)
			DescribeMenu(field->Menu(), 1, out);
	}
	if (BListView* list = dynamic_cast<BListView*>(view)) {
		Line(out, {"rows", std::to_string(list->CountItems())});
		Line(out, {"selected", std::to_string(list->CurrentSelection())});
	}

	// The strings are copied under the lock, which is released before the children are described:
	// they take the same lock, and it is not recursive.
	std::vector<Drawn> drawn;
	{
		Shared& state = State();
		std::lock_guard<std::mutex> guard(state.lock);
		auto found = state.drawn.find(view);
		if (found != state.drawn.end())
			drawn = found->second;
	}
	// Reading order: by height first, then from the left, so 50,10 comes before 5,20.
	std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
		return a.where.y != b.where.y ? a.where.y < b.where.y : a.where.x < b.where.x;
	});
	for (const Drawn& d : drawn) {
		BPoint at = view->ConvertToScreen(d.where) - windowOrigin;
		Line(out, {"drawn", Point(at), Escape(d.text.c_str())});
	}

	for (int32 i = 0; i < view->CountChildren(); i++)
		DescribeView(view->ChildAt(i), depth + 1, windowOrigin, out);
}

// The process id keeps programs with equal titles apart, and the thread id does so for untitled
// windows. A slash would name a subfolder, so process 42 with the title a/b gives 42-a_b.txt.
std::string FileFor(BWindow* window)
{
	std::string name = window->Title();
	if (name.empty())
		name = "untitled-" + std::to_string(window->Thread());
	std::replace(name.begin(), name.end(), '/', '_');
	return std::to_string(getpid()) + "-" + name + ".txt";
}

} // namespace

bool Inspector::IsOn()
{
	return !Folder().empty();
}

// Has to run before the view draws; afterwards it would erase the strings just recorded inside the
// update.
void Inspector::WillDraw(BView* view, BRect update)
{
	if (!IsOn())
		return;
	BRect bounds = view->Bounds();
	Shared& state = State();
	std::lock_guard<std::mutex> guard(state.lock);
	// A lookup with find() adds no empty entry for views that have drawn no strings.
	auto found = state.drawn.find(view);
	if (found == state.drawn.end())
		return;
	// What is drawn again replaces what was there; what lies outside is no longer seen.
	std::erase_if(found->second, [&](const Drawn& d) {
		return update.Contains(d.where) || !bounds.Contains(d.where);
	});
}

// The length counts bytes, and the string need not end in a zero. A string drawn at the same pen
// replaces the earlier one, so repeated drawing does not pile up entries.
void Inspector::DrewString(BView* view, const char* string, int32 length, BPoint where)
{
	if (!IsOn() || view->Window() == nullptr)
		return;
	std::string text(string, length);
	Shared& state = State();
	std::lock_guard<std::mutex> guard(state.lock);
	std::vector<Drawn>& drawn = state.drawn[view];
	for (Drawn& d : drawn) {
		if (d.where == where) {
			d.text = text;
			return;
		}
	}
	drawn.push_back({where, text});
}

// Without this, a new view allocated at the same address would inherit the strings of the old one.
void Inspector::Forget(BView* view)
{
	if (!IsOn())
		return;
	Shared& state = State();
	std::lock_guard<std::mutex> guard(state.lock);
	state.drawn.erase(view);
}

std::string Inspector::Describe(BWindow* window)
{
	std::string out;
	Line(&out, {"window", Escape(window->Title())});
	const char* kind = "normal";
	// The feel is tested before the look, so a modal window without a border is reported as modal.
	if (window->Feel() == B_MODAL_APP_WINDOW_FEEL || window->Feel() == B_MODAL_SUBSET_WINDOW_FEEL
		|| window->Feel() == B_MODAL_ALL_WINDOW_FEEL)
		kind = "modal";
	else if (window->Look() == B_NO_BORDER_WINDOW_LOOK)
		kind = "popup";
	Line(&out, {"kind", kind});
	Line(&out, {"frame", Rect(window->Frame())});
	Line(&out, {"active", window->IsActive() ? "1" : "0"});
	if (window->CurrentFocus() != nullptr)
		Line(&out, {"focus", Escape(window->CurrentFocus()->Name())});
	for (int32 i = 0; i < window->CountChildren(); i++)
		DescribeView(window->ChildAt(i), 0, window->Frame().LeftTop(), &out);
	return out;
}

// The text is compared with what was last written to the path, so an update that changes nothing
// described leaves the file alone. A failed write is not remembered, and the next pass tries
// again.
void Inspector::Rendered(BWindow* window)
{
	if (!IsOn())
		return;
	std::string text = Describe(window);
	std::string path = Folder() + "/" + FileFor(window);
	Shared& state = State();
	{
		std::lock_guard<std::mutex> guard(state.lock);
		auto found = state.written.find(path);
		if (found != state.written.end() && found->second == text)
			return;
	}
	// Readers see the old text or the new one, never a part.
	std::string temporary = Folder() + "/." + FileFor(window) + ".tmp";
	// The temporary lies in the same folder, which lets rename() replace the target in one step.
	FILE* file = fopen(temporary.c_str(), "w");
	if (file == nullptr)
		return;
	bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
	// The order matters: fclose() runs even after a short write and reports errors from flushing,
	// and the rename happens only if both went well.
	if (fclose(file) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
		unlink(temporary.c_str());
		return;
	}
	std::lock_guard<std::mutex> guard(state.lock);
	state.written[path] = text;
	std::string& previous = state.files[window];
	// A changed title means a new path, so the file under the former title is removed once the new
	// one is in place.
	if (!previous.empty() && previous != path) {
		state.written.erase(previous);
		unlink(previous.c_str());
	}
	previous = path;
}

// Removes the window's file and what was remembered of it. A window that had no file written is
// not in the map, and nothing happens.
void Inspector::WindowGone(BWindow* window)
{
	if (!IsOn())
		return;
	Shared& state = State();
	std::lock_guard<std::mutex> guard(state.lock);
	auto found = state.files.find(window);
	if (found == state.files.end())
		return;
	state.written.erase(found->second);
	unlink(found->second.c_str());
	state.files.erase(found);
}
