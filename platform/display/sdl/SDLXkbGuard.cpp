// SDL 2.26's Wayland keyboard hands its xkbcommon state on without looking at it. A compositor
// whose seat has no keyboard at that moment (the last one went away, as an on-screen or a
// virtual keyboard does) sends no keymap to a new client, and then modifiers and keys all the
// same: SDL's state and keymap are NULL there and the process would crash. These are found
// before xkbcommon's own (the program exports them) and pass over a NULL state or keymap.
#include <xkbcommon/xkbcommon.h>

#include <dlfcn.h>

namespace {

// xkbcommon's own, from the library SDL loaded (linked or opened, globally or not).
template <typename Function>
Function real(const char* name)
{
	static_assert(sizeof(Function) == sizeof(void*));
	void* library = dlopen("libxkbcommon.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
	if (library == nullptr)
		return nullptr;
	void* symbol = dlvsym(library, name, "V_0.5.0");
	if (symbol == nullptr)
		symbol = dlsym(library, name);
	return reinterpret_cast<Function>(symbol);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) enum xkb_state_component
xkb_state_update_mask(struct xkb_state* state, xkb_mod_mask_t depressedMods, xkb_mod_mask_t latchedMods,
	xkb_mod_mask_t lockedMods, xkb_layout_index_t depressedLayout, xkb_layout_index_t latchedLayout,
	xkb_layout_index_t lockedLayout)
{
	using Function = decltype(&xkb_state_update_mask);
	static Function next = real<Function>("xkb_state_update_mask");
	if (state == nullptr || next == nullptr)
		return (enum xkb_state_component)0;
	return next(state, depressedMods, latchedMods, lockedMods, depressedLayout, latchedLayout, lockedLayout);
}

__attribute__((visibility("default"))) int
xkb_state_key_get_syms(struct xkb_state* state, xkb_keycode_t key, const xkb_keysym_t** symbols)
{
	using Function = decltype(&xkb_state_key_get_syms);
	static Function next = real<Function>("xkb_state_key_get_syms");
	if (state == nullptr || next == nullptr) {
		if (symbols != nullptr)
			*symbols = nullptr;
		return 0;
	}
	return next(state, key, symbols);
}

__attribute__((visibility("default"))) void
xkb_keymap_key_for_each(struct xkb_keymap* keymap, xkb_keymap_key_iter_t function, void* data)
{
	using Function = decltype(&xkb_keymap_key_for_each);
	static Function next = real<Function>("xkb_keymap_key_for_each");
	if (keymap != nullptr && next != nullptr)
		next(keymap, function, data);
}

__attribute__((visibility("default"))) int
xkb_keymap_key_get_syms_by_level(struct xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
	xkb_level_index_t level, const xkb_keysym_t** symbols)
{
	using Function = decltype(&xkb_keymap_key_get_syms_by_level);
	static Function next = real<Function>("xkb_keymap_key_get_syms_by_level");
	// SDL asks with the layout it last heard of, none before the first modifiers (keys held
	// as its window first gets the keyboard), which xkbcommon does not check.
	if (keymap == nullptr || next == nullptr || layout >= xkb_keymap_num_layouts_for_key(keymap, key)) {
		if (symbols != nullptr)
			*symbols = nullptr;
		return 0;
	}
	return next(keymap, key, layout, level, symbols);
}

__attribute__((visibility("default"))) int
xkb_keymap_key_repeats(struct xkb_keymap* keymap, xkb_keycode_t key)
{
	using Function = decltype(&xkb_keymap_key_repeats);
	static Function next = real<Function>("xkb_keymap_key_repeats");
	return keymap != nullptr && next != nullptr ? next(keymap, key) : 0;
}

__attribute__((visibility("default"))) const char*
xkb_keymap_layout_get_name(struct xkb_keymap* keymap, xkb_layout_index_t layout)
{
	using Function = decltype(&xkb_keymap_layout_get_name);
	static Function next = real<Function>("xkb_keymap_layout_get_name");
	return keymap != nullptr && next != nullptr ? next(keymap, layout) : nullptr;
}

} // extern "C"
