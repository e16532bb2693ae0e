"""Reading and driving the program through AT-SPI, the way a screen reader would.

Import only after the desktop has put its session bus address into os.environ.
"""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from desktop import E2EFailure, wait_until  # noqa: E402

Atspi.init()

# Qt leaves popups (the tray's context menu) out of the application's children, yet announces them as
# they show: keep every popup menu that says so, and look there.
_popups = []


def _on_showing(event):
    try:
        if event.detail1 and event.source.get_role() in (Atspi.Role.POPUP_MENU, Atspi.Role.MENU):
            _popups.append(event.source)
    except Exception:
        pass


_listener = Atspi.EventListener.new(_on_showing)
_listener.register("object:state-changed:showing")


def _pump_events():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


class App:
    """The accessible tree of one running copy of the program, found by its process id."""

    def __init__(self, pid):
        self.pid = pid

    def root(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def wait_registered(self, timeout=30):
        return wait_until("the program on the accessibility bus", self.root, timeout=timeout)

    def nodes(self):
        """Every accessible object, depth first, read fresh (no cached names or states)."""
        root = self.root()
        if root is None:
            return
        root.clear_cache()
        stack = [root]
        while stack:
            node = stack.pop()
            yield node
            try:
                count = node.get_child_count()
            except Exception:
                continue
            for i in reversed(range(count)):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)

    def popup_menu(self):
        """The program's popup menu that is showing now, or None."""
        _pump_events()
        for menu in reversed(_popups):
            try:
                if menu.get_process_id() == self.pid and is_showing(menu):
                    return menu
            except Exception:
                continue
        return None

    def popup_items(self):
        """The showing popup menu's items as objects, in order (separators left out)."""
        menu = self.popup_menu()
        if menu is None:
            return []
        menu.clear_cache()
        items = (menu.get_child_at_index(i) for i in range(menu.get_child_count()))
        return [item for item in items if item is not None and item.get_role() == Atspi.Role.MENU_ITEM]

    def find_all(self, name=None, role=None, prefix=None, showing=True):
        found = []
        for node in self.nodes():
            try:
                node_name = node.get_name() or ""
                if name is not None and node_name != name:
                    continue
                if prefix is not None and not node_name.startswith(prefix):
                    continue
                if role is not None and node.get_role() != role:
                    continue
                if showing and not is_showing(node):
                    continue
            except Exception:
                continue
            found.append(node)
        return found

    def find(self, name=None, role=None, prefix=None, showing=True):
        nodes = self.find_all(name=name, role=role, prefix=prefix, showing=showing)
        return nodes[0] if nodes else None

    def wait(self, what, timeout=20, **criteria):
        return wait_until(what, lambda: self.find(**criteria), timeout=timeout)

    def wait_gone(self, what, timeout=20, **criteria):
        wait_until(what, lambda: self.find(**criteria) is None, timeout=timeout)

    def names(self):
        """Names of every showing object, for failure messages."""
        return [n for n in (safe_name(node) for node in self.nodes() if is_showing(node)) if n]


def safe_name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def has_state(node, state):
    node.clear_cache()  # states change while nobody runs the event loop that would update the cache
    return node.get_state_set().contains(state)


def is_showing(node):
    return has_state(node, Atspi.StateType.SHOWING)


def is_enabled(node):
    return has_state(node, Atspi.StateType.ENABLED) and has_state(node, Atspi.StateType.SENSITIVE)


def press(node):
    """Runs the object's default action (a button's press, a menu item's trigger)."""
    action = node.get_action_iface()
    if action is None or action.get_n_actions() == 0:
        raise E2EFailure("%r offers no action" % safe_name(node))
    if not action.do_action(0):
        raise E2EFailure("the action of %r was refused" % safe_name(node))


def extents(node):
    """The node's rectangle on the screen: x, y, width, height."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def centre(node):
    """The object's centre in screen coordinates."""
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def type_text(node, text):
    editable = node.get_editable_text_iface()
    if editable is None:
        raise E2EFailure("%r is not editable" % safe_name(node))
    if not editable.set_text_contents(text):
        raise E2EFailure("could not type into %r" % safe_name(node))


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text is not None else ""


def description(node):
    return node.get_description() or ""


Role = Atspi.Role
