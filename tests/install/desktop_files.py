#!/usr/bin/python3
"""Reads the installed desktop files and file-manager actions for the install tests.

  commands PREFIX           each installed way in that a file manager runs by its command line,
                            one a line: its name, then its command's words, tab-separated ("%F"
                            stands for the selection)
  uca FILE                  the unique-id of each action of a Thunar uca.xml, one a line;
                            fails when the file is not well-formed XML
  servicemenu FILE          checks a Dolphin service menu; prints each fault, or "ok"
  action FILE               checks a file-manager action (the freedesktop actions format, as
                            PCManFM and Caja read it); prints each fault, or "ok"
  sendentry FILE            checks that a desktop entry takes files but is neither listed as an
                            application nor an opener of any type; prints each fault, or "ok"
"""
import configparser
import shlex
import sys
import xml.etree.ElementTree as ElementTree


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as source:
        parser.read_file(source)
    return parser


def commands(prefix):
    share = prefix + "/share"
    found = [
        ("application", read_ini(share + "/applications/tessolt.desktop")["Desktop Entry"]["Exec"]),
        ("mail-settings", read_ini(share + "/applications/tessolt.desktop")
            ["Desktop Action mail-settings"]["Exec"]),
        ("open-with", read_ini(share + "/applications/tessolt-send-by-email.desktop")["Desktop Entry"]["Exec"]),
        ("nemo", read_ini(share + "/nemo/actions/tessolt-send-by-email.nemo_action")["Nemo Action"]["Exec"]),
        ("dolphin", read_ini(share + "/kio/servicemenus/tessolt-send-by-email.desktop")
            ["Desktop Action sendByEmail"]["Exec"]),
        ("file-manager-action", read_ini(share + "/file-manager/actions/tessolt-send.desktop")
            ["X-Action-Profile files"]["Exec"]),
    ]
    for name, command in found:
        print("\t".join([name] + shlex.split(command or "")))


def uca_ids(path):
    for action in ElementTree.parse(path).getroot().findall("action"):
        print(action.findtext("unique-id"))


def servicemenu(path):
    faults = []
    menu = read_ini(path)
    entry = menu["Desktop Entry"] if menu.has_section("Desktop Entry") else {}
    if entry.get("Type") != "Service":
        faults.append("Type is not Service")
    if "all/all" not in entry.get("MimeType", "").split(";"):
        faults.append("MimeType does not take every file and folder")
    actions = [a for a in entry.get("Actions", "").split(";") if a]
    if not actions:
        faults.append("no Actions")
    for action in actions:
        group = "Desktop Action " + action
        if not menu.has_section(group):
            faults.append("no group " + group)
            continue
        if not menu[group].get("Name"):
            faults.append(group + " has no Name")
        if "%F" not in shlex.split(menu[group].get("Exec", "")):
            faults.append(group + " does not take the selection as %F")
    print("\n".join(faults) if faults else "ok")


def action(path):
    faults = []
    menu = read_ini(path)
    entry = menu["Desktop Entry"] if menu.has_section("Desktop Entry") else {}
    if entry.get("Type") != "Action":
        faults.append("Type is not Action")
    if not entry.get("Name"):
        faults.append("no Name")
    # PCManFM labels the menu item with the Tooltip.
    if entry.get("Tooltip", entry.get("Name")) != entry.get("Name"):
        faults.append("Tooltip is not the Name")
    profiles = [p for p in entry.get("Profiles", "").split(";") if p]
    if not profiles:
        faults.append("no Profiles")
    for profile in profiles:
        group = "X-Action-Profile " + profile
        if not menu.has_section(group):
            faults.append("no group " + group)
            continue
        types = menu[group].get("MimeTypes", "").split(";")
        for wanted in ("all/allfiles", "inode/directory"):
            if wanted not in types:
                faults.append(group + " does not take " + wanted)
        if "%F" not in shlex.split(menu[group].get("Exec", "")):
            faults.append(group + " does not take the selection as %F")
    print("\n".join(faults) if faults else "ok")


def sendentry(path):
    faults = []
    entry = read_ini(path)["Desktop Entry"]
    if entry.get("MimeType"):
        faults.append("declares MimeType " + entry["MimeType"])
    if entry.get("NoDisplay") != "true":
        faults.append("listed among the applications")
    if entry.get("Hidden", "false") != "false":
        faults.append("Hidden, so not even the file managers' actions can name it")
    if "%F" not in shlex.split(entry.get("Exec", "")):
        faults.append("does not take files as %F")
    if entry.get("StartupWMClass") != "Tessolt":
        faults.append("StartupWMClass is not Tessolt")
    print("\n".join(faults) if faults else "ok")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "commands":
        commands(sys.argv[2])
    elif command == "uca":
        uca_ids(sys.argv[2])
    elif command == "servicemenu":
        servicemenu(sys.argv[2])
    elif command == "action":
        action(sys.argv[2])
    elif command == "sendentry":
        sendentry(sys.argv[2])
    else:
        sys.exit(__doc__)
