#!/usr/bin/python3
"""Small X11 client for screen tests (python3-xlib), on the display in $DISPLAY.

  close NAME            ask the window named NAME to close (WM_DELETE_WINDOW)
  screenshot FILE.png   save the whole screen
  pixel X Y             print the colour at a screen point as "R G B"
  focus                 print the name of the window holding the keyboard focus
  windows               print each mapped top-level window: "ID X Y W H OVERRIDE NAME"
  keymap TEXT           give each character of TEXT a key of its own, so that `xdotool type`
                        need not remap keys while it types (clients can miss such remaps)
  clipboard-get         print the CLIPBOARD text
  clipboard-serve TEXT  own the CLIPBOARD with TEXT until a client has read it
"""
import struct
import sys
import time
import zlib

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.protocol import event as xevent

sys.dont_write_bytecode = True  # nothing written into the source tree
from x11_windows import find_window, window_name  # noqa: E402


def close(d, name):
    w = find_window(d, name)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    message = xevent.ClientMessage(window=w, client_type=protocols,
                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(message, event_mask=X.NoEventMask)
    d.sync()


def grab(d):
    root = d.screen().root
    geometry = root.get_geometry()
    image = root.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xffffffff)
    return geometry.width, geometry.height, image.data


def screenshot(d, path):
    width, height, data = grab(d)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = data[y * width * 4:(y + 1) * width * 4]
        for x in range(width):
            b, g, r = line[x * 4], line[x * 4 + 1], line[x * 4 + 2]
            rows += bytes((r, g, b))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
        out.write(chunk(b"IEND", b""))


def pixel(d, x, y):
    image = d.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xffffffff)
    b, g, r = image.data[0], image.data[1], image.data[2]
    print(r, g, b)


def focus(d):
    w = d.get_input_focus().focus
    while isinstance(w, int) is False and w is not None:
        name = window_name(d, w)
        if name:
            print(name)
            return
        try:
            w = w.query_tree().parent
        except xerror.XError:
            break
        if w == 0 or w == X.NONE:
            break
    print("")


def windows(d):
    root = d.screen().root
    for w in root.query_tree().children:
        try:
            attributes = w.get_attributes()
            if attributes.map_state != X.IsViewable:
                continue
            g = w.get_geometry()
            origin = w.translate_coords(root, 0, 0)
            print(hex(w.id), -origin.x, -origin.y, g.width, g.height, int(attributes.override_redirect),
                  window_name(d, w) or "")
        except xerror.XError:
            pass


def keymap(d, text):
    first = d.display.info.min_keycode
    count = d.display.info.max_keycode - first + 1
    mapping = d.get_keyboard_mapping(first, count)
    free = [first + i for i, syms in enumerate(mapping) if not any(syms)]
    present = {sym for syms in mapping for sym in syms}
    for ch in dict.fromkeys(text):
        code = ord(ch)
        keysym = code if 0x20 <= code <= 0x7e or 0xa0 <= code <= 0xff else 0x01000000 | code
        if keysym in present:
            continue
        if not free:
            sys.exit("no free key for %r" % ch)
        d.change_keyboard_mapping(free.pop(0), [(keysym, keysym)])
    d.sync()


def clipboard_get(d):
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = d.intern_atom("CLIPBOARD")
    utf8 = d.intern_atom("UTF8_STRING")
    target = d.intern_atom("TESSOLT_CLIP")
    w.convert_selection(clipboard, utf8, target, X.CurrentTime)
    deadline = time.time() + 10
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type == X.SelectionNotify:
                if e.property == X.NONE:
                    sys.exit("clipboard refused")
                value = w.get_full_property(target, X.AnyPropertyType)
                text = value.value if value is not None else b""
                sys.stdout.write(text.decode("utf-8") if isinstance(text, bytes) else str(text))
                return
        time.sleep(0.02)
    sys.exit("no clipboard answer")


def clipboard_serve(d, text):
    w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = d.intern_atom("CLIPBOARD")
    utf8 = d.intern_atom("UTF8_STRING")
    targets = d.intern_atom("TARGETS")
    w.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(clipboard) != w:
        sys.exit("cannot own the clipboard")
    print("owned", flush=True)
    deadline = time.time() + 20
    data = text.encode("utf-8")
    while time.time() < deadline:
        while d.pending_events():
            e = d.next_event()
            if e.type != X.SelectionRequest:
                continue
            prop = e.property if e.property != X.NONE else e.target
            served = False
            if e.target == targets:
                e.requestor.change_property(prop, Xatom.ATOM, 32, [targets, utf8, Xatom.STRING])
            elif e.target in (utf8, Xatom.STRING, d.intern_atom("text/plain;charset=utf-8")):
                e.requestor.change_property(prop, e.target, 8, data)
                served = True
            else:
                prop = X.NONE
            notify = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                            target=e.target, property=prop)
            e.requestor.send_event(notify)
            d.sync()
            if served:
                return
        time.sleep(0.02)
    sys.exit("nobody read the clipboard")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    d = xdisplay.Display()
    command, args = sys.argv[1], sys.argv[2:]
    if command == "close":
        close(d, args[0])
    elif command == "screenshot":
        screenshot(d, args[0])
    elif command == "pixel":
        pixel(d, int(args[0]), int(args[1]))
    elif command == "focus":
        focus(d)
    elif command == "windows":
        windows(d)
    elif command == "keymap":
        keymap(d, args[0])
    elif command == "clipboard-get":
        clipboard_get(d)
    elif command == "clipboard-serve":
        clipboard_serve(d, args[0])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
