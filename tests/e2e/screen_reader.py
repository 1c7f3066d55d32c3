"""Walks the accessible tree of the running folvex the way a screen reader does, over
AT-SPI, and checks the roles and names of every window the steps open. Keys go to the
program through xdotool. Exits 1 with the tree it saw when a check fails.

  screen_reader.py LEFT-FILE-NAME"""
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 60  # seconds for any condition: the machine may be loaded


def fail(message, node=None):
    print("FAILED: " + message)
    if node is not None:
        print(dump(node))
    sys.exit(1)


def dump(node, depth=0, limit=400):
    lines = []

    def walk(n, d):
        if len(lines) >= limit or n is None:
            return
        try:
            states = [pyatspi.stateToString(st) for st in n.getState().getStates()
                      if st in (pyatspi.STATE_FOCUSED, pyatspi.STATE_CHECKED, pyatspi.STATE_SELECTED)]
            lines.append("  " * d + "%s %r %s" % (n.getRoleName(), n.name, " ".join(states)))
            for i in range(min(n.childCount, 40)):
                walk(n.getChildAtIndex(i), d + 1)
        except Exception as error:  # a node that went away meanwhile
            lines.append("  " * d + "(gone: %s)" % error)

    walk(node, depth)
    return "\n".join(lines)


def wait_for(what, probe):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("no " + what + " within %d s" % TIMEOUT, application())


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "folvex":
            return app
    return None


def descendants(node, limit=5000):
    found = []
    stack = [node]
    while stack and len(found) < limit:
        n = stack.pop()
        found.append(n)
        # The rows of the details view are read on demand: a reader does not walk them all.
        count = n.childCount if n.getRoleName() != "list" else min(n.childCount, 20)
        for i in reversed(range(count)):
            child = n.getChildAtIndex(i)
            if child is not None:
                stack.append(child)
    return found


def window(role, name):
    def probe():
        app = application()
        for n in descendants(app) if app else []:
            if n.getRoleName() == role and n.name == name and showing(n):
                return n
        return None
    return wait_for("%s %r" % (role, name), probe)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, role, name=None):
    return [n for n in descendants(node)
            if n.getRoleName() == role and (name is None or n.name == name)]


def expect_one(node, role, name):
    if not find(node, role, name):
        fail("%s %r not in %r" % (role, name, node.name), node)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def focus_window(title):
    ids = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"], capture_output=True,
                         text=True).stdout.split()
    if ids:
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[0]], check=False)


def gone(role, name):
    def probe():
        app = application()
        return all(not (n.getRoleName() == role and n.name == name and showing(n))
                   for n in descendants(app))
    wait_for("closing of %s %r" % (role, name), probe)


def main():
    file_name = sys.argv[1]
    wait_for("folvex on the accessibility bus", application)

    # A first start shows the About box.
    about = window("dialog", "Product Information")
    expect_one(about, "push button", "OK")
    focus_window("Product Information")
    key("Return")
    gone("dialog", "Product Information")

    main_window = window("frame", "Folvex - 0 selected")
    for name in ("Change Directory", "Functions", "Left functions", "Right functions",
                 "Copy --->", "<--- Copy"):
        expect_one(main_window, "push button", name)
    files = wait_for("the list of files", lambda: find(main_window, "list", "Files"))[0]
    if files.childCount < 1:
        fail("the list of files has no rows", main_window)
    row = files.getChildAtIndex(0)
    if row.getRoleName() != "list item" or "Left file " + file_name not in row.name \
            or ">>" not in row.name or "Right file " + file_name not in row.name:
        fail("the first row reads %s %r" % (row.getRoleName(), row.name), files)

    # Tab brings the focus to the view; the reader learns which row has it.
    focus_window("Folvex - 0 selected")
    def focused_row():
        for i in range(min(files.childCount, 20)):
            item = files.getChildAtIndex(i)
            if item.getState().contains(pyatspi.STATE_FOCUSED):
                return item
        return None
    for _ in range(3):
        if focused_row():
            break
        key("Tab")
        time.sleep(0.5)
    item = wait_for("a focused row", focused_row)
    if file_name not in item.name:
        fail("the focused row reads %r" % item.name, files)

    # Select: eight rules as radio buttons, one of them checked.
    key("ctrl+s")
    select = window("dialog", "Select")
    radios = find(select, "radio button")
    if len(radios) != 8:
        fail("Select has %d radio buttons" % len(radios), select)
    if sum(r.getState().contains(pyatspi.STATE_CHECKED) for r in radios) != 1:
        fail("Select has not exactly one rule checked", select)
    focus_window("Select")
    key("Escape")
    gone("dialog", "Select")

    # Select Directories: its lists and the mask field are named.
    focus_window("Folvex - 0 selected")
    key("ctrl+d")
    directories = window("dialog", "Select Directories")
    for name in ("Left drives", "Left directories", "Right drives", "Right directories"):
        expect_one(directories, "list", name)
    if not [n for n in descendants(directories) if n.name == "File Mask"
            and n.getRoleName() in ("text", "entry")]:
        fail("the mask field has no name", directories)
    focus_window("Select Directories")
    key("Escape")
    gone("dialog", "Select Directories")

    # The pop-ups of the three function buttons.
    for keys, name in (("alt+f", "Left functions"), ("ctrl+f", "Right functions"),
                       ("ctrl+m", "Functions")):
        focus_window("Folvex - 0 selected")
        key(keys)
        popup = window("dialog", name)
        expect_one(popup, "push button", "Cancel")
        key("Escape")
        gone("dialog", name)

    # Configuration, from the centre pop-up; its fields take their groups' names.
    focus_window("Folvex - 0 selected")
    key("ctrl+m")
    window("dialog", "Functions")
    key("n")
    configuration = window("dialog", "Configuration")
    for name in ("Editor", "Compare"):
        if not [n for n in descendants(configuration) if n.name == name
                and n.getRoleName() in ("text", "entry")]:
            fail("the %s field has no name" % name, configuration)
    focus_window("Configuration")
    key("Escape")
    gone("dialog", "Configuration")

    # The progress dialog of a copy, cancelled before it starts.
    focus_window("Folvex - 0 selected")
    key("space")
    window("frame", "Folvex - 1 selected")
    key("alt+c")
    progress = window("dialog", "Copy")
    expect_one(progress, "list", "Files")
    if not [n for n in descendants(progress) if n.name == "Progress"]:
        fail("the progress bar has no name", progress)
    focus_window("Copy")
    key("Escape")
    gone("dialog", "Copy")
    print("every window has its roles and names")


main()
