"""The network between the desktop and its NAS: a relay that adds a round trip and can stall.

    with Relay(server.port, rtt_ms=10) as relay:   # LAN 1, Wi-Fi 10, VPN 50 ms
        relay.port                                 # the client connects here
        relay.stall()                              # nothing more is forwarded either way
        relay.wait_for_held()                      # a request of the client is held
        relay.resume()                             # what was held goes on, in order
        relay.set_rtt(50)
        relay.exchanges()                          # messages the client sent: round trips
        relay.requests()                           # SMB2 requests, by command
        relay.log()                                # ["CREATE:a.wav", "READ:0+65536", "CLOSE", ...]

The relay is a process of its own (relay_server.py), so that its timing does not depend on
what the test's own Python thread is busy with.
"""

import os
import subprocess
import sys
import urllib.parse

from . import processes

_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "relay_server.py")


class Relay:
    def __init__(self, target_port, rtt_ms):
        self.target_port = target_port
        self.rtt_ms = rtt_ms
        self.port = None
        self._process = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        self._process = processes.start([sys.executable, _SERVER, str(self.target_port), str(self.rtt_ms)],
                                        env=dict(os.environ), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=None)
        self._commands = self._process.stdin
        line = self._process.stdout.readline().decode().strip()
        if not line.isdigit():
            self.close()
            raise RuntimeError("the relay did not start")
        self.port = int(line)

    def _ask(self, command):
        self._commands.write((command + "\n").encode())
        self._commands.flush()
        answer = self._process.stdout.readline().decode().strip()
        if not answer:
            raise RuntimeError(f"the relay ended on {command!r}")
        return answer

    def set_rtt(self, ms):
        self.rtt_ms = ms
        self._ask(f"rtt {ms}")

    def stall(self):
        self._ask("stall")

    def resume(self):
        if self._process is not None:
            self._ask("resume")

    def held(self):
        return int(self._ask("held"))

    def sent(self):
        return int(self._ask("sent"))

    def exchanges(self):
        """Messages the client has sent so far: each costs a round trip unless sent together
        with others."""
        return int(self._ask("exchanges"))

    def log(self):
        """The client's requests so far, in order: the command, for a CREATE the name it opens
        ("CREATE:name"), for a READ where and how much ("READ:offset+length")."""
        return [urllib.parse.unquote(r) for r in self._ask("log").split()[1:]]

    def requests(self):
        """(SMB2 requests the client has sent so far, {command: how many})."""
        total, *counts = self._ask("requests").split()
        return int(total), {k: int(v) for k, v in (c.split(":") for c in counts)}

    def wait_for_held(self, timeout=10):
        """Waits until the client has sent something the stalled relay holds."""
        processes.wait_until(lambda: self.held() > 0, timeout, "a request held by the stalled relay", 0.01)

    def close(self):
        if self._process is None:
            return
        self._commands.close()
        processes.end_group(self._process)
        self._process.stdout.close()
        self._process = None
