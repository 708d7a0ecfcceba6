/*
 * Keeps an in-memory record of each surface, so that callers can watch and drive windows without a
 * screen. Surface calls arrive by id, change the record under fLock and wake the waiting queries
 * through fChanged. Injected input goes the other way: a message is built, checked in Post against
 * the shown and modal state, and sent to the surface's target. Focus changes are gathered as notes
 * while the lock is held, and Tell sends them after it is released. Ids count up from 1 and are
 * not reused, so a stale id simply finds no record.
 */
#include "HeadlessDisplay.h"

#include <AppDefs.h>

#include <chrono>
#include <cstring>

// One surface of the headless display; it reports everything to the display under its id.
class HeadlessSurface : public DisplaySurface {
public:
	HeadlessSurface(HeadlessDisplay* display, int32 id) : fDisplay(display), fId(id) {}
	// Drops the record and hands on the focus, so the display must outlive its surfaces.
	virtual ~HeadlessSurface() { fDisplay->Removed(fId); }

	virtual void Show() { fDisplay->Shown(fId, true); }
	virtual void Hide() { fDisplay->Shown(fId, false); }
	virtual void SetTitle(const char* title)
	{
		std::string text = title != nullptr ? title : "";
		fDisplay->Update(fId, [&](HeadlessDisplay::Record& r) { r.info.title = text; });
	}
	virtual void MoveTo(BPoint where)
	{
		fDisplay->Update(fId, [&](HeadlessDisplay::Record& r) { r.info.frame.OffsetTo(where); });
	}
	virtual void ResizeTo(float width, float height)
	{
		// BRect edges are inclusive: a width of 99 from left 10 gives right 109, which covers 100
		// pixels.
		fDisplay->Update(fId, [&](HeadlessDisplay::Record& r) {
			r.info.frame.right = r.info.frame.left + width;
			r.info.frame.bottom = r.info.frame.top + height;
		});
	}
	virtual void Raise() { fDisplay->Raised(fId); }
	virtual void SetTextCaret(BRect caret)
	{
		fDisplay->Update(fId, [&](HeadlessDisplay::Record& r) { r.info.text_caret = caret; });
	}
	virtual void Present(const uint32* pixels, int32 width, int32 height, int32 stride, BRect)
	{
		fDisplay->Presented(fId, pixels, width, height, stride);
	}

private:
	HeadlessDisplay* fDisplay;
	int32 fId;
};

namespace {

// Turns a timeout in microseconds into one fixed point on the steady clock, so repeated wakes do
// not stretch a wait and a change of the wall clock does not disturb it.
std::chrono::steady_clock::time_point Deadline(bigtime_t timeout)
{
	return std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
}

} // namespace

rgb_color HeadlessFrame::ColorAt(int32 x, int32 y) const
{
	if (x < 0 || y < 0 || x >= width || y >= height)
		return make_color(0, 0, 0, 0);
	// Red is in bits 16 to 23: 0x00112233 gives (17, 34, 51). The index is widened before
	// multiplying, so a large frame cannot overflow int32.
	uint32 word = pixels[(size_t)y * width + x];
	return make_color((word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff, 255);
}

HeadlessDisplay::HeadlessDisplay() = default;

HeadlessDisplay::~HeadlessDisplay() = default;

HeadlessDisplay* HeadlessDisplay::Get()
{
	// The cast yields NULL for a driver of another class as well as for a null one.
	return dynamic_cast<HeadlessDisplay*>(DisplayDriver::Default());
}

DisplaySurface* HeadlessDisplay::CreateSurface(const SurfaceOptions& options, const BMessenger& target)
{
	std::lock_guard<std::mutex> guard(fLock);
	// Width() is right minus left, one less than the pixels covered. With the limit at 16384, a
	// frame from 0 to 16383 counts as 16384 and passes; one pixel more is refused before an id is
	// used up.
	if (options.frame.Width() + 1 > fSurfaceLimit || options.frame.Height() + 1 > fSurfaceLimit)
		return nullptr;
	int32 id = fNextId++;
	Record& record = fRecords[id];
	record.info.id = id;
	record.info.title = options.title;
	record.info.frame = options.frame;
	record.info.kind = options.kind;
	record.info.resizable = options.resizable;
	record.info.zoomable = options.zoomable;
	record.info.closable = options.closable;
	record.target = target;
	// The new record is already in the map, but its surface pointer is still null, so it cannot
	// become its own parent. A parent without a record leaves the id at -1.
	for (const auto& [otherId, other] : fRecords) {
		if (options.parent != nullptr && other.surface == options.parent)
			record.info.parent = otherId;
	}
	HeadlessSurface* surface = new HeadlessSurface(this, id);
	record.surface = surface;
	fChanged.notify_all();
	return surface;
}

BRect HeadlessDisplay::ScreenFrame() const
{
	std::lock_guard<std::mutex> guard(fLock);
	return fScreen;
}

void HeadlessDisplay::SetScreenFrame(BRect frame)
{
	std::lock_guard<std::mutex> guard(fLock);
	fScreen = frame;
}

void HeadlessDisplay::SetSurfaceLimit(int32 pixels)
{
	std::lock_guard<std::mutex> guard(fLock);
	fSurfaceLimit = pixels;
}

int32 HeadlessDisplay::Scale() const
{
	return 1;
}

status_t HeadlessDisplay::SetClipboardText(const std::string& text)
{
	std::lock_guard<std::mutex> guard(fLock);
	fClipboard = text;
	return B_OK;
}

status_t HeadlessDisplay::GetClipboardText(std::string* text)
{
	if (text == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fLock);
	*text = fClipboard;
	return B_OK;
}

// #pragma mark - surfaces

void HeadlessDisplay::Tell(const std::vector<Note>& notes)
{
	// Runs without fLock: the notes hold their own copies of the targets, so they can be sent even
	// after a record is erased, and a send cannot block other users of the display.
	for (const Note& note : notes) {
		BMessage message(B_WINDOW_ACTIVATED);
		message.AddInt64("when", system_time());
		message.AddBool("active", note.active);
		note.target.SendMessage(&message);
	}
}

// Moves the focus, with fLock held by the caller, and queues the loser's note before the gainer's.
// Naming the current holder again adds no notes. An id without a record, such as -1, leaves
// nothing focused.
void HeadlessDisplay::SetActiveLocked(int32 id, std::vector<Note>* notes)
{
	if (id == fActive)
		return;
	auto old = fRecords.find(fActive);
	if (old != fRecords.end()) {
		old->second.info.active = false;
		notes->push_back({old->second.target, false});
	}
	fActive = -1;
	auto now = fRecords.find(id);
	if (now != fRecords.end()) {
		fActive = id;
		now->second.info.active = true;
		notes->push_back({now->second.target, true});
	}
}

// Picks the next holder when the focused surface is hidden or removed; if another surface has the
// focus, nothing changes. A shown parent comes first: with 1 and 2 shown, closing modal 3 whose
// parent is 1 focuses 1, not 2. The record of gone must still exist, or its parent cannot be
// found.
void HeadlessDisplay::FocusAfterLocked(int32 gone, std::vector<Note>* notes)
{
	if (fActive != gone)
		return;
	int32 next = -1;
	auto record = fRecords.find(gone);
	if (record != fRecords.end()) {
		auto parent = fRecords.find(record->second.info.parent);
		if (parent != fRecords.end() && parent->second.info.shown)
			next = parent->first;
	}
	if (next < 0) {
		// The map runs in ascending id order, so the last match is the most recently created
		// surface, not the most recently shown.
		for (const auto& [id, other] : fRecords) {
			if (id != gone && other.info.shown && other.info.kind != SURFACE_POPUP)
				next = id;
		}
	}
	SetActiveLocked(next, notes);
}

void HeadlessDisplay::Shown(int32 id, bool shown)
{
	std::vector<Note> notes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto record = fRecords.find(id);
		// A repeated Show or Hide stops here, so it neither moves the focus nor wakes the waiters.
		if (record == fRecords.end() || record->second.info.shown == shown)
			return;
		record->second.info.shown = shown;
		if (shown && record->second.info.kind != SURFACE_POPUP)
			SetActiveLocked(id, &notes);
		else if (!shown)
			FocusAfterLocked(id, &notes);
		fChanged.notify_all();
	}
	Tell(notes);
}

void HeadlessDisplay::Raised(int32 id)
{
	std::vector<Note> notes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto record = fRecords.find(id);
		// Hidden surfaces and popups never take the focus here; a press on a popup leaves it where
		// it was.
		if (record == fRecords.end() || !record->second.info.shown
			|| record->second.info.kind == SURFACE_POPUP)
			return;
		SetActiveLocked(id, &notes);
		fChanged.notify_all();
	}
	Tell(notes);
}

// The change runs with fLock held and the mutex is not recursive, so it must touch only the record
// and not call the display.
void HeadlessDisplay::Update(int32 id, const std::function<void(Record&)>& change)
{
	std::lock_guard<std::mutex> guard(fLock);
	auto record = fRecords.find(id);
	if (record != fRecords.end()) {
		change(record->second);
		fChanged.notify_all();
	}
}

void HeadlessDisplay::Presented(int32 id, const uint32* pixels, int32 width, int32 height, int32 stride)
{
	if (pixels == nullptr || width <= 0 || height <= 0)
		return;
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fRecords.find(id);
	if (found == fRecords.end())
		return;
	Record& record = found->second;
	record.width = width;
	record.height = height;
	record.pixels.resize((size_t)width * height);
	// stride is in bytes, while the copy is packed without padding. For width 3 and stride 16, row
	// 1 is read at byte 16 and stored from word 3.
	for (int32 y = 0; y < height; y++) {
		const uint32* row = reinterpret_cast<const uint32*>(reinterpret_cast<const uint8*>(pixels)
			+ (size_t)y * stride);
		memcpy(&record.pixels[(size_t)y * width], row, (size_t)width * 4);
	}
	// Serials are shared by all surfaces, so one surface's numbers rise but may skip. They start
	// at 1, which keeps 0 free to mean no frame yet.
	record.info.frame_serial = fNextSerial++;
	fChanged.notify_all();
}

void HeadlessDisplay::Removed(int32 id)
{
	std::vector<Note> notes;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto record = fRecords.find(id);
		if (record == fRecords.end())
			return;
		// Marked hidden and replaced as focus holder before the erase, because FocusAfterLocked
		// still needs this record for its parent and target.
		record->second.info.shown = false;
		FocusAfterLocked(id, &notes);
		fRecords.erase(id);
		fChanged.notify_all();
	}
	Tell(notes);
}

std::vector<HeadlessSurfaceInfo> HeadlessDisplay::Surfaces() const
{
	std::lock_guard<std::mutex> guard(fLock);
	std::vector<HeadlessSurfaceInfo> list;
	for (const auto& [id, record] : fRecords)
		list.push_back(record.info);
	return list;
}

status_t HeadlessDisplay::GetSurface(int32 id, HeadlessSurfaceInfo* info) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto record = fRecords.find(id);
	if (record == fRecords.end())
		return B_BAD_VALUE;
	if (info != nullptr)
		*info = record->second.info;
	return B_OK;
}

status_t HeadlessDisplay::GetTarget(int32 id, BMessenger* target) const
{
	std::lock_guard<std::mutex> guard(fLock);
	auto record = fRecords.find(id);
	if (record == fRecords.end() || target == nullptr)
		return B_BAD_VALUE;
	*target = record->second.target;
	return B_OK;
}

int32 HeadlessDisplay::SurfaceId(const DisplaySurface* surface) const
{
	std::lock_guard<std::mutex> guard(fLock);
	for (const auto& [id, record] : fRecords) {
		if (surface != nullptr && record.surface == surface)
			return id;
	}
	return -1;
}

int32 HeadlessDisplay::FindSurface(const char* title) const
{
	std::lock_guard<std::mutex> guard(fLock);
	int32 found = -1;
	// Later ids overwrite earlier ones, so of several surfaces with the same title the newest
	// wins.
	for (const auto& [id, record] : fRecords) {
		if (title != nullptr && record.info.title == title)
			found = id;
	}
	return found;
}

int32 HeadlessDisplay::WaitForSurface(const char* title, bigtime_t timeout) const
{
	std::unique_lock<std::mutex> guard(fLock);
	int32 found = -1;
	// The condition is tested before the first wait, so a surface already shown is returned at
	// once, even with a timeout of 0.
	fChanged.wait_until(guard, Deadline(timeout), [&] {
		for (const auto& [id, record] : fRecords) {
			if (title != nullptr && record.info.title == title && record.info.shown)
				found = id;
		}
		return found >= 0;
	});
	return found;
}

status_t HeadlessDisplay::WaitForFrame(int32 id, uint64 after, bigtime_t timeout, HeadlessFrame* frame) const
{
	std::unique_lock<std::mutex> guard(fLock);
	bool gone = false;
	// Also stops when the surface goes, so a caller does not sit out the timeout for a frame that
	// cannot come. Passing the last serial seen as after waits for a newer frame; passing 0
	// accepts the first one.
	bool ready = fChanged.wait_until(guard, Deadline(timeout), [&] {
		auto record = fRecords.find(id);
		gone = record == fRecords.end();
		return gone || record->second.info.frame_serial > after;
	});
	if (gone)
		return B_BAD_VALUE;
	if (!ready)
		return B_TIMED_OUT;
	if (frame != nullptr) {
		// The lookup cannot fail: the lock has been held since the condition last found the
		// record.
		const Record& record = fRecords.find(id)->second;
		frame->width = record.width;
		frame->height = record.height;
		frame->serial = record.info.frame_serial;
		frame->pixels = record.pixels;
	}
	return B_OK;
}

status_t HeadlessDisplay::WaitForRemoval(int32 id, bigtime_t timeout) const
{
	std::unique_lock<std::mutex> guard(fLock);
	// An id that was never given out counts as gone and returns B_OK at once.
	bool gone = fChanged.wait_until(guard, Deadline(timeout),
		[&] { return fRecords.find(id) == fRecords.end(); });
	return gone ? B_OK : B_TIMED_OUT;
}

status_t HeadlessDisplay::GetFrame(int32 id, HeadlessFrame* frame) const
{
	if (frame == nullptr)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(fLock);
	auto found = fRecords.find(id);
	if (found == fRecords.end())
		return B_BAD_VALUE;
	const Record& record = found->second;
	if (record.info.frame_serial == 0)
		return B_NO_INIT;
	frame->width = record.width;
	frame->height = record.height;
	frame->serial = record.info.frame_serial;
	frame->pixels = record.pixels;
	return B_OK;
}

status_t HeadlessDisplay::SaveFrame(int32 id, const char* path) const
{
	HeadlessFrame frame;
	// GetFrame hands over a copy, so the file is written without holding fLock.
	status_t status = GetFrame(id, &frame);
	if (status != B_OK)
		return status;
	return SavePNG(frame, path);
}

// #pragma mark - input

status_t HeadlessDisplay::Post(int32 id, const BMessage& message, bool input, bool evenUnderModal)
{
	BMessenger target;
	{
		std::lock_guard<std::mutex> guard(fLock);
		auto found = fRecords.find(id);
		if (found == fRecords.end())
			return B_BAD_VALUE;
		// Only input is checked against the window state; other messages reach hidden surfaces
		// too. A modal blocks just the surface named as its direct parent, so with modal 3 over 1,
		// input for 2 still passes.
		if (input) {
			if (!found->second.info.shown)
				return B_NOT_ALLOWED;
			for (const auto& [otherId, other] : fRecords) {
				if (!evenUnderModal && other.info.shown && other.info.kind == SURFACE_MODAL
					&& other.info.parent == id)
					return B_NOT_ALLOWED;
			}
		}
		// The target is copied out so that the send happens after the lock is released.
		target = found->second.target;
	}
	BMessage copy(message);
	return target.SendMessage(&copy);
}

status_t HeadlessDisplay::MouseDown(int32 id, BPoint where, uint32 buttons, uint32 modifiers, int32 clicks)
{
	BMessage message(B_MOUSE_DOWN);
	message.AddInt64("when", system_time());
	message.AddPoint("where", where);
	message.AddInt32("buttons", (int32)buttons);
	message.AddInt32("modifiers", (int32)modifiers);
	message.AddInt32("clicks", clicks);
	// The press is sent before the focus moves, so a refused press does not focus the surface.
	status_t status = Post(id, message, true);
	if (status == B_OK)
		Raised(id); // clicking a window focuses it
	return status;
}

status_t HeadlessDisplay::MouseUp(int32 id, BPoint where, uint32 modifiers)
{
	BMessage message(B_MOUSE_UP);
	message.AddInt64("when", system_time());
	message.AddPoint("where", where);
	message.AddInt32("buttons", 0);
	message.AddInt32("modifiers", (int32)modifiers);
	return Post(id, message, true);
}

status_t HeadlessDisplay::MouseMoved(int32 id, BPoint where, uint32 buttons)
{
	BMessage message(B_MOUSE_MOVED);
	message.AddInt64("when", system_time());
	message.AddPoint("where", where);
	message.AddInt32("buttons", (int32)buttons);
	return Post(id, message, true);
}

status_t HeadlessDisplay::Click(int32 id, BPoint where, uint32 modifiers, int32 clicks)
{
	// Stops at the first failure, so no release is sent for a press that was refused.
	status_t status = MouseMoved(id, where);
	if (status == B_OK)
		status = MouseDown(id, where, B_PRIMARY_MOUSE_BUTTON, modifiers, clicks);
	if (status == B_OK)
		status = MouseUp(id, where, modifiers);
	return status;
}

status_t HeadlessDisplay::Wheel(int32 id, float deltaX, float deltaY)
{
	BMessage message(B_MOUSE_WHEEL_CHANGED);
	message.AddInt64("when", system_time());
	message.AddFloat("be:wheel_delta_x", deltaX);
	message.AddFloat("be:wheel_delta_y", deltaY);
	return Post(id, message, true);
}

// Builds the message for both key directions. The first byte goes in twice, signed and unsigned:
// for a character starting with 0xC3, byte is -61 and raw_char is 195. Null bytes give an empty
// string and zeros.
static BMessage KeyMessage(uint32 what, const char* bytes, uint32 modifiers, int32 key)
{
	BMessage message(what);
	message.AddInt64("when", system_time());
	message.AddString("bytes", bytes != nullptr ? bytes : "");
	message.AddInt8("byte", bytes != nullptr ? (int8)bytes[0] : 0);
	message.AddInt32("key", key);
	message.AddInt32("modifiers", (int32)modifiers);
	message.AddInt32("raw_char", bytes != nullptr ? (int32)(uint8)bytes[0] : 0);
	return message;
}

status_t HeadlessDisplay::KeyDown(int32 id, const char* bytes, uint32 modifiers, int32 key)
{
	return Post(id, KeyMessage(B_KEY_DOWN, bytes, modifiers, key), true);
}

status_t HeadlessDisplay::KeyUp(int32 id, const char* bytes, uint32 modifiers, int32 key)
{
	return Post(id, KeyMessage(B_KEY_UP, bytes, modifiers, key), true);
}

status_t HeadlessDisplay::PressKey(int32 id, const char* bytes, uint32 modifiers, int32 key)
{
	status_t status = KeyDown(id, bytes, modifiers, key);
	if (status == B_OK)
		status = KeyUp(id, bytes, modifiers, key);
	return status;
}

status_t HeadlessDisplay::TypeText(int32 id, const char* utf8)
{
	if (utf8 == nullptr)
		return B_BAD_VALUE;
	const char* p = utf8;
	while (*p != '\0') {
		const char* start = p++;
		// UTF-8 continuation bytes have 10 as their top bits. A two-byte character such as C3 A9
		// therefore stays together as one key press, and the terminating zero ends the loop.
		while ((*p & 0xc0) == 0x80)
			p++;
		std::string character(start, p - start);
		status_t status = PressKey(id, character.c_str());
		// Characters typed before the failure have already been delivered.
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t HeadlessDisplay::Drop(int32 id, BPoint where, const BMessage& message)
{
	BMessage drop(message);
	// Adding to an existing name would append a second value, so an old point is removed first and
	// readers of the first value get this one.
	drop.RemoveName("_drop_point_");
	drop.AddPoint("_drop_point_", where);
	// A drop waits in the window's queue while a modal window is over it.
	drop.RemoveName("when");
	drop.AddInt64("when", system_time());
	// The surface must still be shown; only the modal check is skipped.
	return Post(id, drop, true, true);
}

status_t HeadlessDisplay::Close(int32 id)
{
	// Sent as input, so a hidden surface or one under a modal cannot be closed this way.
	return Post(id, BMessage(B_QUIT_REQUESTED), true);
}

status_t HeadlessDisplay::Activate(int32 id)
{
	// Only checks that the id is live: a hidden surface or a popup also gives B_OK, though Raised
	// leaves the focus alone.
	status_t status = GetSurface(id, nullptr);
	if (status == B_OK)
		Raised(id);
	return status;
}
