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

It ends when stdin closes.
"""

import asyncio
import socket
import sys
import threading


class Relay:
    def __init__(self, target_port, rtt_ms):
        self.target_port = target_port
        self.half = rtt_ms / 2000
        self.flowing = asyncio.Event()
        self.flowing.set()
        self.held = 0
        self.sent = 0

    async def connection(self, client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            client_writer.close()
            return
        for writer in (client_writer, server_writer):
            writer.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(self.pump(client_reader, server_writer), self.pump(server_reader, client_writer),
                             return_exceptions=True)
        for writer in (client_writer, server_writer):
            writer.close()

    async def pump(self, reader, writer):
        """One direction: each chunk goes out half a round trip after it came in."""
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
        try:
            while True:
                data = await reader.read(1 << 16)
                if not data:
                    break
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
