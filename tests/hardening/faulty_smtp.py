#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 that misbehaves on purpose, for the delivery fault tests.

Each connection takes the next mode of --modes (the last one repeats):
  ok     a plain server: the mail is kept as MAILDIR/<n>.eml
  drop   closes the connection half way through the mail's data
  slow   waits --delay seconds before every reply, then keeps the mail
  stall  takes the whole mail and never answers it
  size   takes the mail and refuses it: 552 message too large
  later  takes the mail and refuses it for now: 451
  late   keeps the mail, then waits --delay seconds before it says so
  escape refuses the mail with a text full of terminal escapes and markup
  three  a plain server that takes three mails a connection: 421 to the fourth MAIL, and closes
What happens goes to MAILDIR/log, one line an event: "connect N MODE", "data N BYTES" once the
whole mail has come, "kept N", "dropped N", "replied N" once the final reply of a late mail is out. The port is written to PORTFILE once it listens.
"""
import argparse
import asyncio
import os


class Server:
    def __init__(self, arguments):
        self.modes = arguments.modes.split(",")
        self.delay = arguments.delay
        self.maildir = arguments.maildir
        self.connections = 0
        self.kept = 0

    def log(self, line):
        with open(os.path.join(self.maildir, "log"), "a") as out:
            out.write(line + "\n")

    async def handle(self, reader, writer):
        number = self.connections
        self.connections += 1
        mode = self.modes[min(number, len(self.modes) - 1)]
        self.log("connect %d %s" % (number, mode))

        async def reply(text):
            if mode == "slow":
                await asyncio.sleep(self.delay)
            writer.write(text.encode() + b"\r\n")
            await writer.drain()

        mails = 0
        try:
            await reply("220 faulty ESMTP")
            while True:
                line = await reader.readline()
                if not line:
                    return
                verb = line.decode("latin-1").strip().upper()
                if verb.startswith("MAIL") and mode == "three" and mails == 3:
                    self.log("limit %d" % number)
                    await reply("421 4.7.0 Error: too many messages on one connection")
                    return
                if verb.startswith("MAIL"):
                    mails += 1
                if verb.startswith("EHLO"):
                    await reply("250-faulty\r\n250-8BITMIME\r\n250 SIZE 1000000000")
                elif verb.startswith("HELO") or verb.startswith("MAIL") or verb.startswith("RCPT") \
                        or verb.startswith("RSET") or verb.startswith("NOOP"):
                    await reply("250 OK")
                elif verb == "DATA":
                    await reply("354 go on")
                    await self.data(number, mode, reader, writer, reply)
                    if mode in ("drop", "stall"):
                        return
                elif verb == "QUIT":
                    await reply("221 bye")
                    return
                else:
                    await reply("502 not here")
        except (ConnectionError, asyncio.IncompleteReadError):
            pass
        finally:
            writer.close()

    async def data(self, number, mode, reader, writer, reply):
        content = bytearray()
        while True:
            line = await reader.readline()
            if not line:
                raise ConnectionError()
            if line == b".\r\n":
                break
            content += line[1:] if line.startswith(b"..") else line
            if mode == "drop" and len(content) > 2000:
                self.log("dropped %d" % number)
                writer.transport.abort()
                raise ConnectionError()
        self.log("data %d %d" % (number, len(content)))
        if mode == "stall":
            await asyncio.Event().wait()
        if mode == "size":
            await reply("552 5.3.4 Message size exceeds fixed maximum message size")
            return
        if mode == "later":
            await reply("451 4.3.0 Try again later")
            return
        if mode == "escape":
            writer.write(b"550 5.7.1 \x1b]0;owned\x07\x1b[2J<b>no</b> &amp; \xc2\x9b31m"
                         b"\xe2\x80\xaeevil\r\n")
            await writer.drain()
            return
        self.kept += 1
        path = os.path.join(self.maildir, "%d.eml" % self.kept)
        with open(path + ".tmp", "wb") as out:
            out.write(bytes(content))
        os.rename(path + ".tmp", path)
        self.log("kept %d" % number)
        if mode == "late":
            await asyncio.sleep(self.delay)
        await reply("250 2.0.0 kept")
        if mode == "late":
            self.log("replied %d" % number)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--modes", default="ok")
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    server = Server(arguments)
    listener = await asyncio.start_server(server.handle, "127.0.0.1", arguments.port,
                                          reuse_address=True)
    port = listener.sockets[0].getsockname()[1]
    with open(arguments.port_file + ".tmp", "w") as out:
        out.write("%d\n" % port)
    os.rename(arguments.port_file + ".tmp", arguments.port_file)
    # Ends with the test that started it.
    parent = os.getppid()
    while os.getppid() == parent:
        await asyncio.sleep(0.2)


if __name__ == "__main__":
    asyncio.run(main())
