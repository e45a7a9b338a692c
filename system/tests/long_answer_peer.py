# A serial peer that answers each burst of bytes with 3000 bytes: 0, 1, .. 250, 0, 1, ..
import sys

import serial

port = serial.Serial(sys.argv[1], 9600, timeout=0.05)
print("serving", flush=True)
while True:
    if port.read(4096):
        port.write(bytes(i % 251 for i in range(3000)))
