#!/usr/bin/python3
"""Bounded, self-stopping TCP traffic for the whole-gauge benchmark and the soak.

One TCP connection carries both directions: each end sends at its own rate while reading
everything the other end sends. Sending follows a pattern of ON seconds at the rate then OFF
seconds idle (OFF 0: steady) for SECONDS in all, then the sending half is closed. Every process
also ends itself SECONDS + 30 s after it started, whatever happens.

  traffic.py serve   ADDRESS PORT RATE SECONDS [ON OFF]   accepts one connection
  traffic.py connect ADDRESS PORT RATE SECONDS [ON OFF]   connects, retrying for 10 s
RATE is in bytes per second.
"""

import signal
import socket
import sys
import threading
import time

CHUNK = 16 * 1024


def send_paced(sock, rate, seconds, on, off):
    data = b"v" * CHUNK
    start = time.monotonic()
    end = start + seconds
    sent_in_burst = 0
    burst_start = start
    while True:
        now = time.monotonic()
        if now >= end:
            break
        if off > 0 and now - burst_start >= on:
            # Idle until the next burst starts, then pace that burst from its own start.
            burst_start += on + off
            sent_in_burst = 0
            time.sleep(max(0.0, min(burst_start, end) - now))
            continue
        due = burst_start + sent_in_burst / rate
        if due > now:
            time.sleep(due - now)
            continue
        try:
            sock.sendall(data)
        except OSError:
            return
        sent_in_burst += CHUNK
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def drain(sock):
    while True:
        try:
            got = sock.recv(64 * 1024)
        except OSError:
            return
        if not got:
            return


def run(sock, rate, seconds, on, off):
    sender = threading.Thread(target=send_paced, args=(sock, rate, seconds, on, off), daemon=True)
    sender.start()
    drain(sock)
    sender.join(timeout=5)
    sock.close()


def main(argv):
    if len(argv) not in (6, 8) or argv[1] not in ("serve", "connect"):
        sys.stderr.write(__doc__)
        return 2
    mode, address, port = argv[1], argv[2], int(argv[3])
    rate, seconds = float(argv[4]), float(argv[5])
    on, off = (float(argv[6]), float(argv[7])) if len(argv) == 8 else (seconds, 0.0)
    signal.alarm(int(seconds) + 30)  # the default action ends the process

    if mode == "serve":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((address, port))
        listener.listen(1)
        listener.settimeout(30)
        sock, _ = listener.accept()
        listener.close()
    else:
        deadline = time.monotonic() + 10
        while True:
            try:
                sock = socket.create_connection((address, port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
    sock.settimeout(None)
    run(sock, rate, seconds, on, off)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
