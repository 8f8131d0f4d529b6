"""A PipeWire daemon that serves no sound, on a test's desktop: the one of a desktop whose
PipeWire is there for video (screen sharing, cameras) while a PulseAudio server plays its sound.

    video = VideoOnlyPipeWire(desktop).__enter__()   # listening at $XDG_RUNTIME_DIR/pipewire-0
    video.clients_of(pid)                            # the PipeWire clients a process opened on it
    video.audio_streams_of(pid)                      # the playback streams it made there

The daemon runs a private configuration with no sink, no sound card and no session manager: a
client can connect, list what is there and make a playback stream, and nothing ever links that
stream to anything. It listens where a desktop session's PipeWire does, so a program finds it
through XDG_RUNTIME_DIR alone; the test's working sound server (harness.soundserver with
pulse_only=True) keeps its own PipeWire socket elsewhere and offers only its PulseAudio one.

What the program does on the daemon is read from pw-mon, which runs from the start and prints
every object as it comes: a stream that was made and closed again between two looks is still
seen.
"""

import os
import re
import shutil
import socket
import subprocess
import threading

from . import processes
from .soundserver import FOREIGN_SOUND_VARIABLES, READY_TIMEOUT, SoundServerMissing

# Protocol, metadata and the factories a client's stream needs; a driver node, so that a
# stream anything linked would run. No audio sink, no device monitor, no session manager.
CONFIG = """\
context.properties = {
    core.daemon = true
    core.name   = pipewire-0
}
context.spa-libs = {
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-access }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver
                 node.group = pipewire.dummy priority.driver = 20000 } }
]
"""

_PROPERTY = re.compile(r'^\s*\*?\s*([A-Za-z0-9_.\-]+) = "?(.*?)"?$')


class VideoOnlyPipeWire:
    def __init__(self, desktop):
        for program in ("pipewire", "pw-mon"):
            if not shutil.which(program):
                raise SoundServerMissing(f"{program} is not installed: run scripts/install-deps.sh")
        self.desktop = desktop
        self.root = os.path.join(desktop.root, "videopipewire")
        self.config_path = os.path.join(self.root, "video-only.conf")
        # An empty configuration home: the machine user's drop-ins are never read.
        os.makedirs(os.path.join(self.root, "config"))
        with open(self.config_path, "w") as f:
            f.write(CONFIG)
        self._daemon = None
        self._monitor = None
        self._thread = None
        self._lock = threading.Lock()
        self._objects = []  # (type, properties) of every object added, in order
        self._block = None
        self._live_clients = {}  # id: properties, of the clients there now (ids are reused)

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

    @property
    def socket_path(self):
        return os.path.join(self.desktop.runtime_dir, "pipewire-0")

    def env(self):
        env = self.desktop.env(XDG_CONFIG_HOME=os.path.join(self.root, "config"))
        for name in FOREIGN_SOUND_VARIABLES:
            env.pop(name, None)
        return env

    def log(self):
        try:
            with open(os.path.join(self.root, "pipewire.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def start(self, timeout=READY_TIMEOUT):
        log = open(os.path.join(self.root, "pipewire.log"), "ab")
        try:
            self._daemon = processes.start(["pipewire", "-c", self.config_path], env=self.env(),
                                           stdout=log, stderr=subprocess.STDOUT)
        finally:
            log.close()
        try:
            processes.wait_until(self._answers, timeout, "the video-only PipeWire's socket", interval=0.02)
        except TimeoutError as e:
            raise TimeoutError(f"{e}\n--- its log ---\n{self.log()[-1500:]}") from None
        self._monitor = processes.start(["pw-mon", "--no-colors"], env=self.env(), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self._thread = threading.Thread(target=self._read, args=(self._monitor,), daemon=True,
                                        name="pw-mon")
        self._thread.start()
        # pw-mon lists what is there before anything new: once it has listed itself, whatever
        # connects later is seen.
        processes.wait_until(lambda: self.clients_of(self._monitor.pid), timeout,
                             "pw-mon to list the video-only PipeWire", interval=0.02)

    def close(self):
        processes.end_group(self._monitor)
        if self._thread is not None:
            self._thread.join(timeout=10)
            self._monitor.stdout.close()
        processes.end_group(self._daemon)
        self._monitor = self._daemon = self._thread = None

    def running(self):
        return self._daemon is not None and self._daemon.poll() is None

    # -- what clients did on it ---------------------------------------------------------------

    def objects(self, kind, pid):
        """The properties of every object of `kind` ("Client", "Node" ...) that process `pid`
        made on the daemon since it started, in the order they came."""
        with self._lock:
            return [props for type_, props in self._objects
                    if type_ == kind and props.get("application.process.id") == str(pid)]

    def clients_of(self, pid):
        return self.objects("Client", pid)

    def audio_streams_of(self, pid):
        return [props for props in self.objects("Node", pid)
                if props.get("media.class") == "Stream/Output/Audio"]

    def _answers(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(self.socket_path)
                return True
            except OSError:
                return False

    def _read(self, process):
        # pw-mon prints "added:", "changed:" or "removed:" on a line of its own, then the
        # object's fields indented (a "*" before those that changed): its id, its type, its
        # properties as `key = "value"`.
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if line in ("added:", "changed:", "removed:"):
                self._close_block()
                self._block = {"event": line.rstrip(":"), "id": None, "type": None, "props": {}}
                continue
            if self._block is None:
                continue
            stripped = line.lstrip("*").strip()
            if stripped.startswith("id: ") and self._block["id"] is None:
                self._block["id"] = stripped[4:]
            elif stripped.startswith("type: PipeWire:Interface:"):
                self._block["type"] = stripped.split("PipeWire:Interface:", 1)[1].split(" ", 1)[0]
            else:
                match = _PROPERTY.match(line)
                if match:
                    self._block["props"][match.group(1)] = match.group(2)
        self._close_block()

    def _close_block(self):
        block, self._block = self._block, None
        if block is None:
            return
        if block["event"] == "removed":
            self._live_clients.pop(block["id"], None)
        elif block["event"] == "changed" and block["id"] in self._live_clients:
            # A client tells its own properties after it connected; a short-lived one may be
            # gone first, and then only what the daemon itself learnt of it is known.
            with self._lock:
                self._live_clients[block["id"]].update(block["props"])
        elif block["event"] == "added" and block["type"]:
            props = block["props"]
            if block["type"] == "Client":
                # The daemon's own record of the peer's process, there from the first moment.
                if "application.process.id" not in props and "pipewire.sec.pid" in props:
                    props["application.process.id"] = props["pipewire.sec.pid"]
                self._live_clients[block["id"]] = props
            elif "application.process.id" not in props and props.get("client.id") in self._live_clients:
                # A node names the client that made it, and only the client its process.
                owner = self._live_clients[props["client.id"]]
                props["application.process.id"] = owner.get("application.process.id")
            with self._lock:
                self._objects.append((block["type"], props))
