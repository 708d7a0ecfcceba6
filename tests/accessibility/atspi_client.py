#!/usr/bin/python3
"""A screen reader's view of one process through pyatspi.

  atspi_client.py tree PID                   the application's objects, one a line, indented
  atspi_client.py do PID ROLE NAME ACTION    does the action of the first object so named; ROLE
                                             "window>menu item" looks only inside windows
  atspi_client.py text PID ROLE NAME         its text, caret and selection, in characters
  atspi_client.py states PID ROLE NAME       all its states, lower case, one space between
  atspi_client.py selection PID ROLE NAME    the names of its selected parts, one a line
  atspi_client.py select PID ROLE NAME INDEX selects its part (a combo box's item) at INDEX
  atspi_client.py listen PID                 prints READY, then one line per event of the process
"""
import sys
import time

import pyatspi

SHOWN_STATES = [
    (pyatspi.STATE_ACTIVE, "active"),
    (pyatspi.STATE_FOCUSED, "focused"),
    (pyatspi.STATE_CHECKED, "checked"),
    (pyatspi.STATE_SELECTED, "selected"),
    (pyatspi.STATE_EXPANDED, "expanded"),
]


def application(pid, wait=20.0):
    deadline = time.monotonic() + wait
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass
        if time.monotonic() > deadline:
            found = []
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    found.append('%s (process %d, %d children)' % (app.name, app.get_process_id(), app.childCount))
                except Exception as error:
                    found.append(str(error))
            sys.exit("no application of process %d on the bus: %s" % (pid, ", ".join(found) or "none"))
        time.sleep(0.1)


def describe(obj):
    line = '%s "%s"' % (obj.getRoleName(), obj.name)
    states = obj.getState()
    flags = [word for state, word in SHOWN_STATES if states.contains(state)]
    if obj.getRole() != pyatspi.ROLE_APPLICATION and not states.contains(pyatspi.STATE_ENABLED):
        flags.append("disabled")
    if flags:
        line += " [" + ",".join(flags) + "]"
    try:
        text = obj.queryText()
        line += ' text="%s"' % text.getText(0, -1)
    except NotImplementedError:
        pass
    return line


def tree(obj, depth=0):
    print("  " * depth + describe(obj))
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            tree(child, depth + 1)


def find(obj, role, name):
    within, _, role = role.rpartition(">")
    if within:
        for outer in children(obj, within):
            found = find(outer, role, name)
            if found is not None:
                return found
        return None
    for found in children(obj, role):
        if found.name == name:
            return found
    return None


def children(obj, role):
    """obj and everything below it of that role, depth first."""
    if obj.getRoleName() == role:
        yield obj
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            yield from children(child, role)


def wait_for(pid, role, name):
    deadline = time.monotonic() + 20
    while True:
        obj = find(application(pid), role, name)
        if obj is not None:
            return obj
        if time.monotonic() > deadline:
            sys.exit('no %s "%s"' % (role, name))
        time.sleep(0.1)


def text(pid, role, name):
    field = wait_for(pid, role, name).queryText()
    line = 'text="%s" caret=%d' % (field.getText(0, -1), field.caretOffset)
    for i in range(field.getNSelections()):
        start, end = field.getSelection(i)
        line += " selection=%d-%d" % (start, end)
    print(line)


def states(pid, role, name):
    held = wait_for(pid, role, name).getState().getStates()
    print(" ".join(sorted(state.value_nick for state in held)))


def do(pid, role, name, action):
    obj = wait_for(pid, role, name)
    actions = obj.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            print("OK" if actions.doAction(i) else "REFUSED")
            return
    sys.exit('%s "%s" has no action %s' % (role, name, action))


def selection(pid, role, name):
    chosen = wait_for(pid, role, name).querySelection()
    for i in range(chosen.nSelectedChildren):
        print(chosen.getSelectedChild(i).name)


def select(pid, role, name, index):
    print("OK" if wait_for(pid, role, name).querySelection().selectChild(int(index)) else "REFUSED")


def listen(pid):
    def on_event(event):
        try:
            if event.host_application is None or event.host_application.get_process_id() != pid:
                return
            source = event.source
            print("EVENT %s|%s|%s|%d" % (event.type, source.getRoleName(), source.name, event.detail1),
                  flush=True)
        except Exception as error:
            print("ERROR %s" % error, flush=True)

    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed:focused", "object:state-changed:checked",
        "object:state-changed:selected", "object:text-changed", "object:text-caret-moved",
        "object:state-changed:active", "object:selection-changed", "window:create",
        "window:activate", "window:deactivate")
    # The process's bridge tells only the events it knows a listener for. It hears of this one
    # through the registry's signal, sent before the registration was answered, so an answer of
    # the process to a call made now comes after it has.
    app = application(pid)
    app.clear_cache()
    app.childCount
    print("READY", flush=True)
    pyatspi.Registry.start()


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    if command == "tree":
        tree(application(pid))
    elif command == "do":
        do(pid, *sys.argv[3:6])
    elif command == "text":
        text(pid, *sys.argv[3:5])
    elif command == "states":
        states(pid, *sys.argv[3:5])
    elif command == "selection":
        selection(pid, *sys.argv[3:5])
    elif command == "select":
        select(pid, *sys.argv[3:6])
    elif command == "listen":
        listen(pid)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
