#!/usr/bin/python3
"""A second X client for the desktop tests, and readers of window properties (python3-xlib).

  window NAME X Y W H   maps a normal window named NAME, prints "mapped", then "key K" for each
                        key pressed in it (K its keysym's name), until killed
  class NAME            prints the WM_CLASS of the window named NAME: "INSTANCE CLASS"
  icon NAME             prints the window's _NET_WM_ICON images: "WxH OPAQUE CRC" each, OPAQUE
                        the count of pixels with full alpha, CRC a checksum of the pixels
  hints PID             prints, for each mapped client window of the process PID (its
                        _NET_WM_PID), one line "ID key=value...": group (WM_HINTS' group
                        leader, or none), leader-exists (1 when that is a window), transient
                        (WM_TRANSIENT_FOR or none), modal (1 with _NET_WM_STATE_MODAL), minimize
                        and maximize (1 when the window manager allows them), override
  tree PID              prints the window tree (names, _NET_WM_PID, map state), for failures
"""
import sys
import zlib

from Xlib import X, XK, Xutil, display as xdisplay, error as xerror

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, __file__.rsplit("/", 3)[0] + "/tests/support")
from x11_windows import find_window  # noqa: E402


def window(d, name, x, y, w, h):
    root = d.screen().root
    win = root.create_window(x, y, w, h, 0, d.screen().root_depth, X.InputOutput, X.CopyFromParent,
                             background_pixel=d.screen().white_pixel,
                             event_mask=X.KeyPressMask | X.ExposureMask | X.StructureNotifyMask)
    win.set_wm_name(name)
    win.set_wm_class(name.lower(), name)
    win.set_wm_normal_hints(flags=1 | 4, x=x, y=y)  # USPosition | PPosition: where it is asked to be
    win.set_wm_hints(flags=1, input=1)
    win.map()
    d.flush()
    while True:
        e = d.next_event()
        if e.type == X.MapNotify:
            print("mapped", flush=True)
        elif e.type == X.KeyPress:
            keysym = d.keycode_to_keysym(e.detail, 0)
            print("key", XK.keysym_to_string(keysym) or keysym, flush=True)


def wm_class(d, name):
    value = find_window(d, name).get_wm_class()
    print(" ".join(value) if value else "")


def icon(d, name):
    prop = find_window(d, name).get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    words = list(prop.value) if prop is not None else []
    while len(words) >= 2:
        w, h = int(words[0]), int(words[1])
        pixels = [int(p) & 0xffffffff for p in words[2:2 + w * h]]
        words = words[2 + w * h:]
        opaque = sum(1 for p in pixels if p >> 24 == 0xff)
        crc = zlib.crc32(b"".join(p.to_bytes(4, "little") for p in pixels))
        print("%dx%d %d %08x" % (w, h, opaque, crc))


def hints(d, pid):
    atom = d.intern_atom
    stack = [d.screen().root]
    while stack:
        w = stack.pop()
        try:
            stack.extend(w.query_tree().children)
            owner = w.get_full_property(atom("_NET_WM_PID"), X.AnyPropertyType)
            attributes = w.get_attributes()
            if owner is None or int(owner.value[0]) != pid or attributes.map_state != X.IsViewable:
                continue
            wm_hints = w.get_wm_hints()
            group = wm_hints.window_group.id if wm_hints is not None and wm_hints.flags & Xutil.WindowGroupHint else 0
            exists = 0
            if group:
                try:
                    d.create_resource_object("window", group).get_geometry()
                    exists = 1
                except xerror.XError:
                    pass
            transient = w.get_wm_transient_for()
            state = w.get_full_property(atom("_NET_WM_STATE"), X.AnyPropertyType)
            states = list(state.value) if state is not None else []
            allowed = w.get_full_property(atom("_NET_WM_ALLOWED_ACTIONS"), X.AnyPropertyType)
            actions = list(allowed.value) if allowed is not None else []
            print(hex(w.id), "group=" + (hex(group) if group else "none"), "leader-exists=%d" % exists,
                  "transient=" + (hex(transient.id) if transient else "none"),
                  "modal=%d" % (atom("_NET_WM_STATE_MODAL") in states),
                  "minimize=%d" % (atom("_NET_WM_ACTION_MINIMIZE") in actions),
                  "maximize=%d" % (atom("_NET_WM_ACTION_MAXIMIZE_HORZ") in actions
                                   or atom("_NET_WM_ACTION_MAXIMIZE_VERT") in actions),
                  "override=%d" % attributes.override_redirect)
        except xerror.XError:
            pass


def tree(d, pid):
    """Every window of the screen, with its name, _NET_WM_PID and map state: why hints found none."""
    atom = d.intern_atom
    stack = [(d.screen().root, 0)]
    while stack:
        w, depth = stack.pop()
        try:
            children = w.query_tree().children
            owner = w.get_full_property(atom("_NET_WM_PID"), X.AnyPropertyType)
            name = w.get_wm_name()
            state = w.get_attributes().map_state
            if depth <= 2 or owner is not None:
                print("  " * depth + hex(w.id), repr(name), "pid=%s" % (int(owner.value[0]) if owner else "-"),
                      "mine=%d" % (owner is not None and int(owner.value[0]) == pid), "map_state=%d" % state)
            stack.extend((c, depth + 1) for c in children)
        except xerror.XError as e:
            print("  " * depth + hex(w.id), "error", type(e).__name__)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    d = xdisplay.Display()
    command, args = sys.argv[1], sys.argv[2:]
    if command == "window":
        window(d, args[0], *(int(a) for a in args[1:5]))
    elif command == "class":
        wm_class(d, args[0])
    elif command == "icon":
        icon(d, args[0])
    elif command == "hints":
        hints(d, int(args[0]))
    elif command == "tree":
        tree(d, int(args[0]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
