#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests.

Each accepted mail is written whole to MAILDIR/<n>.eml, its envelope to MAILDIR/<n>.env
(first line the sender, then one recipient a line). The port is written to PORTFILE once the
server listens.

With --oauth2 LOGIN:TOKEN it wants that bearer token by XOAUTH2 or OAUTHBEARER (those that
--mechanisms names) and offers nothing else; each login it took is written to MAILDIR/auth as
"MECHANISM LOGIN".
"""
import argparse
import asyncio
import base64
import binascii
import os
import signal

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


OAUTH_MECHANISMS = ["XOAUTH2", "OAUTHBEARER"]


class Handler:
    def __init__(self, maildir, rejected, oauth2=None):
        self.maildir = maildir
        self.rejected = {address.lower() for address in rejected}
        self.count = 0
        self.oauth2 = oauth2.partition(":")[::2] if oauth2 else None

    async def _oauth(self, server, args, mechanism, fields):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                blob = b""
        else:
            blob = await server.challenge_auth("")
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        login, token = fields(blob.split(b"\x01"))
        user, expected = self.oauth2
        if login == user.encode() and token == b"Bearer " + expected.encode():
            with open(os.path.join(self.maildir, "auth"), "a") as out:
                out.write("%s %s\n" % (mechanism, user))
            return AuthResult(success=True)
        # As the large providers do: an error in JSON, then 535 once the client answers.
        await server.challenge_auth('{"status":"401","schemes":"bearer"}')
        return AuthResult(success=False, handled=False,
                          message="535 5.7.8 Username and Password not accepted")

    async def auth_XOAUTH2(self, server, args):
        def fields(parts):
            login = parts[0][5:] if parts[0].startswith(b"user=") else None
            token = next((p[5:] for p in parts if p.startswith(b"auth=")), None)
            return login, token
        return await self._oauth(server, args, "XOAUTH2", fields)

    async def auth_OAUTHBEARER(self, server, args):
        def fields(parts):
            header = parts[0].split(b",")
            login = next((h[2:] for h in header if h.startswith(b"a=")), None)
            token = next((p[5:] for p in parts if p.startswith(b"auth=")), None)
            return login, token
        return await self._oauth(server, args, "OAUTHBEARER", fields)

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
    handler = Handler(arguments.maildir, arguments.reject, arguments.oauth2)
    loop = asyncio.get_running_loop()
    # With --login the server wants that login; over plain TCP, as the tests run on loopback.
    options = dict(auth_exclude_mechanism=OAUTH_MECHANISMS)
    if arguments.login:
        options.update(authenticator=authenticator(arguments.login), auth_required=True,
                       auth_require_tls=False)
    if arguments.oauth2:
        offered = arguments.mechanisms.split(",")
        options.update(auth_required=True, auth_require_tls=False,
                       auth_exclude_mechanism=["PLAIN", "LOGIN"]
                       + [m for m in OAUTH_MECHANISMS if m not in offered])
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
    parser.add_argument("--oauth2", help="LOGIN:TOKEN the server requires")
    parser.add_argument("--mechanisms", default=",".join(OAUTH_MECHANISMS),
                        help="the OAuth2 mechanisms it offers, comma-separated")
    asyncio.run(serve(parser.parse_args()))


if __name__ == "__main__":
    main()
