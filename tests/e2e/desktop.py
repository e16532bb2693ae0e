"""A throw-away desktop for one end-to-end scenario.

Xvfb on a free display, a private D-Bus session with the accessibility bus, trayer as the tray
host, the fake service on a free port (the program is told it through QUORIX_BASE_URL), and a fresh
per-user home. The program under test is
started inside it and driven through AT-SPI, xdotool and the fake service's control API.
"""

import json
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

DEFAULT_WAIT = 20.0

SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class E2EFailure(AssertionError):
    pass


def wait_until(what, probe, timeout=DEFAULT_WAIT, interval=0.1):
    """Polls probe() until it returns something truthy; fails with what was awaited and the last value."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Exception as error:  # a widget may vanish between two reads
            last = error
        else:
            if last:
                return last
        if time.monotonic() > deadline:
            raise E2EFailure("timed out after %.0f s waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise E2EFailure(message)


class Desktop:
    def __init__(self, app_path, sim_path, artifacts_dir, name, screen="1280x1024"):
        self.screen = screen
        self.app_path = app_path
        self.sim_path = sim_path
        self.port = None  # the fake service's, once it listens
        self.artifacts_dir = artifacts_dir
        self.name = name
        self.root = tempfile.mkdtemp(prefix="quorix-e2e-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        # The program finds the GPU tools on PATH: an empty folder keeps this machine's tools out of the probe.
        self.bin = os.path.join(self.root, "bin")
        for folder in (self.home, os.path.join(self.home, ".config"), self.runtime, self.bin):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.processes = []  # (name, Popen), stopped in reverse order
        self.apps = []
        self.sim = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "LANG": "C.UTF-8",
        }
        for keep in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if keep in os.environ:
                self.env[keep] = os.environ[keep]

    # ---- the session -------------------------------------------------------------------------------

    def start(self):
        self._start_xvfb()
        self._start_dbus()
        # pyatspi reads the session bus address from this process's environment on import.
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        os.environ["HOME"] = self.home
        self._spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self._start_trayer()
        self.start_sim()

    def _spawn(self, name, argv, **kwargs):
        log = open(os.path.join(self.root, name + ".log"), "ab")
        process = subprocess.Popen(argv, env=kwargs.pop("env", self.env), stdout=kwargs.pop("stdout", log),
                                   stderr=log, stdin=subprocess.DEVNULL, **kwargs)
        self.processes.append((name, process))
        return process

    def _start_xvfb(self):
        # Other test runs start X servers on this machine too: take a display number far from theirs
        # and make sure the server that holds it is ours (its lock file names our process).
        for attempt in range(5):
            number = random.randrange(200, 900)
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            # -noreset: the server must not reset when its first client (the check below) leaves.
            xvfb = self._spawn("xvfb", ["Xvfb", ":%d" % number, "-screen", "0", self.screen + "x24", "-nolisten",
                                        "tcp", "-noreset"])
            self.env["DISPLAY"] = ":%d" % number

            def ours():
                with open("/tmp/.X%d-lock" % number) as lock:
                    owner = lock.read().strip()
                return owner == str(xvfb.pid) and subprocess.run(["xdpyinfo"], env=self.env,
                                                                 capture_output=True).returncode == 0

            try:
                wait_until("display :%d to answer" % number, lambda: xvfb.poll() is None and ours(), timeout=10)
                return
            except E2EFailure:
                _terminate(xvfb)
        raise E2EFailure("Xvfb did not start a display")

    def _start_dbus(self):
        # A session bus that activates nothing: the machine's keyring would otherwise start on the
        # program's first Secret Service call and put its own password prompt over the desktop.
        config = os.path.join(self.root, "session.conf")
        with open(config, "w") as file:
            file.write(SESSION_BUS_CONFIG % self.root)
        process = self._spawn("dbus", ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE)
        address = process.stdout.readline().decode().strip()
        check(address, "dbus-daemon did not report its address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_trayer(self):
        self._spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96",
                               "--heighttype", "pixel", "--height", "32", "--SetDockType", "false",
                               "--transparent", "false"])
        wait_until("the tray host's window", self.tray_window, timeout=10)

    def tray_window(self):
        """trayer's top-level window id, or None."""
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout
        for line in tree.splitlines():
            match = re.match(r"\s*(0x[0-9a-f]+) .*\(\"panel\" \"trayer\"\)", line, re.I)
            if match:
                return match.group(1)
        return None

    def tray_icons(self):
        """Centres (absolute x, y) of the windows docked in trayer, left to right."""
        window = self.tray_window()
        if not window:
            return []
        tree = subprocess.run(["xwininfo", "-id", window, "-tree"], env=self.env, capture_output=True,
                              text=True).stdout
        icons = []
        for line in tree.splitlines():
            # e.g.  0x600003 (has no name): ()  22x22+5+5  +1189+5
            match = re.match(r"\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
            if not match:
                continue
            width, height, x, y = (int(match.group(i)) for i in range(2, 6))
            if 8 <= width <= 64 and 8 <= height <= 64:
                icons.append((x + width // 2, y + height // 2))
        return sorted(set(icons))

    def click_tray_icon(self, button):
        icon = wait_until("the program's icon in the tray", lambda: self.tray_icons()[-1:], timeout=15)[0]
        self.xdotool("mousemove", str(icon[0]), str(icon[1]), "click", str(button))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10).stdout

    def visible_windows(self, pid):
        """Mapped top-level windows of a process (the tray icon's window does not carry its pid)."""
        out = self.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", "^Quorix$")
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout
        top_level = {int(m, 16) for m in re.findall(r"^\s*(0x[0-9a-f]+) ", tree, re.M | re.I)}
        return [window for window in out.split() if window and int(window) in top_level]

    def focused_window(self):
        return self.xdotool("getwindowfocus").strip()

    def screenshot(self, label, window=None, file_name=None):
        """The whole screen, or the part a window covers (what lies over it included), as a PNG."""
        os.makedirs(self.artifacts_dir, exist_ok=True)
        path = os.path.join(self.artifacts_dir, file_name or "e2e-%s-%s.png" % (self.name, label))
        crop = []
        if window:
            shell = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell", window).split())
            crop = ["-crop", "%sx%s+%s+%s" % (shell["WIDTH"], shell["HEIGHT"], shell["X"], shell["Y"]), "+repage"]
        subprocess.run(["import", "-window", "root", *crop, path], env=self.env, capture_output=True, timeout=20,
                       check=True)
        return path

    # ---- the fake service --------------------------------------------------------------------------

    def start_sim(self, *extra):
        # Port 0: the system picks a free one and the service names it in its first line.
        argv = [self.sim_path, "--port", "0", "--account", "demo:s3cret-e2e", "--time-scale", "3600", *extra]
        self.sim = self._spawn("sim", argv, stdout=subprocess.PIPE)
        line = self.sim.stdout.readline().decode().strip()
        match = re.fullmatch(r"listening on 127\.0\.0\.1:(\d+)", line)
        check(match, "the fake service did not start (said %r)" % line)
        self.port = int(match.group(1))

    def stop_sim(self):
        self.sim.send_signal(signal.SIGTERM)
        check(self.sim.wait(timeout=10) == 0, "the fake service did not stop cleanly")

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request("http://127.0.0.1:%d/__sim/%s" % (self.port, path), data=data,
                                         method=method, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=5) as answer:
            envelope = json.load(answer)
        check(envelope.get("success") is True, "control call %s %s refused: %r" % (method, path, envelope))
        return envelope.get("data")

    def requests(self, path_prefix):
        return [r for r in self.control("GET", "requests") if r["path"].startswith(path_prefix)]

    # ---- the program under test --------------------------------------------------------------------

    def app_env(self):
        env = dict(self.env)
        env.update({
            "PATH": self.bin,
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_FORCE_STDERR_LOGGING": "1",
            # Read by builds made with QUORIX_RUNTIME_BASE_URL, the only ones these tests run against.
            "QUORIX_BASE_URL": "http://127.0.0.1:%d/malls" % self.port,
        })
        return env

    def launch(self, label, *arguments):
        log = open(os.path.join(self.root, "app-%s.log" % label), "wb")
        process = subprocess.Popen([self.app_path, *arguments], env=self.app_env(), stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.apps.append((label, process))
        return process

    def app_log(self, label):
        with open(os.path.join(self.root, "app-%s.log" % label), "rb") as log:
            return log.read().decode("utf-8", "replace")

    def files_containing(self, text):
        """Files under the per-user folders that hold text."""
        found = []
        for folder, _, files in os.walk(self.home):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as file:
                        if text.encode() in file.read():
                            found.append(os.path.relpath(path, self.home))
                except OSError:
                    continue
        return found

    # ---- tear-down ---------------------------------------------------------------------------------

    def stop(self, failed):
        if failed:
            self._keep_logs()
        for _, process in self.apps:
            _terminate(process)
        for _, process in reversed(self.processes):
            _terminate(process)
        shutil.rmtree(self.root, ignore_errors=True)

    def _keep_logs(self):
        os.makedirs(self.artifacts_dir, exist_ok=True)
        try:  # what the service saw: paths, headers and answers' status codes
            with open(os.path.join(self.artifacts_dir, "e2e-%s-requests.json" % self.name), "w") as file:
                json.dump(self.control("GET", "requests"), file, indent=1)
        except Exception:
            pass
        for entry in os.listdir(self.root):
            if entry.endswith(".log"):
                shutil.copy(os.path.join(self.root, entry),
                            os.path.join(self.artifacts_dir, "e2e-%s-%s" % (self.name, entry)))


def _terminate(process):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=5)
