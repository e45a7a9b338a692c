"""Compares our Crc16Modbus with crcmod's "modbus" over random blocks.

Usage: crc_crosscheck.py PATH_TO_crc16_tool
"""
import random
import subprocess
import sys

import crcmod.predefined


def main() -> int:
    tool = sys.argv[1]
    reference = crcmod.predefined.mkCrcFun("modbus")
    rng = random.Random(20261215)
    blocks = [b"", b"abc", b"123456789", bytes(range(256)), b"\xff" * 2048]
    blocks += [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2100))) for _ in range(300)]
    text = "".join(block.hex() + "\n" for block in blocks)
    out = subprocess.run([tool], input=text, capture_output=True, text=True, check=True).stdout.split()
    if len(out) != len(blocks):
        print(f"expected {len(blocks)} results, got {len(out)}")
        return 1
    bad = 0
    for block, got in zip(blocks, out):
        want = reference(block)
        if int(got, 16) != want:
            bad += 1
            print(f"length {len(block)}: ours {got}, crcmod {want:04x}")
    print(f"{len(blocks) - bad} passed, {bad} failed")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
