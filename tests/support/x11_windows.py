"""Finding X11 windows by name (python3-xlib), shared by the X11 helper scripts."""
import sys
import time

from Xlib import X, error as xerror


def window_name(d, w):
    try:
        for prop in ("_NET_WM_NAME", "WM_NAME"):
            value = w.get_full_property(d.intern_atom(prop), X.AnyPropertyType)
            if value is not None and value.value:
                v = value.value
                return v.decode("utf-8", "replace") if isinstance(v, bytes) else str(v)
    except xerror.XError:
        pass
    return None


def find_window(d, name, timeout=10.0):
    deadline = time.time() + timeout
    while True:
        stack = [d.screen().root]
        while stack:
            w = stack.pop()
            if window_name(d, w) == name:
                return w
            try:
                stack.extend(w.query_tree().children)
            except xerror.XError:
                pass
        if time.time() >= deadline:
            sys.exit("no window named %r" % name)
        time.sleep(0.05)
