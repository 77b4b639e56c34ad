#!/usr/bin/python3
"""Drives stowy through the accessibility bus, as a screen reader user's tools do: objects are
found by role and name, a field takes the focus through its component interface before the
keyboard types into it or presses it; nothing by coordinates.

  accessible_session.py sign-in EMAIL DEVSERVER_URL DEVSERVER_DATA
                                                      signs in with the e-mailed code, read from
                                                      /dev/mail with the run's secret
  accessible_session.py pin TITLE                     pins a project in the settings window
  accessible_session.py chips NAME...                 the open card has these chips as buttons
  accessible_session.py phases PHASE...               the notch's description goes through these
                                                      (prints "reading" once it reads it)
  accessible_session.py announced-undo TEXT...        the notch announces these, each once, and
                                                      "Undo" is pressed by its action when a line
                                                      "undo" comes on standard input (prints
                                                      "listening" once it listens)

Each fails with a message on standard error when what it looks for does not come in time.
"""

import json
import os
import subprocess
import sys
import time
import urllib.request

import pyatspi
from gi.repository import GLib

TIMEOUT = 30

# The names it looks for, in the language the app shows (LANGUAGE).
NAMES = {
    "Sign in to stowy": "Bei stowy anmelden",
    "Email": "E-Mail",
    "Email me a sign-in link": "Anmeldelink per E-Mail senden",
    "Sign-in link or code": "Anmeldelink oder Code",
    "Verify": "Bestätigen",
    "stowy Settings": "stowy-Einstellungen",
    "stowy drop zone": "stowy-Ablage",
}


def named(english):
    german = os.environ.get("LANGUAGE", "").startswith("de")
    return NAMES.get(english, english) if german else english


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def await_value(what, find, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            value = find()
        except Exception:  # the tree changes under the search: look again
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail(what() if callable(what) else what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == "stowy":
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(role, name, root=None):
    """The showing object of role named name, under root (the app by default)."""
    root = root or application()
    if root is None:
        return None
    return pyatspi.findDescendant(
        root, lambda node: node is not None and node.getRole() == role and node.name == name
        and showing(node))


def window(title):
    app = application()
    if app is None:
        return None
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is not None and child.name == title and showing(child):
            return child
    return None


def focus(node, window_title):
    """Gives node the focus through its component interface, and its window the X keyboard."""
    if not node.getState().contains(pyatspi.STATE_FOCUSED):
        node.queryComponent().grabFocus()
    await_value(f"{node.name!r} did not take the focus",
                lambda: node.getState().contains(pyatspi.STATE_FOCUSED))
    # Found by its title: no window manager hands the keyboard to a window here.
    window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                f"^{window_title}$"], capture_output=True, text=True).stdout.split()
    if not window_id:
        fail(f"no X window titled {window_title!r}")
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id[0]], check=True)


def press(button, window_title):
    """Presses button from the keyboard (space), as a keyboard user does."""
    focus(button, window_title)
    subprocess.run(["xdotool", "key", "space"], check=True)


def type_into(field, window_title, text):
    """Types text into field from the keyboard."""
    focus(field, window_title)
    subprocess.run(["xdotool", "key", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True)
    await_value(f"{field.name!r} did not take the text",
                lambda: field.queryText().getText(0, -1) == text)


def dev_secret(data_folder):
    """The run's secret that the devserver's /dev/* asks for, kept in its data folder."""
    with open(os.path.join(data_folder, "dev-secret"), encoding="ascii") as file:
        return file.read().strip()


def latest_code(devserver, secret, email):
    request = urllib.request.Request(devserver + "/dev/mail",
                                     headers={"X-Stowy-Dev-Secret": secret})
    with urllib.request.urlopen(request) as reply:
        mails = [mail for mail in json.load(reply) if mail.get("email") == email]
    return mails[-1].get("code") if mails else None


def sign_in(email, devserver, data_folder):
    secret = dev_secret(data_folder)
    frame = await_value("no sign-in window on the accessibility bus",
                        lambda: window(named("Sign in to stowy")))
    field = await_value("no text field named Email", lambda: find(pyatspi.ROLE_TEXT, named("Email"), frame)
                        or find(pyatspi.ROLE_ENTRY, named("Email"), frame))
    type_into(field, named("Sign in to stowy"), email)
    press(await_value("no button named 'Email me a sign-in link'",
                      lambda: find(pyatspi.ROLE_PUSH_BUTTON, named("Email me a sign-in link"), frame)),
          named("Sign in to stowy"))
    code = await_value("no sign-in e-mail was sent", lambda: latest_code(devserver, secret, email))
    code_field = await_value(
        "no text field named 'Sign-in link or code'",
        lambda: find(pyatspi.ROLE_TEXT, named("Sign-in link or code"), frame)
        or find(pyatspi.ROLE_ENTRY, named("Sign-in link or code"), frame))
    # The code field has the focus once it shows.
    await_value("the code field did not take the focus",
                lambda: code_field.getState().contains(pyatspi.STATE_FOCUSED))
    type_into(code_field, named("Sign in to stowy"), code)
    press(await_value("no button named Verify",
                      lambda: find(pyatspi.ROLE_PUSH_BUTTON, named("Verify"), frame)), named("Sign in to stowy"))
    await_value("the sign-in window did not close", lambda: window(named("Sign in to stowy")) is None)


def outline(node, depth=0):
    """node and what is under it, a line each: role, name, states (for failure messages)."""
    states = sorted(state.value_nick for state in node.getState().getStates())
    lines = [f"{'  ' * depth}{node.getRoleName()} {node.name!r} {' '.join(states)}"]
    for index in range(node.childCount):
        lines += outline(node.getChildAtIndex(index), depth + 1)
    return lines


def pin(title):
    frame = await_value("no settings window on the accessibility bus",
                        lambda: window(named("stowy Settings")))
    toggle = await_value(lambda: f"no switch named {title!r} in\n" + "\n".join(outline(frame)), lambda: pyatspi.findDescendant(
        frame, lambda node: node is not None and node.name == title and showing(node)
        and node.getState().contains(pyatspi.STATE_FOCUSABLE)))
    press(toggle, named("stowy Settings"))
    await_value(f"{title!r} did not become pinned",
                lambda: toggle.getState().contains(pyatspi.STATE_CHECKED))


def notch():
    return find(pyatspi.ROLE_GROUPING, named("stowy drop zone")) or find(pyatspi.ROLE_PANEL,
                                                                  named("stowy drop zone"))


def chips(names):
    body = await_value("no drop target named 'stowy drop zone'", notch)
    for name in names:
        await_value(f"no chip button named {name!r}",
                    lambda: find(pyatspi.ROLE_PUSH_BUTTON, name, body))
    print("chips:", ", ".join(names))


def phases(expected):
    """Reads the notch's description until it has gone through expected in order."""
    body = await_value("no drop target named 'stowy drop zone'", notch)
    seen = []
    # The caller drops once this is read.
    print("reading", flush=True)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline and seen[-1:] != expected[-1:]:
        # Read afresh: the bindings keep what they read until an event they listen for.
        body.clear_cache()
        description = body.description
        if not seen or seen[-1] != description:
            seen.append(description)
        time.sleep(0.01)
    position = 0
    for description in seen:
        if position < len(expected) and description == expected[position]:
            position += 1
    if position < len(expected):
        fail(f"the notch's description went through {seen}, not {expected}")
    print("phases:", " -> ".join(seen))


def press_action(node):
    """Presses node through its action interface, as a screen reader's "activate" does."""
    action = node.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if "Press" not in names:
        fail(f"{node.name!r} has no press action, only {names}")
    action.doAction(names.index("Press"))


def announced_undo(expected):
    """Records what the app announces (a notification that shows, by its name) from now on;
    presses "Undo" on the card through its action once told to on standard input; ends when
    the last of expected is announced. Fails unless the announcements are exactly expected:
    each outcome once, in order."""
    announced = []
    undone = []

    def on_showing(event):
        if not event.detail1:
            return
        try:
            node = event.source
            if node.getRole() != pyatspi.ROLE_NOTIFICATION:
                return
            node.clear_cache()
            announced.append(node.name)
        except Exception:  # gone already: nothing was there to hear
            return
        print("announced:", node.name, flush=True)
        if announced[-1:] == expected[-1:]:
            pyatspi.Registry.stop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if line.strip() != "undo":
            return bool(line)
        body = await_value("no drop target named 'stowy drop zone'", notch)
        undo = await_value(lambda: "no button named 'Undo' in\n" + "\n".join(outline(body)),
                           lambda: find(pyatspi.ROLE_PUSH_BUTTON, "Undo", body))
        press_action(undo)
        undone.append(True)
        print("pressed: Undo", flush=True)
        return False

    def give_up():
        pyatspi.Registry.stop()
        return False

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    GLib.io_add_watch(sys.stdin.fileno(), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.timeout_add_seconds(2 * TIMEOUT, give_up)
    print("listening", flush=True)
    pyatspi.Registry.start()
    if not undone:
        fail("'Undo' was never pressed")
    if announced != expected:
        fail(f"the notch announced {announced}, not {expected}, each once")


def main():
    action, arguments = sys.argv[1], sys.argv[2:]
    if action == "sign-in":
        sign_in(*arguments)
    elif action == "pin":
        pin(*arguments)
    elif action == "chips":
        chips(arguments)
    elif action == "phases":
        phases(arguments)
    elif action == "announced-undo":
        announced_undo(arguments)
    elif action == "describe":
        print(await_value("no drop target named 'stowy drop zone'", notch).description)
    else:
        fail("unknown action " + action)


if __name__ == "__main__":
    main()
