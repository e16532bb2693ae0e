#!/usr/bin/env python3
"""End-to-end scenarios: the built program on a throw-away desktop against the fake service.

    run_e2e.py --app build/ci/src/quorix --sim build/ci/tools/service-sim/quorix-service-sim [SCENARIO ...]

Each scenario runs in a process of its own (pyatspi binds to one session bus per process) on its
own desktop. Without names every scenario runs; --list prints them.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, check, wait_until  # noqa: E402

USER = "demo"
PASSWORD = "s3cret-e2e"
MONEY = re.compile(r"^R\$(-?\d+\.\d{2})$")

# Filled in by run_one() once the desktop's bus address is known.
a11y = None


# ---- steps shared by the scenarios ---------------------------------------------------------------------


def launch(desktop, label, *arguments):
    process = desktop.launch(label, *arguments)
    app = a11y.App(process.pid)
    app.wait_registered()
    return process, app


def wait_login_screen(app):
    return app.wait("the login screen's Username field", name="Username", role=a11y.Role.TEXT)


def sign_in(app, password):
    a11y.type_text(wait_login_screen(app), USER)
    a11y.type_text(app.wait("the Password field", name="Password", role=a11y.Role.PASSWORD_TEXT), password)
    login = app.wait("the LOGIN button", name="LOGIN", role=a11y.Role.PUSH_BUTTON)
    # A sign-in that was just refused may still be settling: LOGIN is pressable again once enabled.
    wait_until("LOGIN enabled", lambda: a11y.is_enabled(login))
    a11y.press(login)


def wait_dashboard(app):
    return app.wait("the dashboard's START button", name="START", role=a11y.Role.PUSH_BUTTON, timeout=30)


def button(app, name):
    return app.wait("the %s button" % name, name=name, role=a11y.Role.PUSH_BUTTON)


def profit_total(app):
    node = app.wait("the profit total", prefix="Profit total: ")
    match = MONEY.match(node.get_name()[len("Profit total: "):])
    check(match, "the profit total is not money: %r" % node.get_name())
    return float(match.group(1))


def start_session(desktop, app):
    a11y.press(button(app, "START"))
    app.wait("the status badge to read MINING", name="Status: MINING", timeout=20)
    wait_until("END enabled and START disabled",
               lambda: a11y.is_enabled(button(app, "END")) and not a11y.is_enabled(button(app, "START")))
    sessions = desktop.control("GET", "sessions")
    check(len(sessions) == 1 and sessions[0]["open"], "one open session on the service: %r" % sessions)
    return sessions[0]


def dismiss_dialog(app, title, button_text):
    dialog = app.wait("the %r dialog" % title, name=title, role=a11y.Role.DIALOG)
    message = a11y.description(dialog)
    a11y.press(app.wait("the dialog's %s button" % button_text, name=button_text, role=a11y.Role.PUSH_BUTTON))
    app.wait_gone("the %r dialog to close" % title, name=title, role=a11y.Role.DIALOG)
    return message


def wait_idle(app):
    app.wait("the status badge to read IDLE", name="Status: IDLE")
    wait_until("START enabled and END disabled",
               lambda: a11y.is_enabled(button(app, "START")) and not a11y.is_enabled(button(app, "END")))


def open_tray_menu(desktop, app):
    """Right-clicks the program's icon in trayer; returns the menu's rows as (text, enabled)."""
    desktop.click_tray_icon(3)
    items = wait_until("the tray menu", lambda: app.popup_items(), timeout=15)
    rows = [(item.get_name(), a11y.is_enabled(item)) for item in items]
    check(rows[-1][0] == "Exit", "the tray menu ends with Exit: %r" % rows)
    return rows


def close_tray_menu(desktop, app):
    desktop.xdotool("key", "Escape")
    wait_until("the tray menu to close", lambda: app.popup_menu() is None)


def choose_tray_item(desktop, app, text):
    open_tray_menu(desktop, app)
    item = [item for item in app.popup_items() if item.get_name() == text]
    check(item, "the tray menu has %r" % text)
    # Clicked like a user does: an accessible press would run the action but leave the menu open.
    x, y = a11y.centre(item[0])
    desktop.xdotool("mousemove", str(x), str(y), "click", "1")
    wait_until("the tray menu to close", lambda: app.popup_menu() is None)


def exit_through_tray(desktop, app, process, session_running=False):
    choose_tray_item(desktop, app, "Exit")
    if session_running:
        message = dismiss_dialog(app, "Rental session running", "Exit")
        check(message == "A rental session is running. Exit anyway?", "the exit question: %r" % message)
    check(process.wait(timeout=20) == 0, "Exit ends the program with code 0")
    wait_until("the icon to leave the tray", lambda: not desktop.tray_icons(), timeout=10)


def window_shown(desktop, process):
    return bool(desktop.visible_windows(process.pid))


def wait_window(desktop, process, shown):
    wait_until("the window to be %s" % ("shown" if shown else "hidden"),
               lambda: window_shown(desktop, process) == shown, timeout=15)


# ---- scenarios -----------------------------------------------------------------------------------------


def shown_probe(app):
    """The GPU card's rows once the probe's record is in (the MAC row shows only then), label to value."""
    app.wait("the MAC row", prefix="MAC Address: ")
    shown = {}
    for label in ("GPU", "Vendor", "Memory", "Driver", "MAC Address"):
        node = app.wait("the %s row" % label, prefix=label + ": ")
        shown[label] = node.get_name()[len(label) + 2:]
    check(all(value.strip() for value in shown.values()), "no probe row is blank: %r" % shown)
    return shown


def scenario_session(desktop):
    """Sign-in refused then accepted, the dashboard, a rental session, sign-out, and a restart at login."""
    process, app = launch(desktop, "first")
    wait_window(desktop, process, True)

    sign_in(app, "wrong-password")
    app.wait("the refusal notice", name="Invalid username or password")
    check(app.find(name="START") is None, "a refused sign-in stays on the login screen")

    sign_in(app, PASSWORD)
    wait_dashboard(app)
    logins = desktop.requests("/malls/login")
    check([r["status"] for r in logins] == [200, 200], "two sign-in requests reached the service: %r" % logins)
    check([p["value"] for p in logins[1]["parts"]] == [USER, PASSWORD], "the form carried the typed credentials")

    # The dashboard fills in: user chip, the probe's record, banners, total. No GPU tool is on PATH, so
    # the record is what this machine's own adapter lists say: its shape is known, its values are not.
    app.wait("the user chip", prefix="Account demo, balance R$")
    probe = shown_probe(app)
    check(probe["Vendor"] in ("NVIDIA", "AMD", "Intel", "Unknown"), "the vendor row: %r" % probe)
    check(re.fullmatch(r"N/A|[0-9]+(\.[0-9]+)? MB|[0-9]+\.[0-9] GB", probe["Memory"]), "the memory row: %r" % probe)
    check(re.fullmatch(r"Unknown|[0-9A-F]{2}(-[0-9A-F]{2}){5}", probe["MAC Address"]), "the MAC row: %r" % probe)
    app.wait("the banner carousel", name="Banners")
    wait_until("the banner pictures to be fetched", lambda: len(desktop.requests("/static/banner-")) >= 1)
    app.wait("the IDLE status badge", name="Status: IDLE")
    check(profit_total(app) == 0.0, "a fresh account's total is R$0.00")
    rows = open_tray_menu(desktop, app)
    texts = [text for text, _ in rows if text]
    check(texts[:3] == ["Show", "Start", "Status: IDLE"], "the idle tray menu: %r" % rows)
    check(not dict(rows)["Status: IDLE"], "the status row is greyed out")
    close_tray_menu(desktop, app)

    session = start_session(desktop, app)
    check(session["gpuInfo"] == probe["GPU"] and session["mac"] == probe["MAC Address"],
          "the start body carries the shown GPU and MAC: %r" % session)
    # 2.4 per hour at 3600× time scale: the estimate grows by R$2.40 every second.
    first = wait_until("the total to count up from zero", lambda: profit_total(app) or None)
    second = wait_until("the total to count up again", lambda: profit_total(app) if profit_total(app) > first else None,
                        timeout=10)
    check(second > first, "the running total grows (%s, then %s)" % (first, second))

    rows = open_tray_menu(desktop, app)
    texts = [text for text, _ in rows if text]
    check(texts[1:3] == ["Stop", "Status: MINING"], "the mining tray menu: %r" % rows)
    check(re.fullmatch(r"Profit: R\$\d+\.\d{2}", texts[3]), "the tray profit row: %r" % texts[3])
    close_tray_menu(desktop, app)

    a11y.press(button(app, "END"))
    message = dismiss_dialog(app, "Session Ended", "OK")
    ended = desktop.control("GET", "sessions")[0]
    check(not ended["open"], "the session is closed on the service")
    check(message == "Session profit: R$%.2f" % ended["profit"],
          "the dialog shows the service's session profit %r: %r" % (ended["profit"], message))
    wait_idle(app)

    # The token is a secret: never in a log line, never in clear in the per-user files.
    users = desktop.requests("/malls/system/biz/user")
    tokens = {header["value"] for r in users for header in r["headers"] if header["name"] == "token"}
    check(len(tokens) == 1, "one token in use: %d" % len(tokens))
    token = tokens.pop()
    check(token not in desktop.app_log("first"), "the token appears in the program's output")
    check(not desktop.files_containing(token), "the token is stored in clear: %r" % desktop.files_containing(token))

    a11y.press(app.wait("the Logout button", name="Logout"))
    wait_login_screen(app)
    exit_through_tray(desktop, app, process)

    process, app = launch(desktop, "restart")
    wait_login_screen(app)
    check(app.find(name="START") is None, "after sign-out a restart opens the login screen")
    exit_through_tray(desktop, app, process)


def scenario_restart_signed_in(desktop):
    """A restart after sign-in opens the dashboard with the stored token."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    exit_through_tray(desktop, app, process)
    desktop.control("DELETE", "requests")

    process, app = launch(desktop, "restart")
    wait_dashboard(app)
    app.wait("the user chip", prefix="Account demo, balance R$")
    check(app.find(name="Username") is None, "no login screen after a restart")
    check(not desktop.requests("/malls/login"), "the restart did not sign in again")
    users = desktop.requests("/malls/system/biz/user")
    check(users and all(r["status"] == 200 for r in users), "the stored token is accepted: %r" % users)
    check(all(any(h["name"] == "token" for h in r["headers"]) for r in users), "the stored token is sent")
    exit_through_tray(desktop, app, process)


def scenario_second_copy(desktop):
    """A second copy hands over and exits 0; the first copy's hidden window comes back."""
    process, app = launch(desktop, "first")
    wait_login_screen(app)
    wait_window(desktop, process, True)
    a11y.press(app.wait("the Close button", name="Close", role=a11y.Role.PUSH_BUTTON))
    wait_window(desktop, process, False)
    check(process.poll() is None, "closing the window leaves the program running")

    second = desktop.launch("second")
    check(second.wait(timeout=30) == 0, "the second copy ends with code 0")
    wait_window(desktop, process, True)
    window = desktop.visible_windows(process.pid)[0]
    wait_until("the first copy's window to take the focus", lambda: desktop.focused_window() == window, timeout=10)
    wait_login_screen(app)
    exit_through_tray(desktop, app, process)


def scenario_tray(desktop):
    """Close hides the window; the tray's left click and its Show item bring it back, session and all."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the GPU row", prefix="GPU: ")
    start_session(desktop, app)

    a11y.press(app.wait("the Close button", name="Close", role=a11y.Role.PUSH_BUTTON))
    wait_window(desktop, process, False)
    desktop.click_tray_icon(1)
    wait_window(desktop, process, True)
    app.wait("the same session after Show", name="Status: MINING")

    a11y.press(app.wait("the Close button", name="Close", role=a11y.Role.PUSH_BUTTON))
    wait_window(desktop, process, False)
    choose_tray_item(desktop, app, "Show")
    wait_window(desktop, process, True)

    # The tray's Stop item ends the session as END does.
    choose_tray_item(desktop, app, "Stop")
    check(dismiss_dialog(app, "Session Ended", "OK").startswith("Session profit: R$"), "the ended dialog")
    wait_idle(app)
    check(not desktop.control("GET", "sessions")[0]["open"], "Stop closed the session on the service")
    exit_through_tray(desktop, app, process)


def scenario_service_gone(desktop):
    """The service going away mid-session: END reports a network error and the screen stays usable."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the GPU row", prefix="GPU: ")
    start_session(desktop, app)
    desktop.stop_sim()

    a11y.press(button(app, "END"))
    message = dismiss_dialog(app, "Error", "Got it")
    check(message.startswith("Network error: ") and len(message) > len("Network error: "),
          "the error dialog names the network error: %r" % message)
    wait_idle(app)
    check(process.poll() is None, "the program runs on")
    exit_through_tray(desktop, app, process)


def scenario_expired_token(desktop):
    """A stored token that has expired: the dashboard's loads get 401 and the login screen returns."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    exit_through_tray(desktop, app, process)
    desktop.control("POST", "expire-tokens")
    desktop.control("DELETE", "requests")

    process, app = launch(desktop, "restart")
    wait_login_screen(app)
    refused = [r for r in desktop.requests("/malls/system/biz/user") if r["status"] == 401]
    check(refused, "the dashboard's account request met 401: %r" % desktop.requests("/malls"))

    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the user chip after signing in again", prefix="Account demo, balance R$")
    exit_through_tray(desktop, app, process)


def scenario_late_network(desktop):
    """Started signed in while the service cannot be reached (every call's connection dropped), the
    service reachable again 10 s later: the dashboard fills on its own, without a restart or a dialog."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    exit_through_tray(desktop, app, process)

    desktop.control("POST", "faults", {"endpoint": "*", "kind": "drop"})
    desktop.control("DELETE", "requests")
    process, app = launch(desktop, "restart", "--background")
    def answered(path):
        return any(r["path"] == path and r["status"] == 200 for r in desktop.requests(path))

    wait_until("the first loads to meet the unreachable service", lambda: desktop.requests("/malls/system/biz/user"),
               timeout=30)
    time.sleep(10)
    desktop.control("DELETE", "faults")
    wait_until("the account to load once the service is back", lambda: answered("/malls/system/biz/user"), timeout=60)
    wait_until("the profit total to load once the service is back",
               lambda: answered("/malls/system/biz/user/profit/8088"), timeout=60)
    choose_tray_item(desktop, app, "Show")
    wait_window(desktop, process, True)
    wait_dashboard(app)
    app.wait("the user chip", prefix="Account demo, balance R$")
    check(app.find(name="Error") is None, "no dialog for the failed tries")
    check(process.poll() is None, "the program runs on")
    exit_through_tray(desktop, app, process)


def history_shows(app, earned):
    """Opens the history panel and waits for today's bar and a session row with END's profit; closes it."""
    a11y.press(app.wait("the History button", name="History"))
    app.wait("the history panel", name="Earnings history")

    def named(text_in):
        return [n for n in app.find_all() if text_in(n.get_name() or "")]

    row = wait_until("the session's row", lambda: named(lambda name: earned in name and "Ended by you" in name) or None)
    today = time.strftime("%a %-d %b")
    bar = app.wait("today's bar", name=today)
    check(a11y.description(bar).startswith(earned + " earned in "),
          "today's bar carries END's profit %s: %r" % (earned, a11y.description(bar)))
    a11y.press(app.wait("the history's close button", name="Close history"))
    app.wait_gone("the history panel to close", name="Earnings history")
    return row


def scenario_history(desktop):
    """A session started and ended: the history shows its row and today's bar with END's profit, and after
    a restart both are still there."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the GPU row", prefix="GPU: ")
    start_session(desktop, app)
    wait_until("the total to count up", lambda: profit_total(app) or None)
    a11y.press(button(app, "END"))
    dismiss_dialog(app, "Session Ended", "OK")
    ended = desktop.control("GET", "sessions")[0]
    earned = "R$%.2f" % ended["profit"]
    wait_idle(app)
    history_shows(app, earned)
    exit_through_tray(desktop, app, process)

    process, app = launch(desktop, "restart")
    wait_dashboard(app)
    history_shows(app, earned)
    exit_through_tray(desktop, app, process)


def scenario_background(desktop):
    """Started with --background after a sign-in: no window, the tray icon, the dashboard behind it
    (its loads run), and the tray's Show maps the window with the dashboard on it."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    exit_through_tray(desktop, app, process)
    desktop.control("DELETE", "requests")

    process, app = launch(desktop, "background", "--background")
    wait_until("the dashboard's loads", lambda: desktop.requests("/malls/system/biz/user"), timeout=30)
    check(not desktop.visible_windows(process.pid), "a quiet start maps no window")
    choose_tray_item(desktop, app, "Show")
    wait_window(desktop, process, True)
    wait_dashboard(app)
    app.wait("the user chip", prefix="Account demo, balance R$")
    exit_through_tray(desktop, app, process)


def scenario_laptop_screen(desktop):
    """A 1366 x 768 screen, shorter than the window: the window takes the screen's height, START, END
    and Logout lie on the screen, and clicking START there starts a session."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the banners", name="Banners")
    wait_window(desktop, process, True)
    for name in ("START", "END", "Logout"):
        x, y, width, height = a11y.extents(button(app, name))
        check(x >= 0 and y >= 0 and x + width <= 1366 and y + height <= 768,
              "%s lies on the screen: %r" % (name, (x, y, width, height)))
    x, y = a11y.centre(button(app, "START"))
    desktop.xdotool("mousemove", str(x), str(y), "click", "1")
    app.wait("the status badge to read MINING", name="Status: MINING", timeout=20)
    sessions = desktop.control("GET", "sessions")
    check(len(sessions) == 1 and sessions[0]["open"], "one open session on the service: %r" % sessions)
    exit_through_tray(desktop, app, process, session_running=True)


def scenario_demo(desktop):
    """The demo's tour (scripts/demo): the login screen, the dashboard a few seconds into a rental
    session, and the end of it; a screenshot of the window at each, their paths printed."""
    process, app = launch(desktop, "first")
    wait_window(desktop, process, True)
    window = desktop.visible_windows(process.pid)[0]
    wait_login_screen(app)
    shots = [desktop.screenshot("login", window, "quorix-1-login.png")]

    sign_in(app, PASSWORD)
    wait_dashboard(app)
    app.wait("the user chip", prefix="Account demo, balance R$")
    shown_probe(app)
    wait_until("the banner pictures to be fetched", lambda: len(desktop.requests("/static/banner-")) >= 1)
    start_session(desktop, app)
    # At 3600x time scale the total grows by R$2.40 a second: a few seconds of renting.
    wait_until("a few seconds of renting", lambda: profit_total(app) >= 7.20, timeout=30)
    shots.append(desktop.screenshot("renting", window, "quorix-2-renting.png"))

    a11y.press(button(app, "END"))
    app.wait("the Session Ended dialog", name="Session Ended", role=a11y.Role.DIALOG)
    shots.append(desktop.screenshot("ended", window, "quorix-3-ended.png"))
    dismiss_dialog(app, "Session Ended", "OK")
    wait_idle(app)
    exit_through_tray(desktop, app, process)
    for path in shots:
        check(os.path.getsize(path) > 0, "the screenshot %s is empty" % path)
        print("screenshot: %s" % path)


def preferences_file(desktop):
    found = [os.path.join(folder, name) for folder, _, files in os.walk(desktop.home) for name in files
             if name == "preferences.json"]
    check(len(found) == 1, "one preferences file under the home folder: %r" % found)
    return found[0]


def scenario_auto_rent(desktop):
    """Renting while the owner is away: with a minute away chosen, no input starts a session on the service
    after that minute, and the pointer moving ends it within seconds, with no dialog to click."""
    process, app = launch(desktop, "first")
    sign_in(app, PASSWORD)
    wait_dashboard(app)
    exit_through_tray(desktop, app, process)
    path = preferences_file(desktop)
    with open(path, encoding="utf-8") as file:
        preferences = json.load(file)
    preferences.update({"quorix.autoRent": True, "quorix.autoRentAwayMinutes": 1})
    with open(path, "w", encoding="utf-8") as file:
        json.dump(preferences, file)

    desktop.xdotool("mousemove", "5", "5")
    process, app = launch(desktop, "away")
    wait_dashboard(app)
    app.wait("the line under the status", name="Waiting: you're using this PC", timeout=30)
    check(not desktop.control("GET", "sessions"), "no session while the owner was just here")
    # Nothing touches the desktop from here on: only the accessibility bus is read.
    began = time.monotonic()
    wait_until("an automatic START on the service", lambda: desktop.control("GET", "sessions"), timeout=90)
    waited = time.monotonic() - began
    sessions = desktop.control("GET", "sessions")
    check(len(sessions) == 1 and sessions[0]["open"], "one open session on the service: %r" % sessions)
    check(waited > 30, "the START came after the minute away, not at once (%.0f s)" % waited)
    app.wait("the status badge to read MINING", name="Status: MINING", timeout=20)
    app.wait("the line under the status", name="Renting while you're away")
    check("[AUTO_RENT] START: no input for 1 minute" in desktop.app_log("away"), "the START's log line")

    desktop.xdotool("mousemove", "200", "200")
    wait_until("the session to end on the service", lambda: not desktop.control("GET", "sessions")[0]["open"],
               timeout=5)
    check(len(desktop.control("GET", "sessions")) == 1, "one session in all")
    app.wait("the status badge to read IDLE", name="Status: IDLE", timeout=20)
    # Nobody was there to click a dialog away: the line says what the session earned instead.
    line = app.wait("the line under the status", prefix="Rented ")
    check(line.get_name().startswith("Rented 1 min while you were away · R$"), "the line: %r" % line.get_name())
    check(app.find(name="Session Ended", role=a11y.Role.DIALOG) is None, "no dialog after an automatic END")
    check("[AUTO_RENT] END: you're back" in desktop.app_log("away"), "the END's log line")
    exit_through_tray(desktop, app, process)


SCENARIOS = {
    "session": scenario_session,
    "restart-signed-in": scenario_restart_signed_in,
    "second-copy": scenario_second_copy,
    "tray": scenario_tray,
    "service-gone": scenario_service_gone,
    "expired-token": scenario_expired_token,
    "late-network": scenario_late_network,
    "history": scenario_history,
    "background": scenario_background,
    "laptop-screen": scenario_laptop_screen,
    "demo": scenario_demo,
    "auto-rent": scenario_auto_rent,
}

# The screen a scenario runs on, when not the default 1280 x 1024.
SCREENS = {"laptop-screen": "1366x768"}


# ---- running -------------------------------------------------------------------------------------------


def run_one(args, name):
    global a11y
    desktop = Desktop(args.app, args.sim, args.artifacts, name, SCREENS.get(name, "1280x1024"))
    failed = True
    started = time.monotonic()
    try:
        desktop.start()
        import a11y as module  # binds to the desktop's session bus

        a11y = module
        SCENARIOS[name](desktop)
        failed = False
    except Exception:
        traceback.print_exc()
        try:
            print("screenshot: %s" % desktop.screenshot("failure"), file=sys.stderr)
            if a11y is not None:
                for label, process in desktop.apps:
                    if process.poll() is None:
                        print("showing in %s: %r" % (label, a11y.App(process.pid).names()), file=sys.stderr)
        except Exception as error:
            print("could not record the failure: %s" % error, file=sys.stderr)
    finally:
        desktop.stop(failed)
    print("%s: %s in %.1f s" % (name, "FAILED" if failed else "passed", time.monotonic() - started))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", help="the built quorix executable")
    parser.add_argument("--sim", help="the built quorix-service-sim executable")
    parser.add_argument("--artifacts", default=os.getcwd(), help="where failure screenshots and logs go")
    parser.add_argument("--list", action="store_true", help="print the scenario names")
    parser.add_argument("scenarios", nargs="*", metavar="SCENARIO")
    args = parser.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    unknown = [name for name in args.scenarios if name not in SCENARIOS]
    if unknown or not args.app or not args.sim:
        parser.error("unknown scenario %s" % unknown if unknown else "--app and --sim are required")
    names = args.scenarios or list(SCENARIOS)
    if len(names) == 1:
        return run_one(args, names[0])
    # One process per scenario: each has its own session bus.
    codes = [subprocess.call([sys.executable, os.path.abspath(__file__), "--app", args.app, "--sim", args.sim,
                              "--artifacts", args.artifacts, name]) for name in names]
    return 1 if any(codes) else 0


if __name__ == "__main__":
    sys.exit(main())
