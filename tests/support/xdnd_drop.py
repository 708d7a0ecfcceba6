#!/usr/bin/python3
"""Drops files (or a text) onto an X11 window by the XDND protocol, as a file manager does.

  xdnd_drop.py [--text TEXT] [--at X,Y] WINDOW_NAME [PATH...]

Offers text/uri-list with one file:// URI per PATH (or text/plain with TEXT), at the window's
centre or at the screen point X,Y; answers the target's request for the data; exits 0 once the
target reports the drop finished ("finished accepted" or "finished refused" on stdout).
"""
import argparse
import os
import sys
import time
import urllib.parse

from Xlib import X, display as xdisplay
from Xlib.protocol import event as xevent

sys.dont_write_bytecode = True  # nothing written into the source tree
from x11_windows import find_window  # noqa: E402

XDND_VERSION = 5


def aware_window(d, w):
    """The window itself or the nearest ancestor that says it takes XDND drops."""
    aware = d.intern_atom("XdndAware")
    root = d.screen().root
    while w is not None and w != root:
        prop = w.get_full_property(aware, X.AnyPropertyType)
        if prop is not None:
            return w, int(prop.value[0])
        w = w.query_tree().parent
    sys.exit("the window does not take drops (no XdndAware)")


def send(d, target, kind, data):
    message = xevent.ClientMessage(window=target, client_type=d.intern_atom(kind), data=(32, data))
    target.send_event(message, event_mask=X.NoEventMask)
    d.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--text")
    parser.add_argument("--at")
    parser.add_argument("window")
    parser.add_argument("paths", nargs="*")
    options = parser.parse_args()

    d = xdisplay.Display()
    root = d.screen().root
    if options.text is not None:
        mime = "text/plain"
        payload = options.text.encode("utf-8")
    else:
        mime = "text/uri-list"
        uris = ["file://" + urllib.parse.quote(os.path.abspath(p)) for p in options.paths]
        payload = "".join(uri + "\r\n" for uri in uris).encode("utf-8")
    mime_atom = d.intern_atom(mime)

    target, version = aware_window(d, find_window(d, options.window))
    version = min(version, XDND_VERSION)
    if options.at:
        x, y = (int(v) for v in options.at.split(","))
    else:
        geometry = target.get_geometry()
        origin = target.translate_coords(root, 0, 0)
        x = -origin.x + geometry.width // 2
        y = -origin.y + geometry.height // 2

    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    selection = d.intern_atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)
    d.sync()

    send(d, target, "XdndEnter", [source.id, version << 24, mime_atom, 0, 0])
    send(d, target, "XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime,
                                     d.intern_atom("XdndActionCopy")])

    dropped = False
    deadline = time.time() + 15
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage:
                kind = d.get_atom_name(e.client_type)
                if kind == "XdndStatus" and not dropped:
                    if not e.data[1][1] & 1:
                        send(d, target, "XdndLeave", [source.id, 0, 0, 0, 0])
                        print("finished refused", flush=True)
                        return
                    send(d, target, "XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
                    dropped = True
                elif kind == "XdndFinished":
                    accepted = version < 5 or e.data[1][1] & 1
                    print("finished accepted" if accepted else "finished refused", flush=True)
                    return
            elif e.type == X.SelectionRequest:
                prop = e.property if e.property != X.NONE else e.target
                if e.target == mime_atom:
                    e.requestor.change_property(prop, mime_atom, 8, payload)
                else:
                    prop = X.NONE
                notify = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                target=e.target, property=prop)
                e.requestor.send_event(notify)
                d.flush()
        time.sleep(0.01)
    sys.exit("the drop did not finish")


if __name__ == "__main__":
    main()
