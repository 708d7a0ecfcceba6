#!/usr/bin/python3
"""Drops files (or a text) onto an X11 window by the XDND protocol, as a file manager does.

  xdnd_drop.py [--text TEXT] [--at X,Y] [--incr BYTES] [--list FILE] [--direct] WINDOW_NAME [PATH...]

Offers text/uri-list with one file:// URI per PATH (or per line of FILE; or text/plain with
TEXT), at the window's centre or at the screen point X,Y (WINDOW_NAME may also be "id:" and a window id); answers the target's request for the
data; exits 0 once the target reports the drop finished ("finished accepted" or "finished
refused" on stdout). Like GTK, it sends data larger than BYTES (default 256 KiB) in INCR pieces
of 64 KiB, and it talks to the window's XdndProxy when it names one (with --direct, to the
window itself all the same, as a source does that came before the proxy was named).
"""
import argparse
import os
import sys
import time
import urllib.parse

from Xlib import X, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

sys.dont_write_bytecode = True  # nothing written into the source tree
from x11_windows import find_window  # noqa: E402

XDND_VERSION = 5


def aware_window(d, w):
    """The window itself or the nearest ancestor that says it takes XDND drops, else the first
    such window inside it (a window manager's frame holds the client)."""
    aware = d.intern_atom("XdndAware")
    root = d.screen().root
    start = w
    while w is not None and w != root:
        prop = w.get_full_property(aware, X.AnyPropertyType)
        if prop is not None:
            return w, int(prop.value[0])
        w = w.query_tree().parent
    stack = list(start.query_tree().children)
    while stack:
        w = stack.pop(0)
        prop = w.get_full_property(aware, X.AnyPropertyType)
        if prop is not None:
            return w, int(prop.value[0])
        stack.extend(w.query_tree().children)
    sys.exit("the window does not take drops (no XdndAware)")


def proxy_of(d, w):
    """Where messages for w go: its XdndProxy when that names itself as proxy, else w."""
    atom = d.intern_atom("XdndProxy")
    try:
        prop = w.get_full_property(atom, X.AnyPropertyType)
        if prop is None or not len(prop.value):
            return w
        proxy = d.create_resource_object("window", int(prop.value[0]))
        check = proxy.get_full_property(atom, X.AnyPropertyType)
        if check is not None and len(check.value) and int(check.value[0]) == proxy.id:
            return proxy
    except xerror.XError:
        pass
    return w


def send(d, target, kind, data, to=None):
    message = xevent.ClientMessage(window=target, client_type=d.intern_atom(kind), data=(32, data))
    (to or target).send_event(message, event_mask=X.NoEventMask)
    d.flush()


class Incr:
    """One INCR transfer: the next piece goes out each time the requestor deletes the property."""

    def __init__(self, requestor, prop, mime, payload, piece):
        self.requestor, self.prop, self.mime = requestor, prop, mime
        self.payload, self.piece, self.at = payload, piece, 0
        self.done = False

    def next(self):
        chunk = self.payload[self.at:self.at + self.piece]
        self.at += len(chunk)
        self.requestor.change_property(self.prop, self.mime, 8, chunk)
        if not chunk:
            self.done = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--text")
    parser.add_argument("--at")
    parser.add_argument("--incr", type=int, default=256 * 1024)
    parser.add_argument("--list")
    parser.add_argument("--direct", action="store_true")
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
        paths = list(options.paths)
        if options.list:
            with open(options.list, encoding="utf-8") as listed:
                paths += [line.rstrip("\n") for line in listed if line.strip()]
        uris = ["file://" + urllib.parse.quote(os.path.abspath(p)) for p in paths]
        payload = "".join(uri + "\r\n" for uri in uris).encode("utf-8")
    mime_atom = d.intern_atom(mime)

    if options.window.startswith("id:"):
        named = d.create_resource_object("window", int(options.window[3:], 0))
    else:
        named = find_window(d, options.window)
    target, version = aware_window(d, named)
    proxy = target if options.direct else proxy_of(d, target)
    if proxy != target:
        prop = proxy.get_full_property(d.intern_atom("XdndAware"), X.AnyPropertyType)
        if prop is None:
            sys.exit("the proxy does not take drops (no XdndAware)")
        version = int(prop.value[0])
    version = min(version, XDND_VERSION)
    if options.at:
        x, y = (int(v) for v in options.at.split(","))
    else:
        geometry = target.get_geometry()
        origin = target.translate_coords(root, 0, 0)
        x = -origin.x + geometry.width // 2
        y = -origin.y + geometry.height // 2

    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    incr_atom = d.intern_atom("INCR")
    transfers = []
    selection = d.intern_atom("XdndSelection")
    source.set_selection_owner(selection, X.CurrentTime)
    d.sync()

    send(d, target, "XdndEnter", [source.id, version << 24, mime_atom, 0, 0], proxy)
    send(d, target, "XdndPosition", [source.id, 0, (x << 16) | y, X.CurrentTime,
                                     d.intern_atom("XdndActionCopy")], proxy)

    dropped = False
    deadline = time.time() + 15
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.ClientMessage:
                kind = d.get_atom_name(e.client_type)
                if kind == "XdndStatus" and not dropped:
                    if not e.data[1][1] & 1:
                        send(d, target, "XdndLeave", [source.id, 0, 0, 0, 0], proxy)
                        print("finished refused", flush=True)
                        return
                    send(d, target, "XdndDrop", [source.id, 0, X.CurrentTime, 0, 0], proxy)
                    dropped = True
                elif kind == "XdndFinished":
                    accepted = version < 5 or e.data[1][1] & 1
                    print("finished accepted" if accepted else "finished refused", flush=True)
                    return
            elif e.type == X.SelectionRequest:
                prop = e.property if e.property != X.NONE else e.target
                if e.target == mime_atom and len(payload) > options.incr:
                    # Pieces follow once the requestor has deleted this property.
                    e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
                    e.requestor.change_property(prop, incr_atom, 32, [len(payload)])
                    transfers.append(Incr(e.requestor, prop, mime_atom, payload, 64 * 1024))
                elif e.target == mime_atom:
                    e.requestor.change_property(prop, mime_atom, 8, payload)
                else:
                    prop = X.NONE
                notify = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                target=e.target, property=prop)
                e.requestor.send_event(notify)
                d.flush()
            elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
                for transfer in transfers:
                    if transfer.requestor.id == e.window.id and transfer.prop == e.atom and not transfer.done:
                        transfer.next()
                        d.flush()
        time.sleep(0.01)
    sys.exit("the drop did not finish")


if __name__ == "__main__":
    main()
