#!/usr/bin/env python3
"""One Quillary per desktop session, tried with the real program.

Runs inside a private session bus and X server (dbus-run-session -- xvfb-run ...):
starts quillary with two files and waits until its window lists them (read through the
accessibility tree, as a screen reader would); launches quillary again with a third file
and expects that launch to end at once with status 0, handing the file to the first
window, which then lists three files; presses a button through the accessibility tree.
Two of the names are not UTF-8 (Latin-1 bytes, as older systems wrote them): one given to
the first launch, one handed over by the second as a relative name; both are listed under
their readable form, with U+FFFD for the byte. Without a session bus the program runs alone.

Usage: single_instance.py QUILLARY WORKDIR   (WORKDIR keeps a screenshot of the window)
"""
import os
import shutil
import signal
import subprocess
import sys
import time

import pyatspi

QUILLARY, WORKDIR = sys.argv[1], sys.argv[2]
# Seconds a step may take on a loaded machine; the waits end as soon as the step is done.
TIMEOUT = 60


def make_files():
    shutil.rmtree(WORKDIR, ignore_errors=True)
    os.makedirs(os.path.join(WORKDIR, "config"))
    made = [os.path.join(WORKDIR, name) for name in ("a.jpg", "b.png", "c.pdf")]
    subprocess.run(["vips", "gaussnoise", made[0], "640", "480"], check=True)
    subprocess.run(["vips", "gaussnoise", made[1], "300", "500"], check=True)
    write_pdf(made[2])
    # Names as bytes: "b\xe9.png" and "caf\xe9.pdf".
    files = [os.fsencode(made[0]),
             os.path.join(os.fsencode(WORKDIR), b"b\xe9.png"),
             os.path.join(os.fsencode(WORKDIR), b"caf\xe9.pdf")]
    os.rename(made[1], files[1])
    os.rename(made[2], files[2])
    return files


def write_pdf(path):
    """A one-page PDF with a valid cross-reference table."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    with open(path, "wb") as pdf:
        pdf.write(out)


def environment(**extra):
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(WORKDIR, "config")
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.update(extra)
    return env


def quillary_apps():
    desktop = pyatspi.Registry.getDesktop(0)
    return [app for app in desktop if app is not None and app.name == "Quillary"]


def list_items(node, found):
    try:
        if node.getRole() == pyatspi.ROLE_LIST_ITEM:
            found.append(node.name)
        for child in node:
            if child is not None:
                list_items(child, found)
    except Exception:  # a node that went away while walking
        pass
    return found


def find_button(node, name):
    try:
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
            return node
        for child in node:
            if child is not None:
                found = find_button(child, name)
                if found:
                    return found
    except Exception:  # a node that went away while walking
        pass
    return None


def press(name):
    button = find_button(quillary_apps()[0], name)
    if button is None:
        sys.exit(f"no button named {name!r} in the accessibility tree")
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press"))


def wait_for_rows(count):
    deadline = time.monotonic() + TIMEOUT
    rows = []
    while time.monotonic() < deadline:
        apps = quillary_apps()
        if apps:
            rows = list_items(apps[0], [])
            if len(rows) == count:
                return rows
        time.sleep(0.25)
    sys.exit(f"expected {count} files in the window, found {rows}")


def main():
    a, b, c = make_files()
    first = subprocess.Popen([QUILLARY, a, b], env=environment())
    try:
        rows = wait_for_rows(2)
        print("first launch lists:", ascii(rows))
        if not any(row.startswith("b\ufffd.png") for row in rows):
            sys.exit("the name that is not UTF-8 is not listed under its readable form")

        second = subprocess.run([QUILLARY, os.path.basename(c)], env=environment(),
                                cwd=os.path.dirname(c), timeout=TIMEOUT)
        if second.returncode != 0:
            sys.exit(f"the second launch ended with status {second.returncode}")
        rows = wait_for_rows(3)
        print("after the hand-over:", ascii(rows))
        if not any(row.startswith("caf\ufffd.pdf") for row in rows):
            sys.exit("the handed-over file is not listed")
        if len(quillary_apps()) != 1:
            sys.exit("the second launch opened a window of its own")
        if first.poll() is not None:
            sys.exit("the first instance ended")

        # The window is usable through the accessibility tree: its buttons press.
        press("Remove selected")
        rows = wait_for_rows(2)
        print("after pressing Remove selected:", ascii(rows))
        subprocess.run(["import", "-window", "root",
                        os.path.join(WORKDIR, "main-window-three-files.png")], check=False)
    finally:
        first.send_signal(signal.SIGTERM)
        first.wait(TIMEOUT)

    # Without a session bus the program still starts and keeps running.
    alone = subprocess.Popen([QUILLARY, a],
                             env=environment(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent"))
    try:
        time.sleep(3)
        if alone.poll() is not None:
            sys.exit(f"without a session bus the program ended with status {alone.returncode}")
    finally:
        alone.send_signal(signal.SIGTERM)
        alone.wait(TIMEOUT)
    print("ok")


main()
