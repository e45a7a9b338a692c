#!/usr/bin/env python3
"""User-space instructions Dorvel spends on one relayed round trip (a client frame and its answer).

    bench/relay_instructions.py [--dorvel PATH] [--pairs N] [--payloads 0,256,2036] [--first-id N]
                                [--fill random|zero|space]

The devices' IDs run from --first-id on (32 gives IDs whose bytes are printable or zero); the payloads are
random bytes, zeros or spaces. Runs Dorvel under callgrind twice per payload, with few and with many round trips over the same pairs, and
prints the difference divided by the difference of round trips, so start-up and shutdown cancel out. The
count does not vary with the machine's load: compare two builds with it side by side.
"""
import argparse
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(slot, device_id, payload):
    body = struct.pack("<BBIHBB", slot, 0x41, device_id, len(payload), 3, 2) + payload
    return body + struct.pack("<H", crc16(body))


def receive(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise RuntimeError("connection closed")
        data += chunk
    return data


def receive_frame(sock):
    head = receive(sock, 12)
    (n,) = struct.unpack_from("<H", head, 6)
    return head + receive(sock, n)


def connect(port, deadline):
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def run(dorvel, pairs, payload, rounds, work, first_id, fill, keep=None):
    base = random.randrange(2000, 6000) * 5
    settings = os.path.join(work, "dorvel.conf")
    with open(settings, "w") as f:
        f.write(f"LogPath={work}/\nBasePort={base}\nDebugLevel=0\n")
    out = os.path.join(work, "callgrind.out")
    broker = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", dorvel,
                               "--settings", settings], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        devices, clients = [], []
        for i in range(pairs):
            d = connect(base + 3, deadline)
            d.sendall(b"Qor\x00" + struct.pack("<II", first_id + i, 900000 + i))
            receive(d, 9)  # the time reply
            devices.append(d)
        for _ in range(pairs):
            clients.append(connect(base + 2, deadline))
        body = {"zero": bytes(payload), "space": b" " * payload}.get(fill) or bytes(
            random.randrange(256) for _ in range(payload))
        for _ in range(rounds):
            for i, c in enumerate(clients):
                c.sendall(frame(1, first_id + i, body))
            for i, d in enumerate(devices):
                request = receive_frame(d)
                d.sendall(frame(request[0], first_id + i, body))
            for c in clients:
                receive_frame(c)
        for s in devices + clients:
            s.close()
    finally:
        broker.send_signal(signal.SIGTERM)
        broker.wait(timeout=120)
    with open(out) as f:
        totals = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    if keep:
        shutil.copyfile(out, keep)
    return int(totals.group(1))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dorvel", default=os.path.join(here, "..", "build", "bin", "Dorvel"))
    parser.add_argument("--pairs", type=int, default=20)
    parser.add_argument("--payloads", default="0,256,2036")
    parser.add_argument("--rounds", type=int, default=300, help="round trips per pair in the longer run")
    parser.add_argument("--keep", help="keeps the longer run's callgrind file as KEEP.<payload>")
    parser.add_argument("--first-id", type=int, default=700000, help="DeviceId of the first pair")
    parser.add_argument("--fill", choices=("random", "zero", "space"), default="random", help="payload bytes")
    args = parser.parse_args()
    random.seed(1)
    print(f"{'payload':>8} {'instructions per round trip':>28}")
    for payload in (int(p) for p in args.payloads.split(",")):
        with tempfile.TemporaryDirectory() as work:
            short = run(args.dorvel, args.pairs, payload, args.rounds // 6, work, args.first_id, args.fill)
            long = run(args.dorvel, args.pairs, payload, args.rounds, work, args.first_id, args.fill,
                       f"{args.keep}.{payload}" if args.keep else None)
        trips = args.pairs * (args.rounds - args.rounds // 6)
        print(f"{payload:>8} {(long - short) / trips:>28.0f}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
