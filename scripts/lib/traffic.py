#!/usr/bin/python3
"""Bounded, self-stopping TCP traffic between two network namespaces, for the kernel counter
test, the end-to-end tests, the benchmarks and the screenshots.

One TCP connection carries both directions: each end sends at its own rate while reading
everything the other end sends, and once both directions are closed prints
"received BYTES sent BYTES". Every process also ends itself SECONDS + 30 s after it started,
whatever happens.

  traffic.py serve   ADDRESS PORT RATE SECONDS [OPTIONS]   accepts one connection
  traffic.py connect ADDRESS PORT RATE SECONDS [OPTIONS]   connects, retrying for 10 s

RATE is in bytes per second, 0 for as fast as it goes. The serving end prints "listening" once a
peer can connect, the connecting end "connected" once it has. Options:
  --bursts ON OFF   ON seconds at RATE then OFF seconds idle, over and over (default: steady)
  --bytes N         sends exactly N bytes, SECONDS being then the longest it may take
  --after-peer      starts sending once the first bytes from the peer have come
  --after-go        starts sending once a line "go" comes on standard input
The exit status is 0 when everything asked for was sent and the peer's data read to its end.
"""

import argparse
import signal
import socket
import sys
import threading
import time

CHUNK = 16 * 1024


def say(line):
    print(line, flush=True)


class Sender:
    """Sends at a rate, in bursts or steadily, for a time or a number of bytes."""

    def __init__(self, sock, rate, seconds, on, off, limit):
        self.sock = sock
        self.rate = rate
        self.seconds = seconds
        self.on = on
        self.off = off
        self.limit = limit
        self.sent = 0
        self.failed = False

    def run(self):
        data = b"v" * CHUNK
        start = time.monotonic()
        end = start + self.seconds
        sent_in_burst = 0
        burst_start = start
        while self.limit is None or self.sent < self.limit:
            now = time.monotonic()
            if now >= end:
                break
            if self.off > 0 and now - burst_start >= self.on:
                # Idle until the next burst starts, then pace that burst from its own start.
                burst_start += self.on + self.off
                sent_in_burst = 0
                time.sleep(max(0.0, min(burst_start, end) - now))
                continue
            if self.rate > 0:
                # Each chunk has its due time from the burst's start, so a late wake-up is
                # caught up.
                due = burst_start + sent_in_burst / self.rate
                if due > now:
                    time.sleep(due - now)
                    continue
            size = CHUNK if self.limit is None else min(CHUNK, self.limit - self.sent)
            try:
                self.sock.sendall(data[:size])
            except OSError:
                self.failed = True
                return
            self.sent += size
            sent_in_burst += size
        if self.limit is not None and self.sent < self.limit:
            self.failed = True
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            self.failed = True


def receive(sock, received):
    """Reads until the peer closes its sending half; the count, and False on an error."""
    while True:
        try:
            got = sock.recv(64 * 1024)
        except OSError:
            return received, False
        if not got:
            return received, True
        received += len(got)


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="traffic.py", description=__doc__, formatter_class=argparse.RawTextHelpFormatter
    )
    parser.add_argument("mode", choices=("serve", "connect"))
    parser.add_argument("address")
    parser.add_argument("port", type=int)
    parser.add_argument("rate", type=float)
    parser.add_argument("seconds", type=float)
    parser.add_argument("--bursts", nargs=2, type=float, metavar=("ON", "OFF"))
    parser.add_argument("--bytes", type=int)
    parser.add_argument("--after-peer", action="store_true")
    parser.add_argument("--after-go", action="store_true")
    return parser.parse_args(argv[1:])


def main(argv):
    args = arguments(argv)
    on, off = args.bursts if args.bursts else (args.seconds, 0.0)
    signal.alarm(int(args.seconds) + 30)  # the default action ends the process

    if args.mode == "serve":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((args.address, args.port))
        listener.listen(1)
        listener.settimeout(30)
        say("listening")
        sock, _ = listener.accept()
        listener.close()
    else:
        deadline = time.monotonic() + 10
        while True:
            try:
                sock = socket.create_connection((args.address, args.port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        say("connected")
    sock.settimeout(None)

    received = 0
    if args.after_go and not sys.stdin.readline().startswith("go"):
        return 3
    if args.after_peer:
        first = sock.recv(64 * 1024)
        if not first:
            return 4
        received = len(first)

    sender = Sender(sock, args.rate, args.seconds, on, off, args.bytes)
    thread = threading.Thread(target=sender.run, daemon=True)
    thread.start()
    received, read_all = receive(sock, received)
    thread.join()  # bounded by SECONDS, and by the alarm
    sock.close()
    say(f"received {received} sent {sender.sent}")
    return 0 if read_all and not sender.failed else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
