#!/usr/bin/python3
"""Starts the installed "Send by e-mail" the way the file managers do, and reads GIO's view of
the installed entries.

  apps                      each desktop entry GIO knows (XDG_DATA_DIRS), one a line:
                            "shown ID" where menus and Open With list it, else "hidden ID"
  sendto ENTRY LIST         launches a Thunar Send To entry through GIO, as Thunar does, on the
                            files named in the file LIST (one path a line)
  nautilus EXTENSION LIST   loads a nautilus-python extension, asks it for the menu items of the
                            selection LIST as Nautilus 43 does, prints "item LABEL" for each and
                            activates the one labelled "Send by e-mail"
"""
import importlib.util
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GObject  # noqa: E402


def read_list(path):
    with open(path, encoding="utf-8") as source:
        return [line.rstrip("\n") for line in source if line.rstrip("\n")]


def apps():
    for info in Gio.AppInfo.get_all():
        print(("shown " if info.should_show() else "hidden ") + (info.get_id() or ""))


def sendto(entry, listing):
    info = Gio.DesktopAppInfo.new_from_filename(entry)
    if info is None:
        sys.exit("not a desktop entry: " + entry)
    files = [Gio.File.new_for_path(path) for path in read_list(listing)]
    if not info.supports_files():
        sys.exit("the entry takes no files")
    info.launch(files, Gio.AppLaunchContext())


def nautilus(extension, listing):
    gi.require_version("Nautilus", "4.0")
    from gi.repository import Nautilus

    class FileInfo(GObject.GObject, Nautilus.FileInfo):
        def __init__(self, path):
            super().__init__()
            self.location = Gio.File.new_for_path(path)

        def do_get_location(self):
            return self.location

        def do_get_uri(self):
            return self.location.get_uri()

        def do_get_uri_scheme(self):
            return "file"

    spec = importlib.util.spec_from_file_location("extension", extension)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    providers = [value for value in vars(module).values()
                 if isinstance(value, type) and issubclass(value, Nautilus.MenuProvider)
                 and value is not Nautilus.MenuProvider]
    if len(providers) != 1:
        sys.exit("%d menu providers" % len(providers))
    files = [FileInfo(path) for path in read_list(listing)]
    items = providers[0]().get_file_items(files)
    for item in items:
        print("item " + item.props.label)
    for item in items:
        if item.props.label == "Send by e-mail":
            item.activate()


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "apps":
        apps()
    elif command == "sendto":
        sendto(sys.argv[2], sys.argv[3])
    elif command == "nautilus":
        nautilus(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
