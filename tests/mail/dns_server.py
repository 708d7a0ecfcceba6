#!/usr/bin/python3
"""A small authoritative DNS server on 127.0.0.1 for the server discovery tests.

Records are given as arguments: --srv NAME PRIORITY WEIGHT PORT TARGET, --a NAME ADDRESS and
--mx NAME PREFERENCE HOST.
Every other name is answered with NXDOMAIN at once. The port is written to PORTFILE once the
server listens.
"""
import argparse
import os
import time

from dnslib import MX, QTYPE, RCODE, RR, A, SRV
from dnslib.server import BaseResolver, DNSLogger, DNSServer


class Records(BaseResolver):
    def __init__(self, srv, a, mx):
        self.records = {}
        for name, priority, weight, port, target in srv:
            self.add(name, QTYPE.SRV, SRV(int(priority), int(weight), int(port), target))
        for name, address in a:
            self.add(name, QTYPE.A, A(address))
        for name, preference, host in mx:
            self.add(name, QTYPE.MX, MX(host, int(preference)))

    def add(self, name, kind, data):
        self.records.setdefault(name.lower().rstrip("."), []).append((kind, data))

    def resolve(self, request, handler):
        reply = request.reply()
        name = str(request.q.qname).lower().rstrip(".")
        found = self.records.get(name)
        if found is None:
            reply.header.rcode = RCODE.NXDOMAIN
            return reply
        for kind, data in found:
            if kind == request.q.qtype:
                reply.add_answer(RR(request.q.qname, kind, rdata=data, ttl=60))
        return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--srv", nargs=5, action="append", default=[])
    parser.add_argument("--a", nargs=2, action="append", default=[])
    parser.add_argument("--mx", nargs=3, action="append", default=[])
    arguments = parser.parse_args()
    server = DNSServer(Records(arguments.srv, arguments.a, arguments.mx), address="127.0.0.1",
                       port=arguments.port, logger=DNSLogger(logf=lambda text: None))
    server.start_thread()
    with open(arguments.port_file + ".tmp", "w") as out:
        out.write("%d\n" % server.server.server_address[1])
    os.rename(arguments.port_file + ".tmp", arguments.port_file)
    # Ends with the test that started it, even when that one dies without stopping it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    server.stop()


if __name__ == "__main__":
    main()
