#!/usr/bin/python3
"""SIGTERM to Balvik during a read of the device: the read stops, the window's settings are written as a
close writes them, and the exit status is 0: atspi_sigterm.py path/to/Balvik path/to/tarv-emu"""
import os
import signal
import subprocess
import sys

from atspi_controls import control, press, start, start_balvik

balvik_path, emu_path = sys.argv[1:3]
# Every answer 300 ms late: a whole read takes more than half a minute.
console = start([emu_path, "console", "--com", "7", "--delay-ms", "300"], stdout=subprocess.PIPE, text=True)
ready = console.stdout.readline()
if not ready.startswith("ready "):
    sys.exit("the console did not start: " + ready)
ini = os.path.join(os.environ["BALVIK_HOME"], "Balvik.ini")
with open(ini, "w", newline="") as f:
    f.write("[TForm1]\r\nNumCom_Value=7\r\nRBReadAll_Checked=True\r\n")

balvik = start_balvik(balvik_path)
status = control("status bar", "")
press("push button", "Далее")
control("label", "Чтение данных", within=status)
balvik.send_signal(signal.SIGTERM)
try:
    code = balvik.wait(timeout=10)
except subprocess.TimeoutExpired:
    sys.exit("Balvik did not end on SIGTERM within 10 s")
if code != 0:
    sys.exit("exit status %d" % code)
with open(ini, newline="") as f:
    saved = dict(line.split("=", 1) for line in f.read().split("\r\n") if "=" in line)
for key, value in {"NumCom_Value": "7", "RBReadAll_Checked": "True", "RBNoread_Checked": "False",
                   "RefreshPeriodEdt_Value": None}.items():
    if key not in saved or value is not None and saved[key] != value:
        sys.exit("Balvik.ini after the close: %s=%s" % (key, saved.get(key)))
print("sigterm done: the read stopped, the settings written, exit status 0")
