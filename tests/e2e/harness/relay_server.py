#!/usr/bin/python3
"""A TCP relay between a client and a server on this machine: the network to a NAS.

relay_server.py TARGET_PORT RTT_MS

It listens on a free loopback port and prints it on the first line of stdout. Every byte is
forwarded after half the round trip, in each direction, in order. Then it takes commands on
stdin, one a line, and answers each with one line once it is in force:

    rtt MS     the round trip from now on                  -> ok
    stall      forward nothing more: a NAS that stalls     -> ok
               (connections stay open, what arrives is held)
    resume     forward what was held, in order, and go on  -> ok
    held       bytes received and not yet forwarded        -> N
    sent       bytes forwarded since the start             -> N
    requests   SMB2 requests the clients sent since the    -> N COMMAND:N ...
               start, and how many of each command (a
               compound counts each of its commands)
    exchanges  messages the clients sent since the start:  -> N
               each waits for its answer, a round trip
    log        the clients' requests since the start, in   -> N REQUEST ...
               order: the command, for a CREATE the name
               it opens (CREATE:name, %-escaped), for a
               READ where and how much (READ:offset+length)

It ends when stdin closes.
"""

import asyncio
import socket
import sys
import threading
import urllib.parse


SMB2_COMMANDS = {0: "NEGOTIATE", 1: "SESSION_SETUP", 2: "LOGOFF", 3: "TREE_CONNECT", 4: "TREE_DISCONNECT",
                 5: "CREATE", 6: "CLOSE", 7: "FLUSH", 8: "READ", 9: "WRITE", 10: "LOCK", 11: "IOCTL", 12: "CANCEL",
                 13: "ECHO", 14: "QUERY_DIRECTORY", 15: "CHANGE_NOTIFY", 16: "QUERY_INFO", 17: "SET_INFO",
                 18: "OPLOCK_BREAK"}


def created_name(request):
    """The path a CREATE request opens, from its header on, %-escaped (empty for the share)."""
    offset = int.from_bytes(request[64 + 44:64 + 46], "little")
    length = int.from_bytes(request[64 + 46:64 + 48], "little")
    name = request[offset:offset + length].decode("utf-16-le", errors="replace")
    return urllib.parse.quote(name)


class Relay:
    def __init__(self, target_port, rtt_ms):
        self.target_port = target_port
        self.half = rtt_ms / 2000
        self.flowing = asyncio.Event()
        self.flowing.set()
        self.held = 0
        self.sent = 0
        self.exchanges = 0
        self.commands = {}
        self.log = []

    async def connection(self, client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            client_writer.close()
            return
        for writer in (client_writer, server_writer):
            writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(self.pump(client_reader, server_writer, from_client=True),
                             self.pump(server_reader, client_writer),
                             return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()

    def count(self, message):
        """One message of a client: the NetBIOS session's frame, holding one SMB2 request or a
        compound of them."""
        self.exchanges += 1
        at = 0
        while at + 64 <= len(message) and message[at:at + 4] == b"\xfeSMB":
            code = int.from_bytes(message[at + 12:at + 14], "little")
            name = SMB2_COMMANDS.get(code, f"0x{code:x}")
            self.commands[name] = self.commands.get(name, 0) + 1
            if name == "CREATE":
                name += ":" + created_name(message[at:])
            elif name == "READ":
                length = int.from_bytes(message[at + 64 + 4:at + 64 + 8], "little")
                offset = int.from_bytes(message[at + 64 + 8:at + 64 + 16], "little")
                name += f":{offset}+{length}"
            self.log.append(name)
            following = int.from_bytes(message[at + 20:at + 24], "little")
            if following == 0:
                break
            at += following

    async def pump(self, reader, writer, from_client=False):
        """One direction: each chunk goes out half a round trip after it came in. What comes
        from a client is also cut into its messages (a 4-byte length, then the message), which
        are counted."""
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def send():
            while True:
                due, data = await queue.get()
                if data is None:
                    return
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                await self.flowing.wait()
                writer.write(data)
                self.held -= len(data)
                self.sent += len(data)
                await writer.drain()

        sender = asyncio.create_task(send())
        pending = b""
        try:
            while True:
                data = await reader.read(1 << 16)
                if not data:
                    break
                if from_client:
                    pending += data
                    while len(pending) >= 4:
                        size = int.from_bytes(pending[1:4], "big")
                        if len(pending) < 4 + size:
                            break
                        self.count(pending[4:4 + size])
                        pending = pending[4 + size:]
                self.held += len(data)
                queue.put_nowait((loop.time() + self.half, data))
        finally:
            queue.put_nowait((0, None))
            try:
                await sender
            finally:
                writer.close()

    def command(self, line):
        words = line.split()
        if words[:1] == ["rtt"] and len(words) == 2:
            self.half = float(words[1]) / 2000
        elif words == ["stall"]:
            self.flowing.clear()
        elif words == ["resume"]:
            self.flowing.set()
        elif words == ["held"]:
            return str(self.held)
        elif words == ["sent"]:
            return str(self.sent)
        elif words == ["log"]:
            return " ".join([str(len(self.log))] + self.log)
        elif words == ["exchanges"]:
            return str(self.exchanges)
        elif words == ["requests"]:
            total = sum(self.commands.values())
            return " ".join([str(total)] + [f"{k}:{v}" for k, v in sorted(self.commands.items())])
        else:
            return f"unknown command {line.strip()!r}"
        return "ok"


async def main(target_port, rtt_ms):
    relay = Relay(target_port, rtt_ms)
    server = await asyncio.start_server(relay.connection, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    done = loop.create_future()

    def answer(line):
        print(relay.command(line), flush=True)

    def read_commands():
        for line in sys.stdin:
            loop.call_soon_threadsafe(answer, line)
        loop.call_soon_threadsafe(lambda: done.done() or done.set_result(None))

    threading.Thread(target=read_commands, daemon=True).start()
    await done
    server.close()


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), float(sys.argv[2])))
