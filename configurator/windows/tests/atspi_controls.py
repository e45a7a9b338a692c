"""Balvik started and driven through AT-SPI, by the accessible names of its controls only."""
import atexit
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def wait_for(what, find, timeout=10.0):
    end = time.time() + timeout
    while time.time() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit("not found: " + what)


def start(command, **options):
    """A child that is killed when the script ends, passed or failed."""
    child = subprocess.Popen(command, **options)
    atexit.register(lambda: child.poll() is None and child.kill())
    return child


def start_balvik(path):
    return start([path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "Balvik":
            return a
    return None


def control(role, name, within=None):
    """The showing control of that role and accessible name, in the whole program or within a control of it
    (a walk of the whole program is long while it works)."""
    def find():
        a = within or app()
        if a is None:
            return None
        try:
            for n in nodes(a):
                if n.getRoleName() == role and n.name.strip() == name.strip() and showing(n):
                    return n
        except GLib.GError:  # a control went while the tree was walked: the next round walks it anew
            pass
        return None
    return wait_for(role + " " + repr(name), find)


def press(role, name):
    node = control(role, name)
    action = node.queryAction()
    action.doAction(0)


def expect_page(role, name):
    control(role, name)
    print("ok:", name)
