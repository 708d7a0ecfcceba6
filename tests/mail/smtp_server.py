#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests.

Each accepted mail is written whole to MAILDIR/<n>.eml, its envelope to MAILDIR/<n>.env
(first line the sender, then one recipient a line). The port is written to PORTFILE once the
server listens.
"""
import argparse
import asyncio
import os
import signal

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, maildir, rejected):
        self.maildir = maildir
        self.rejected = {address.lower() for address in rejected}
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.rejected:
            return "550 5.1.1 <%s>: Recipient address rejected: no such user" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.maildir, str(self.count))
        with open(base + ".env.tmp", "w") as out:
            out.write("\n".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        with open(base + ".eml.tmp", "wb") as out:
            out.write(envelope.original_content)
        os.rename(base + ".env.tmp", base + ".env")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 2.0.0 Message accepted"


def authenticator(login):
    user, _, password = login.partition(":")

    def check(server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
                and auth_data.password == password.encode())
        return AuthResult(success=good, handled=False)
    return check


async def serve(arguments):
    handler = Handler(arguments.maildir, arguments.reject)
    loop = asyncio.get_running_loop()
    # With --login the server wants that login; over plain TCP, as the tests run on loopback.
    options = {}
    if arguments.login:
        options = dict(authenticator=authenticator(arguments.login), auth_required=True,
                       auth_require_tls=False)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="tessolt-test", data_size_limit=None,
                     enable_SMTPUTF8=True, **options),
        "127.0.0.1", arguments.port, reuse_address=True)
    port = server.sockets[0].getsockname()[1]
    with open(arguments.port_file + ".tmp", "w") as out:
        out.write("%d\n" % port)
    os.rename(arguments.port_file + ".tmp", arguments.port_file)
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, stop.set_result, None)
    # Ends with the test that started it, even when that one dies without stopping it.
    parent = os.getppid()
    while not stop.done() and os.getppid() == parent:
        await asyncio.wait([stop], timeout=1)
    server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--login", help="USER:PASSWORD the server requires")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
