"""A private desktop sound server for one test: PipeWire, WirePlumber and pipewire-pulse, as
Debian 12's GNOME runs them, with null sinks in place of sound cards.

    server = SoundServer(desktop).__enter__()   # the whole stack, ready, default sink "sonabel_a"
    recorder = server.recorder("sonabel_a")     # what reaches that sink (harness.sinkrecorder)
    server.restart_pulse()                      # pipewire-pulse goes and comes back
    server.restart()                            # the whole stack goes and comes back
    server.freeze_pulse(); server.thaw_pulse()  # SIGSTOP / SIGCONT
    server.freeze(); server.thaw()              # the same for the whole stack
    server.add_sink("sonabel_b"); server.set_default_sink("sonabel_b")
    server.stop(); server.start()

Each server lives on its desktop's runtime folder and session bus, as a desktop session's
does, so a program started on that desktop finds it through XDG_RUNTIME_DIR alone. One made
with pulse_only=True offers the desktop only its PulseAudio socket, as a PulseAudio server
would: its PipeWire socket is in a folder of its own (PIPEWIRE_RUNTIME_DIR for its processes
and tools), which leaves the desktop's PipeWire socket to another daemon (harness.videopipewire). Its
configuration and state are in folders of its own under the desktop's root: the machine
user's PipeWire and WirePlumber settings are never read or written, and tests running side
by side share no path, socket or bus name.

The sinks are declared in the server's configuration, not loaded through pipewire-pulse: a
sink made with `pactl load-module` dies with pipewire-pulse, and a sound card does not. Every
wait here is for a condition, against a deadline; every process ends on close, however the
test ends (harness.processes).
"""

import os
import shutil
import signal
import socket
import subprocess
import time

from . import processes

DEFAULT_SINK = "sonabel_a"
# Generous: the stack starts in about half a second on an idle machine, and a test suite run
# in parallel on two cores can make that many times longer.
READY_TIMEOUT = 30
# pactl waits for ever on a server that accepted the connection and then stopped (a frozen
# pipewire-pulse); a readiness probe must not.
_PACTL_TIMEOUT = 3

# Their start order; they stop in the reverse order.
PIPEWIRE, WIREPLUMBER, PULSE = "pipewire", "wireplumber", "pipewire-pulse"
ORDER = (PIPEWIRE, WIREPLUMBER, PULSE)

# Variables that point a sound client at a server other than the one in XDG_RUNTIME_DIR.
FOREIGN_SOUND_VARIABLES = ("PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_COOKIE", "PULSE_SINK",
                           "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR",
                           "PIPEWIRE_NODE", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY",
                           "AUDIODEV")


class SoundServerMissing(RuntimeError):
    """The PipeWire stack is not installed (scripts/install-deps.sh installs it)."""


def null_sink_object(name):
    """A null sink as the server's configuration declares one: it exists from the server's
    start to its end, whatever its clients do (object.linger)."""
    return ("{ factory = adapter args = { factory.name = support.null-audio-sink "
            f"node.name = \"{name}\" node.description = \"{name}\" media.class = Audio/Sink "
            "audio.position = [ FL FR ] object.linger = true } }")


class SoundServer:
    def __init__(self, desktop, sink=DEFAULT_SINK, pulse_only=False):
        for program in ORDER + ("pactl", "pw-cli", "pw-record"):
            if not shutil.which(program):
                raise SoundServerMissing(f"{program} is not installed: run scripts/install-deps.sh")
        self.desktop = desktop
        self.root = os.path.join(desktop.root, "soundserver")
        self.config_home = os.path.join(self.root, "config")
        self.state_home = os.path.join(self.root, "state")
        self._pipewire_dir = None
        if pulse_only:
            self._pipewire_dir = os.path.join(self.root, "runtime")
            os.makedirs(self._pipewire_dir, 0o700)
        self._conf_dir = os.path.join(self.config_home, "pipewire", "pipewire.conf.d")
        os.makedirs(self._conf_dir)
        os.makedirs(self.state_home)
        self.sinks = []
        self.default_sink = sink
        self._declare_sink(sink)
        self._running = {name: None for name in ORDER}
        self._frozen = set()  # names stopped with SIGSTOP
        self._recorders = []

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # -- where it runs ------------------------------------------------------------------------

    def env(self, **extra):
        """The environment of the server's own processes and of the tools that talk to it:
        the desktop's, with the server's private configuration and state."""
        env = self.desktop.env(XDG_CONFIG_HOME=self.config_home, XDG_STATE_HOME=self.state_home,
                               **extra)
        for name in FOREIGN_SOUND_VARIABLES:
            env.pop(name, None)
        if self._pipewire_dir:
            # pipewire-pulse still makes its socket under XDG_RUNTIME_DIR, where the desktop's
            # programs look for it.
            env["PIPEWIRE_RUNTIME_DIR"] = self._pipewire_dir
        return env

    @property
    def pipewire_socket(self):
        return os.path.join(self._pipewire_dir or self.desktop.runtime_dir, "pipewire-0")

    @property
    def pulse_socket(self):
        return os.path.join(self.desktop.runtime_dir, "pulse", "native")

    def log(self, name):
        try:
            with open(os.path.join(self.root, f"{name}.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    # -- the whole stack ----------------------------------------------------------------------

    def start(self, timeout=READY_TIMEOUT):
        """Starts whatever part of the stack is not running, in order, and waits until it
        serves: returns the monotonic time at which it was found ready."""
        if not self.running(PIPEWIRE):
            self._start(PIPEWIRE)
            processes.wait_until(self._pipewire_answers, timeout, "PipeWire's socket", interval=0.02)
        if not self.running(WIREPLUMBER):
            self._start(WIREPLUMBER)
        # The recordings need only PipeWire and WirePlumber: they are back before the desktop's
        # clients can be, so that nothing those clients sound at once is missed.
        for recorder in self._recorders:
            if not recorder.recording():
                recorder.start(timeout)
        if not self.running(PULSE):
            self._start(PULSE)
        return self.wait_ready(timeout)

    def stop(self):
        """Stops the whole stack, pipewire-pulse first, as a session ends it."""
        for recorder in self._recorders:
            recorder.stop()
        for name in reversed(ORDER):
            self._stop(name)

    def restart(self, timeout=READY_TIMEOUT):
        self.stop()
        return self.start(timeout)

    def close(self):
        for recorder in self._recorders:
            recorder.close()
        self._recorders = []
        self.stop()

    # -- pipewire-pulse alone -----------------------------------------------------------------

    def stop_pulse(self):
        self._stop(PULSE)

    def start_pulse(self, timeout=READY_TIMEOUT):
        """Starts pipewire-pulse on the running server; returns when it was found ready."""
        if not self.running(PIPEWIRE):
            raise RuntimeError("pipewire-pulse needs PipeWire: start the whole stack")
        self._start(PULSE)
        return self.wait_ready(timeout)

    def restart_pulse(self, timeout=READY_TIMEOUT):
        self.stop_pulse()
        return self.start_pulse(timeout)

    def freeze_pulse(self):
        """Stops pipewire-pulse where it is (SIGSTOP): its socket still takes connections, and
        nothing answers on them."""
        self._freeze([PULSE])

    def thaw_pulse(self, timeout=READY_TIMEOUT):
        return self._thaw([PULSE], timeout)

    def freeze(self):
        """Stops the whole stack where it is, as a server wedged after a suspend does: whichever
        protocol a client speaks, its socket takes connections and nothing answers."""
        self._freeze(ORDER)

    def thaw(self, timeout=READY_TIMEOUT):
        return self._thaw(ORDER, timeout)

    def _freeze(self, names):
        for name in names:
            os.kill(self._running[name].pid, signal.SIGSTOP)
            self._frozen.add(name)

    def _thaw(self, names, timeout):
        for name in names:
            os.kill(self._running[name].pid, signal.SIGCONT)
            self._frozen.discard(name)
        return self.wait_ready(timeout)

    # -- sinks --------------------------------------------------------------------------------

    def add_sink(self, name, timeout=READY_TIMEOUT):
        """A second sound card: declared for later starts, and made on the running server as
        an object that outlives the tool that made it, as the declared one does."""
        self._declare_sink(name)
        args = ("{ factory.name = support.null-audio-sink "
                f"node.name = \"{name}\" node.description = \"{name}\" media.class = Audio/Sink "
                "audio.position = [ FL FR ] object.linger = true }")
        self._tool(["pw-cli", "create-node", "adapter", args])
        self.wait_ready(timeout)

    def set_default_sink(self, name, timeout=READY_TIMEOUT):
        """Makes `name` the default sink as a desktop's sound settings do."""
        if name not in self.sinks:
            raise ValueError(f"no sink {name!r}")
        self._tool(["pactl", "set-default-sink", name])
        self.default_sink = name
        return self.wait_ready(timeout)

    def recorder(self, sink):
        """A recording of what reaches `sink` (harness.sinkrecorder.Recorder), running from
        now to the server's close; restarted with the server."""
        from .sinkrecorder import Recorder
        recorder = Recorder(self, sink)
        self._recorders.append(recorder)
        if self.running(PIPEWIRE):
            recorder.start(READY_TIMEOUT)
        return recorder

    # -- readiness ----------------------------------------------------------------------------

    def info(self):
        """pactl info as a dict, or None when no PulseAudio server answers in time."""
        out = self._pactl("info")
        if out is None:
            return None
        return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)

    def listed_sinks(self):
        out = self._pactl("list", "short", "sinks")
        if out is None:
            return None
        return [line.split("\t")[1] for line in out.splitlines() if "\t" in line]

    def ready(self):
        """Whether the stack serves a desktop's clients: pipewire-pulse answers, every sink is
        there and the default is the one chosen."""
        info = self.info()
        if info is None or info.get("Default Sink") != self.default_sink:
            return False
        listed = self.listed_sinks()
        return listed is not None and all(sink in listed for sink in self.sinks)

    def wait_ready(self, timeout=READY_TIMEOUT):
        """Waits until ready(); returns the monotonic time it was first seen so."""
        try:
            processes.wait_until(self.ready, timeout, "the sound server to serve", interval=0.02)
        except TimeoutError as e:
            raise TimeoutError(f"{e}\n{self._diagnosis()}") from None
        return time.monotonic()

    def running(self, name):
        process = self._running[name]
        return process is not None and process.poll() is None

    # -- inside -------------------------------------------------------------------------------

    def _declare_sink(self, name):
        with open(os.path.join(self._conf_dir, f"50-sink-{name}.conf"), "w") as f:
            f.write(f"context.objects = [\n  {null_sink_object(name)}\n]\n")
        self.sinks.append(name)

    def _start(self, name):
        log = open(os.path.join(self.root, f"{name}.log"), "ab")
        try:
            self._running[name] = processes.start([name], env=self.env(), stdout=log,
                                                  stderr=subprocess.STDOUT)
        finally:
            log.close()

    def _stop(self, name):
        process = self._running[name]
        if process is None:
            return
        if name in self._frozen:
            # A stopped process takes its SIGTERM only once it runs again.
            for sig in (signal.SIGTERM, signal.SIGCONT):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    pass
            self._frozen.discard(name)
        processes.end_group(process)
        self._running[name] = None

    def _pipewire_answers(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(self.pipewire_socket)
                return True
            except OSError:
                return False

    def _pactl(self, *args):
        try:
            result = subprocess.run(["pactl", *args], env=self.env(), capture_output=True, text=True,
                                    timeout=_PACTL_TIMEOUT)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout if result.returncode == 0 else None

    def _tool(self, argv):
        result = subprocess.run(argv, env=self.env(), capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def _diagnosis(self):
        states = ", ".join(f"{n} {'running' if self.running(n) else 'not running'}" for n in ORDER)
        tails = "".join(f"--- {n} log (end) ---\n{self.log(n)[-1500:]}\n" for n in ORDER)
        return f"{states}; pactl info: {self.info()}; sinks: {self.listed_sinks()}\n{tails}"
