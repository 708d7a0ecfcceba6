#include "Accessibility.h"

#include "AccessibleTreeBuilder.h"
#include "AtkBackend.h"

#include <AccessibleNode.h>
#include <Message.h>
#include <View.h>
#include <Window.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

enum {
	kNotStarted,
	kLooking,
	kOn,
	kOff,
};

std::atomic<int> sState{kNotStarted};

struct Shared {
	std::mutex lock;
	// What each window's rows were called at its last description; only its thread uses its own.
	std::unordered_map<const BWindow*, std::unique_ptr<AccessibleNames>> names;
	// The windows that drew before the bus was served, asked to describe themselves once it is.
	std::unordered_map<const BWindow*, BMessenger> waiting;
};

// Never destroyed: windows may still draw while the process ends.
Shared& State()
{
	static Shared* shared = new Shared;
	return *shared;
}

AccessibleNames* NamesOf(const BWindow* window)
{
	Shared& shared = State();
	std::lock_guard<std::mutex> guard(shared.lock);
	std::unique_ptr<AccessibleNames>& names = shared.names[window];
	if (names == nullptr)
		names = std::make_unique<AccessibleNames>();
	return names.get();
}

// Every window that drew so far describes itself once the bus is served.
void AskEveryWindow()
{
	Shared& shared = State();
	std::unordered_map<const BWindow*, BMessenger> waiting;
	{
		std::lock_guard<std::mutex> guard(shared.lock);
		waiting.swap(shared.waiting);
	}
	for (auto& [window, messenger] : waiting)
		messenger.SendMessage(kMsgAccessibleDescribe);
}

void Wait(BWindow* window)
{
	Shared& shared = State();
	std::lock_guard<std::mutex> guard(shared.lock);
	shared.waiting.emplace(window, BMessenger(window));
}

void Start()
{
	int expected = kNotStarted;
	if (!sState.compare_exchange_strong(expected, kLooking))
		return;
	std::thread([] {
		bool served = AtkBackend::Run([] {
			sState.store(kOn);
			AskEveryWindow();
		});
		if (!served)
			sState.store(kOff);
	}).detach();
}

} // namespace

bool Accessibility::IsOn()
{
	return sState.load() == kOn;
}

void Accessibility::WindowChanged(BWindow* window)
{
	int state = sState.load();
	if (state == kNotStarted || state == kLooking) {
		Wait(window);
		Start();
		// The bus may have come up meanwhile, after the others were asked.
	}
	if (sState.load() != kOn)
		return;
	auto description = std::make_shared<AccessibleNode>(AccessibleTreeBuilder::Describe(window, NamesOf(window)));
	AtkBackend::Update(window, BMessenger(window), description);
}

void Accessibility::WindowGone(BWindow* window)
{
	if (sState.load() == kOn)
		AtkBackend::Remove(window);
	if (sState.load() == kOff)
		return;
	Shared& shared = State();
	std::lock_guard<std::mutex> guard(shared.lock);
	shared.names.erase(window);
	shared.waiting.erase(window);
}

void Accessibility::HandleMessage(BWindow* window, BMessage* message)
{
	if (message->what == kMsgAccessibleDescribe) {
		WindowChanged(window);
		return;
	}
	if (message->what != kMsgAccessibleAction || !IsOn())
		return;
	void* pointer = nullptr;
	const char* name = nullptr;
	if (message->FindPointer("view", &pointer) != B_OK || message->FindString("action", &name) != B_OK)
		return;
	BView* view = AccessibleTreeBuilder::FindView(window, pointer);
	if (view == nullptr)
		return;
	AccessibleAction action;
	action.name = name;
	int32 index = 0;
	for (int32 i = 0; message->FindInt32("path", i, &index) == B_OK; i++)
		action.path.push_back(index);
	if (action.name == "focus" && action.path.empty())
		view->MakeFocus(true);
	else
		view->DoAccessibleAction(action);
}
