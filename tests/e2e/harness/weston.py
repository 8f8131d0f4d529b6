"""A Wayland desktop inside a test's X server: weston nested in Xvfb, and the program as its client.

weston runs with its X11 backend as one window on the test's Xvfb, so xdotool's pointer and
keys reach it as a person's would, and weston hands them on to the client under the pointer
or with the keyboard focus. Its socket lives in the test's own runtime folder, under a name of
its own.

A Wayland client cannot learn where its windows are: the compositor places them. What weston
knows is read from its debug protocol (`weston-debug scene-graph`, served because it runs with
--debug): every window's title, app_id, process, stacking and place on the output. What the
program asked of the compositor is read from the program's own protocol log (WAYLAND_DEBUG).

Qt draws its own frame around a window here (weston offers no decorations of its own, and
neither does GNOME's compositor), so a window's surface is larger than its client area; the
client area is what Qt marks opaque, and weston reports that region too.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

from . import processes
from .access import Accessibility
from .dialogs import CopyDialog
from .mainwindow import MainWindow
from .program import MAIN_TITLE, ProgramRun
from .screen import Geometry

APP_ID = "org.example.sonabel"
# The output, in the compositor's own units, smaller than Xvfb's screen, so that the pointer
# has somewhere outside it to come in from.
OUTPUT_SIZE = (960, 720)
# Long enough for the client to see the pointer enter a widget before the button goes down.
_SETTLE = 0.15
_VIEW = re.compile(r"^\s*View \d+ \(role ([^,]*), PID (\d+), surface ID (\d+), (.*), 0x[0-9a-f]+\):$")
_TOPLEVEL = re.compile(r"^top-level window(?: '(.*)')?(?: of (\S+))?$")
_RECT = re.compile(r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")


class View:
    """One surface on weston's screen, as its scene graph describes it."""

    def __init__(self, layer, role, pid, description):
        self.layer, self.role, self.pid = layer, role, pid
        self.description = description
        match = _TOPLEVEL.match(description)
        self.title = match.group(1) if match else None
        self.app_id = match.group(2) if match else None
        self.position = None
        self.opaque = None

    @property
    def content(self):
        """The client area in compositor coordinates: what the client marked opaque."""
        return self.opaque

    def __repr__(self):
        return f"View({self.role!r}, {self.title!r}, {self.app_id!r}, pid {self.pid}, {self.position})"


def _geometry(rect):
    x1, y1, x2, y2 = (int(v) for v in rect)
    return Geometry(x1, y1, x2 - x1, y2 - y1)


def parse_scene(text):
    """The views of a scene graph dump, topmost first (weston lists layers and their views from
    the top down)."""
    views = []
    layer = None
    current = None
    for line in text.splitlines():
        if line.startswith("Layer "):
            layer = int(line.split()[1])
            current = None
            continue
        match = _VIEW.match(line)
        if match:
            current = View(layer, match.group(1), int(match.group(2)), match.group(4))
            views.append(current)
            continue
        if current is None:
            continue
        stripped = line.strip()
        rect = _RECT.search(stripped)
        if stripped.startswith("position:") and rect:
            current.position = _geometry(rect.groups())
        elif stripped.startswith("[opaque:") and rect:
            current.opaque = _geometry(rect.groups())
        elif stripped == "[fully opaque]":
            current.opaque = current.position
    return views


class Weston:
    """weston on the test's X server, ended with the desktop's other helpers."""

    _count = 0

    def __init__(self, desktop, scale=1):
        Weston._count += 1
        self.desktop = desktop
        self.scale = scale
        self.socket = f"sonabel-wl-{os.getpid()}-{Weston._count}"
        self.socket_path = os.path.join(desktop.runtime_dir, self.socket)
        self.log_path = os.path.join(desktop.root, f"{self.socket}.log")
        self._log = open(self.log_path, "wb")
        self._pointer_inside = False
        width, height = OUTPUT_SIZE
        self.process = processes.start(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={self.socket}", "--idle-time=0",
             "--debug", "--no-config", f"--width={width}", f"--height={height}", f"--scale={scale}"],
            env=desktop.env(), stdout=self._log, stderr=subprocess.STDOUT)
        try:
            processes.wait_until(self._ready, 20, "weston's output and shell")
            self.output_window = self._x_output_window()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def env(self, x_display=False, **extra):
        """The environment of a Wayland client on this compositor, as a GNOME session gives it:
        the session type says Wayland and no Qt platform is forced. With `x_display` the X server
        stays reachable too, as XWayland's is on that desktop."""
        env = self.desktop.env(WAYLAND_DISPLAY=self.socket, XDG_SESSION_TYPE="wayland", **extra)
        env.pop("QT_QPA_PLATFORM", None)
        if not x_display:
            env.pop("DISPLAY", None)
        return env

    def _client_env(self):
        return self.desktop.env(WAYLAND_DISPLAY=self.socket)

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"weston ended with status {self.process.returncode}:\n{self.log()}")
        if not os.path.exists(self.socket_path):
            return False
        # The shell's panel is up: windows are placed and take input from here on.
        return any(v.description.startswith("panel for output") for v in self.views())

    def log(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def scene(self):
        result = subprocess.run(["weston-debug", "scene-graph"], env=self._client_env(), capture_output=True,
                                timeout=20)
        return result.stdout.decode("utf-8", "replace")

    def views(self):
        return parse_scene(self.scene())

    def toplevels(self, pid=None, title=None):
        """The mapped application windows, topmost first."""
        return [v for v in self.views() if v.role == "xdg_toplevel" and v.position is not None
                and (pid is None or v.pid == pid) and (title is None or v.title == title)]

    def _x_output_window(self):
        # weston names its window only with _NET_WM_NAME, which xdotool's search does not
        # always match; xwininfo lists it.
        out = subprocess.run(["xwininfo", "-root", "-children"], env=self.desktop.env(), capture_output=True,
                             text=True, timeout=20, check=True).stdout
        found = re.findall(r"^\s*(0x[0-9a-f]+) \"Weston Compositor - ", out, re.MULTILINE)
        if len(found) != 1:
            raise RuntimeError(f"expected one weston window on the X server:\n{out}")
        return int(found[0], 16)

    def _x(self, *argv):
        result = subprocess.run(["xdotool", *argv], env=self.desktop.env(), capture_output=True, text=True,
                                timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def _to_x(self, x, y):
        """Root coordinates of the X server for a point of the compositor's output."""
        out = subprocess.run(["xwininfo", "-id", str(self.output_window)], env=self.desktop.env(),
                             capture_output=True, text=True, timeout=20, check=True).stdout
        ox = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
        oy = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
        return ox + x * self.scale, oy + y * self.scale

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) on the output. The first time, it comes in from outside
        the output: weston only learns where the pointer is when it enters its window."""
        if not self._pointer_inside:
            ox, oy = self._to_x(0, 0)
            width, height = OUTPUT_SIZE
            self._x("mousemove", "--sync", str(ox + width * self.scale + 20), str(oy + height * self.scale + 20))
            self._pointer_inside = True
        tx, ty = self._to_x(x, y)
        fields = dict(line.split("=", 1) for line in self._x("getmouselocation", "--shell").split() if "=" in line)
        # --sync waits for a move, which never comes when the pointer is there already.
        if (int(fields["X"]), int(fields["Y"])) != (tx, ty):
            self._x("mousemove", "--sync", str(tx), str(ty))
        time.sleep(_SETTLE)

    def click(self, x, y):
        self.move_pointer(x, y)
        self._x("click", "1")
        time.sleep(_SETTLE)

    def drag(self, start, path):
        """Presses button 1 at `start`, moves through the points of `path` and lets go at its
        last point."""
        self.move_pointer(*start)
        self._x("mousedown", "1")
        time.sleep(_SETTLE)
        for point in path:
            self.move_pointer(*point)
        self._x("mouseup", "1")
        time.sleep(_SETTLE)

    def key(self, *names):
        """Keys go to whatever window the compositor gave the keyboard to."""
        for name in names:
            self._x("key", "--delay", "80", name)
            time.sleep(_SETTLE)

    def screenshot(self, path):
        """The whole output as weston-screenshooter takes it (needs --debug), saved at `path`."""
        folder = tempfile.mkdtemp(dir=self.desktop.root)
        try:
            subprocess.run(["weston-screenshooter"], env=self._client_env(), cwd=folder, check=True,
                           capture_output=True, timeout=30)
            taken = [name for name in os.listdir(folder) if name.endswith(".png")]
            if len(taken) != 1:
                raise RuntimeError(f"weston-screenshooter left {taken}")
            shutil.move(os.path.join(folder, taken[0]), path)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return path

    def close(self):
        processes.end_group(self.process)
        self.process = None
        self._log.close()


class WaylandScreen:
    """The program's windows on weston, for the harness's window helpers: a window is its title;
    its geometry is where its accessible tree says it is, and clicks into it land where weston
    shows it."""

    def __init__(self, weston, program):
        self.weston = weston
        self.program = program

    def views(self, title):
        return self.weston.toplevels(pid=self.program.pid, title=title)

    def visible_windows(self, title):
        return [title] if self.views(title) else []

    def wait_for_window(self, title, timeout=20):
        found = processes.wait_until(lambda: self.views(title), timeout, f'a window "{title}" on weston')
        if len(found) != 1:
            raise AssertionError(f'expected one window "{title}", found {found}')
        return title

    def wait_until_gone(self, title, timeout=10):
        processes.wait_until(lambda: not self.views(title), timeout, f'"{title}" to close')

    def content(self, window):
        """The window's client area on the output."""
        return self.wait_for_view(window).content

    def wait_for_view(self, window, timeout=10):
        return processes.wait_until(lambda: next((v for v in self.views(window) if v.content), None), timeout,
                                    f'"{window}" drawn on weston')

    def geometry(self, window):
        """The client area in the coordinates of the accessible tree: Qt's own idea of where
        the window is, which the compositor never tells it."""
        x, y, w, h = self.program.access.window(window).extents
        return Geometry(x, y, w, h)

    def click_in(self, window, dx, dy):
        c = self.content(window)
        self.weston.click(c.x + dx, c.y + dy)

    def click(self, x, y):
        self.weston.click(x, y)

    def key(self, *names):
        self.weston.key(*names)

    def to_output(self, window, point):
        """A point given in accessible coordinates of `window`, on the output."""
        g = self.geometry(window)
        c = self.content(window)
        return c.x + point[0] - g.x, c.y + point[1] - g.y


class WaylandMainWindow(MainWindow):
    """The browser window on weston: entries are clicked where weston shows them."""

    def item_point(self, list_node, name):
        """Where on the output a click on the entry `name` lands, near its left end."""
        lx, ly, lw, lh = list_node.extents
        for child in list_node.children():
            if child.name == name:
                cx, cy, cw, ch = child.extents
                x, y = cx + min(cw // 2, 30), cy + ch // 2
                if not (lx <= x < lx + lw and ly <= y < ly + lh):
                    raise AssertionError(f"entry {name!r} is out of view at {x},{y}")
                return self.screen.to_output(self.window, (x, y))
        raise AssertionError(f"no entry {name!r} in {[c.name for c in list_node.children()]}")

    def _click_item(self, list_node, name):
        self.screen.click(*self.item_point(list_node, name))


class WaylandCopyDialog(CopyDialog):
    """The copy dialog on weston: its folders are clicked where weston shows them."""

    def click_folder(self, name):
        for child in self.folder_list().children():
            if child.name == name:
                self.screen.click(*self.screen.to_output(self.window, child.center()))
                return
        raise AssertionError(f"no folder {name!r} in the copy dialog")


class WaylandProgram(ProgramRun):
    """The real program as a client of `weston`, started in a fixture folder; looks like
    harness.Program to the window helpers. Its protocol log is in its output."""

    def __init__(self, weston, executable, folder, x_display=False, args=()):
        self.weston = weston
        root = weston.desktop.root
        self.capture_path = os.path.join(root, "capture.raw")
        self.log_path = os.path.join(root, "program.log")
        self._log = open(self.log_path, "wb")
        self.env = weston.env(x_display=x_display, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", WAYLAND_DEBUG="client",
                              SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.capture_path)
        self.process = processes.start([executable, *args], env=self.env, cwd=folder, stdout=self._log,
                                       stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        self.access = Accessibility(self.pid)
        self.screen = WaylandScreen(weston, self)
        self.window = self.screen.wait_for_window(MAIN_TITLE)

    def protocol(self):
        return ProtocolLog(self.log())

    def button_presses(self):
        """How many presses of the left button weston has handed to the program so far: once it
        has handed one on, it has also done what the press means to it (raising a window)."""
        return len(re.findall(r"wl_pointer@\d+\.button\(\d+, \d+, 272, 1\)", self.log()))



_REQUEST = re.compile(r"^\[\s*[\d.]+\]\s+(->)?\s*([a-z_0-9]+)@(\d+)\.([a-z_0-9]+)\((.*)\)$")


class Toplevel:
    """One xdg_toplevel the client made, with what it said about it and about its surface."""

    def __init__(self, surface):
        self.surface = surface
        self.title = None
        self.app_id = None
        self.parent = None
        self.min_size = None
        self.max_size = None
        self.buffer_scale = 1
        # (width, height) of each buffer attached to the surface, in order.
        self.buffers = []

    def __repr__(self):
        return (f"Toplevel({self.title!r}, app_id {self.app_id!r}, scale {self.buffer_scale}, "
                f"min {self.min_size}, buffers {self.buffers[-3:]})")


class ProtocolLog:
    """The xdg_toplevels a client made, read from its WAYLAND_DEBUG=client log.

    Object ids are reused once an object is gone, so the log is read in order and each id
    stands for the newest object that had it."""

    def __init__(self, text):
        self.toplevels = []
        surface_of_xdg = {}
        toplevel_of = {}
        surface_toplevel = {}
        buffer_sizes = {}
        for line in text.splitlines():
            match = _REQUEST.match(line)
            if not match or not match.group(1):
                continue
            interface, oid, request, args = match.group(2), match.group(3), match.group(4), match.group(5)
            ids = re.findall(r"([a-z_0-9]+)@(\d+)", args)
            if request == "destroy":
                # The id may come back as another object of the same interface.
                {"xdg_toplevel": toplevel_of, "wl_surface": surface_toplevel,
                 "wl_buffer": buffer_sizes}.get(interface, {}).pop(oid, None)
            elif interface == "xdg_wm_base" and request == "get_xdg_surface":
                surface_of_xdg[ids[0][1]] = ids[1][1]
            elif interface == "xdg_surface" and request == "get_toplevel":
                toplevel = Toplevel(surface_of_xdg.get(oid))
                self.toplevels.append(toplevel)
                toplevel_of[ids[0][1]] = toplevel
                surface_toplevel[toplevel.surface] = toplevel
            elif interface == "xdg_toplevel" and oid in toplevel_of:
                toplevel = toplevel_of[oid]
                if request == "set_title":
                    toplevel.title = _string(args)
                elif request == "set_app_id":
                    toplevel.app_id = _string(args)
                elif request == "set_parent":
                    parent = toplevel_of.get(ids[0][1]) if ids else None
                    toplevel.parent = parent.title if parent else None
                elif request in ("set_min_size", "set_max_size"):
                    size = tuple(int(v) for v in args.split(","))
                    setattr(toplevel, request[4:], size)
            elif interface == "wl_shm_pool" and request == "create_buffer":
                fields = [f.strip() for f in args.split(",")]
                buffer_sizes[ids[0][1]] = (int(fields[2]), int(fields[3]))
            elif interface == "wl_surface" and oid in surface_toplevel:
                toplevel = surface_toplevel[oid]
                if request == "set_buffer_scale":
                    toplevel.buffer_scale = int(args)
                elif request == "attach" and ids and ids[0][1] in buffer_sizes:
                    toplevel.buffers.append(buffer_sizes[ids[0][1]])

    def titled(self, title):
        return [t for t in self.toplevels if t.title == title]


def _string(args):
    match = re.match(r'^"(.*)"$', args.strip())
    return match.group(1) if match else None
