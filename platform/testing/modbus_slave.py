# A Modbus RTU slave on a serial port: unit 1, holding registers 0 and 1 hold 42 and 7.
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer

registers = ModbusSequentialDataBlock(0, [42, 7] + [0] * 30)
slave = ModbusSlaveContext(hr=registers, zero_mode=True)
print("serving", flush=True)
StartSerialServer(context=ModbusServerContext(slaves={1: slave}, single=False), framer=ModbusRtuFramer,
                  port=sys.argv[1], baudrate=9600, bytesize=8, parity="N", stopbits=1, timeout=0.05)
