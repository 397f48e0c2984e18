"""FTDI bit-bang chips (FT232R, FT245R, FT-X) emulated at the kernel's usbfs
boundary, for umockdev (Debian's umockdev, gir1.2-umockdev-1.0, python3-gi).

The program under test runs unchanged, with the real libftdi1 and
libusb-1.0, in a child process: LD_PRELOAD=libumockdev-preload.so.0 and
UMOCKDEV_DIR (ChipTestbed.env()) make it find the chips in the testbed's
/sys and /dev; every ioctl on a chip's /dev/bus/usb/BBB/DDD reaches
FtdiChip.do_handle_ioctl() on umockdev's worker thread in this process.

A chip models what the press relies on: the output latch, the direction
mask (a pin that is no output reads high), asynchronous bit-bang mode, the
serial function's RTS# and DTR# (D2, D4: low while asserted), and the serial
driver's binding. A SIO reset clears the output latch and leaves the bit mode
and the mask as they were, the worst a real chip could do: a chip left in
bit-bang with its outputs on drives every pin to 0 at the reset. A chip can
start as a program left it (FtdiChip.leave). Every pin state is traced
with its CLOCK_MONOTONIC time (time.monotonic()). A chip can refuse its
node (permission), stall OUT transfers, or vanish (unplug).

Run with Debian's /usr/bin/python3 (a python without gi cannot load this).
LP64 struct layouts only (x86_64, arm64).
"""
import collections
import errno
import os
import struct
import threading
import time
import traceback

import gi
gi.require_version('UMockdev', '1.0')
from gi.repository import UMockdev  # noqa: E402


def _ioc(direction, nr, size=0):
    return (direction << 30) | (size << 16) | (ord('U') << 8) | nr


_NONE, _W, _R, _RW = 0, 1, 2, 3
USBDEVFS = {
    'CONTROL': _ioc(_RW, 0, 24),
    'BULK': _ioc(_RW, 2, 24),
    'SETINTERFACE': _ioc(_R, 4, 8),
    'SETCONFIGURATION': _ioc(_R, 5, 4),
    'GETDRIVER': _ioc(_W, 8, 260),
    'SUBMITURB': _ioc(_R, 10, 56),
    'DISCARDURB': _ioc(_NONE, 11),
    'REAPURB': _ioc(_W, 12, 8),
    'REAPURBNDELAY': _ioc(_W, 13, 8),
    'CLAIMINTERFACE': _ioc(_R, 15, 4),
    'RELEASEINTERFACE': _ioc(_R, 16, 4),
    'CONNECTINFO': _ioc(_W, 17, 8),
    'IOCTL': _ioc(_RW, 18, 16),
    'RESET': _ioc(_NONE, 20),
    'CLEAR_HALT': _ioc(_R, 21, 4),
    'DISCONNECT': _ioc(_NONE, 22),
    'CONNECT': _ioc(_NONE, 23),
    'GET_CAPABILITIES': _ioc(_R, 26, 4),
    'DISCONNECT_CLAIM': _ioc(_R, 27, 264),
    'GET_SPEED': _ioc(_NONE, 31),
}
IOCTL_NAME = {v: k for k, v in USBDEVFS.items()}
# ZERO_PACKET | BULK_CONTINUATION | NO_PACKET_SIZE_LIM | BULK_SCATTER_GATHER
# | REAP_AFTER_DISCONNECT; no MMAP.
CAPABILITIES = 0x1F
URB_CONTROL, URB_BULK, URB_INTERRUPT = 2, 3, 1
URB_SIZE, URB_BUFFER = 56, 16
EP_IN, EP_OUT = 0x81, 0x02
MODEM_STATUS = b'\x01\x60'
SIO_RESET, SIO_MODEM_CTRL, SIO_SET_BITMODE, SIO_READ_PINS = 0x00, 0x01, 0x0B, 0x0C
BITMODE_RESET, BITMODE_BITBANG = 0x00, 0x01
DTR_PIN, RTS_PIN = 0x10, 0x04   # D4, D2: low while asserted in serial function

# name -> (product id, bcdDevice, product string)
KINDS = {
    'FT232R': (0x6001, 0x0600, 'FT232R USB UART'),
    'FT245R': (0x6001, 0x0600, 'FT245R USB FIFO'),
    'FT230X': (0x6015, 0x1000, 'FT230X Basic UART'),
    'FT231X': (0x6015, 0x1000, 'FT231X USB UART'),
    'FT234XD': (0x6015, 0x1000, 'FT234XD USB UART'),
    'FT240X': (0x6015, 0x1000, 'FT240X USB FIFO'),
}


def _string_descriptor(text):
    raw = text.encode('utf-16-le')
    return bytes([2 + len(raw), 3]) + raw


class ChipEvent(collections.namedtuple('ChipEvent', 'time kind value')):
    """time: CLOCK_MONOTONIC seconds at which the ioctl reached the chip.
    kind: 'pins' (value: the 8 pins' state after the ioctl), 'write' (a
    byte to the OUT endpoint), 'bitmode' ((mode, mask)), 'reset', 'modem'
    ((dtr, rts) asserted), 'driver' ('detached'/'attached'), 'refused' (an
    OUT transfer stalled), 'unplug', 'left' (value: the pins as leave() set
    them, before any program came)."""


class FtdiChip(UMockdev.IoctlBase):
    def __init__(self, kind='FT232R', serial='ZELK0001', bus=1, device=2, port=1, product_text=None):
        """product_text: the product string, as an EEPROM programmed with
        another name gives it; the kind's default without one."""
        super().__init__()
        self.kind = kind
        self.product, self.bcd, default_text = KINDS[kind]
        product_text = default_text if product_text is None else product_text
        self.vendor = 0x0403
        self.serial, self.bus, self.device, self.port = serial, bus, device, port
        self.strings = {1: 'FTDI', 2: product_text}
        if serial:
            self.strings[3] = serial
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.events = []
        self.calls = []            # every ioctl that reached this chip, by name
        self.reaps = {}            # client -> URB addresses completed, to reap
        self.unplugged = False
        self.stall_writes = 0      # OUT transfers still to refuse (EPIPE)
        self.driver = 'ftdi_sio'
        self.claimed = False
        self.latch, self.mode, self.mask = 0x00, BITMODE_RESET, 0x00
        self.dtr = self.rts = False   # asserted (the line low in serial function)
        self.now = 0.0

    # -- the pins ---------------------------------------------------------
    def pins(self):
        """What the device sees: in bit-bang a driven pin shows the latch,
        others read high; in serial function the UART at rest, RTS# and DTR#
        low while asserted."""
        if not self.mode & BITMODE_BITBANG:
            return 0xFF & ~(RTS_PIN if self.rts else 0) & ~(DTR_PIN if self.dtr else 0)
        return (self.latch & self.mask) | (~self.mask & 0xFF)

    def _note(self, kind, value):
        self.events.append(ChipEvent(self.now, kind, value))
        self.changed.notify_all()

    def _pins_changed(self):
        self._note('pins', self.pins())

    # -- for tests ----------------------------------------------------------
    def leave(self, mode=BITMODE_BITBANG, mask=0xFF, latch=0xFF, rts=False, dtr=False):
        """The chip as an earlier program left it (before any program of
        the test opens it), e.g. bit-bang with its outputs on and 255
        latched, as every press leaves it; or serial function with RTS# and
        DTR# asserted (mode=BITMODE_RESET, rts=True, dtr=True)."""
        with self.lock:
            self.now = time.monotonic()
            self.mode, self.mask, self.latch, self.rts, self.dtr = mode, mask, latch, rts, dtr
            self._note('left', self.pins())

    def mark(self):
        """(how many events so far, the pins now): where a later run's events start."""
        with self.lock:
            return len(self.events), self.pins()

    def snapshot(self):
        with self.lock:
            return list(self.events)

    def writes(self):
        return [e for e in self.snapshot() if e.kind == 'write']

    def pin_states(self):
        return [e for e in self.snapshot() if e.kind == 'pins']

    def wait_for(self, condition, timeout=5.0):
        """Waits until condition(events) holds; its last answer."""
        with self.changed:
            return self.changed.wait_for(lambda: condition(self.events), timeout)

    def vanish(self):
        with self.lock:
            self.now = time.monotonic()
            self.unplugged = True
            self._note('unplug', None)

    def stall(self, transfers):
        with self.lock:
            self.stall_writes = transfers

    # -- usbfs --------------------------------------------------------------
    def do_handle_ioctl(self, client):
        now = time.monotonic()
        request = client.get_request()
        try:
            with self.lock:
                self.now = now
                result = self._ioctl(client, request, client.get_arg())
        except Exception:
            traceback.print_exc()
            result = (-1, errno.EIO)
        client.complete(*result)
        return True

    def _ioctl(self, client, request, arg):
        name = IOCTL_NAME.get(request, hex(request))
        self.calls.append(name)
        reaping = name in ('REAPURB', 'REAPURBNDELAY')
        # As the kernel's usbfs: URBs that completed before the chip went are
        # still handed back; only then does a reap say ENODEV.
        if self.unplugged and not (reaping and self.reaps.get(client)):
            return -1, errno.ENODEV
        if name == 'SUBMITURB':
            return self._submit(client, arg)
        if reaping:
            queue = self.reaps.get(client)
            if not queue:
                return -1, errno.EAGAIN   # libusb reaps without waiting only
            arg.resolve(0, 8).update(0, struct.pack('<Q', queue.popleft()))
            return 0, 0
        if name == 'BULK':
            return self._bulk(arg)
        if name == 'GET_CAPABILITIES':
            arg.resolve(0, 4).update(0, struct.pack('<I', CAPABILITIES))
            return 0, 0
        if name == 'CONNECTINFO':
            arg.resolve(0, 8).update(0, struct.pack('<IB3x', self.device, 0))
            return 0, 0
        if name == 'GET_SPEED':
            return 2, 0
        if name == 'GETDRIVER':
            data = arg.resolve(0, 260)
            (interface,) = struct.unpack_from('<I', data.retrieve())
            if interface != 0 or not self.driver:
                return -1, errno.ENODATA
            data.update(4, self.driver.encode() + b'\0')
            return 0, 0
        if name == 'IOCTL':
            interface, code = struct.unpack_from('<ii', arg.resolve(0, 16).retrieve())
            if interface != 0:
                return -1, errno.EINVAL
            if code == USBDEVFS['DISCONNECT']:
                if self.driver in (None, 'usbfs'):
                    return -1, errno.ENODATA
                self.driver = None
                self._note('driver', 'detached')
                return 0, 0
            if code == USBDEVFS['CONNECT']:
                if self.claimed:
                    return -1, errno.EBUSY
                self.driver = 'ftdi_sio'
                self._note('driver', 'attached')
                return 1, 0
            return -1, errno.ENOTTY
        if name == 'DISCONNECT_CLAIM':
            (interface,) = struct.unpack_from('<I', arg.resolve(0, 264).retrieve())
            if self.driver not in (None, 'usbfs'):
                self.driver = None
                self._note('driver', 'detached')
            return self._claim(interface)
        if name in ('CLAIMINTERFACE', 'RELEASEINTERFACE', 'SETCONFIGURATION'):
            (value,) = struct.unpack('<i', arg.resolve(0, 4).retrieve())
            if name == 'CLAIMINTERFACE':
                return self._claim(value)
            if name == 'RELEASEINTERFACE':
                if value != 0 or not self.claimed:
                    return -1, errno.EINVAL
                self.claimed, self.driver = False, None
                return 0, 0
            return (-1, errno.EBUSY) if self.claimed else (0, 0)
        if name == 'SETINTERFACE':
            return (0, 0) if struct.unpack('<II', arg.resolve(0, 8).retrieve()) == (0, 0) else (-1, errno.EINVAL)
        if name in ('RESET', 'CLEAR_HALT'):
            return 0, 0
        if name == 'DISCARDURB':
            return -1, errno.EINVAL   # URBs complete when submitted
        if name == 'CONTROL':
            data = arg.resolve(0, 24)
            setup = bytes(data.retrieve()[:8])
            length = struct.unpack_from('<H', setup, 6)[0]
            buffer = data.resolve(16, length) if length else None
            status, reply, actual = self._control(setup, buffer.retrieve() if buffer else b'')
            if status:
                return -1, -status
            if reply:
                buffer.update(0, reply)
            return actual, 0
        return -1, errno.ENOTTY

    def _claim(self, interface):
        if interface != 0:
            return -1, errno.ENOENT
        if self.driver not in (None, 'usbfs'):
            return -1, errno.EBUSY
        self.claimed, self.driver = True, 'usbfs'
        return 0, 0

    def _out(self, data):
        """An OUT transfer's bytes: 0, or the errno of a stall."""
        if self.stall_writes > 0:
            self.stall_writes -= 1
            self._note('refused', bytes(data))
            return errno.EPIPE
        for byte in data:
            self._note('write', byte)
            self.latch = byte
            self._pins_changed()
        return 0

    def _bulk(self, arg):
        """USBDEVFS_BULK: one whole transfer in one ioctl (the guardian's)."""
        block = arg.resolve(0, 24)
        endpoint, length, _timeout = struct.unpack_from('<III', block.retrieve())
        if endpoint != EP_OUT:
            return -1, errno.EINVAL
        if not self.claimed:
            result = self._claim(0)
            if result[0]:
                return result
        data = bytes(block.resolve(16, length).retrieve()) if length else b''
        error = self._out(data)
        return (-1, error) if error else (len(data), 0)

    def _submit(self, client, arg):
        (address,) = struct.unpack('<Q', arg.retrieve())
        urb = arg.resolve(0, URB_SIZE)
        raw = urb.retrieve()
        kind, endpoint = raw[0], raw[1]
        (length,) = struct.unpack_from('<i', raw, 24)
        buffer = urb.resolve(URB_BUFFER, length) if length > 0 else None
        data = bytes(buffer.retrieve()) if buffer else b''
        status, actual = 0, 0
        if kind == URB_CONTROL:
            status, reply, actual = self._control(data[:8], data[8:])
            if reply:
                buffer.update(8, reply)
        elif kind in (URB_BULK, URB_INTERRUPT) and endpoint in (EP_IN, EP_OUT):
            if not self.claimed:
                result = self._claim(0)
                if result[0]:
                    return result
            if endpoint == EP_IN:
                reply = MODEM_STATUS[:length]
                buffer.update(0, reply)
                actual = len(reply)
            else:
                error = self._out(data)
                status, actual = (-error, 0) if error else (0, len(data))
        else:
            return -1, errno.ENOENT
        urb.update(4, struct.pack('<i', status))
        urb.update(28, struct.pack('<i', actual))
        self.reaps.setdefault(client, collections.deque()).append(address)
        return 0, 0

    def _control(self, setup, out_data):
        """(status, reply or None, actual length); status -EPIPE is a stall."""
        request_type, request, value, _index, length = struct.unpack('<BBHHH', setup)
        reply = None
        kind = (request_type >> 5) & 3
        if kind == 0:
            if request == 6:   # GET_DESCRIPTOR
                what, at = value >> 8, value & 0xFF
                if what == 1:
                    reply = self.device_descriptor()
                elif what == 2 and at == 0:
                    reply = self.config_descriptor()
                elif what == 3 and at == 0:
                    reply = bytes([4, 3, 0x09, 0x04])
                elif what == 3 and at in self.strings:
                    reply = _string_descriptor(self.strings[at])
                else:
                    return -errno.EPIPE, None, 0
            elif request == 0:
                reply = b'\0\0'
            elif request == 8:
                reply = b'\x01'
        elif kind == 2:        # the chip's own requests
            if request == SIO_RESET and value == 0:
                self.latch = 0x00   # the bit mode and the mask stay
                self._note('reset', None)
                self._pins_changed()
            elif request == SIO_MODEM_CTRL:
                if value & 0x0100:
                    self.dtr = bool(value & 0x01)
                if value & 0x0200:
                    self.rts = bool(value & 0x02)
                self._note('modem', (self.dtr, self.rts))
                self._pins_changed()
            elif request == SIO_SET_BITMODE:
                self.mask, self.mode = value & 0xFF, value >> 8
                self._note('bitmode', (self.mode, self.mask))
                self._pins_changed()
            elif request == SIO_READ_PINS:
                reply = bytes([self.pins()])
            elif request == 0x05:
                reply = MODEM_STATUS
            elif request == 0x0A:
                reply = b'\x10'
            elif request == 0x90:
                reply = b'\xff\xff'
            elif request not in (0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x09, 0x91, 0x92):
                return -errno.EPIPE, None, 0
        else:
            return -errno.EPIPE, None, 0
        if request_type & 0x80:
            reply = (reply or b'')[:length]
            return 0, reply, len(reply)
        return 0, None, len(out_data)

    # -- descriptors ----------------------------------------------------------
    def device_descriptor(self):
        return struct.pack('<BBHBBBBHHHBBBB', 18, 1, 0x0200, 0, 0, 0, 8, self.vendor, self.product, self.bcd,
                           1, 2, 3 if self.serial else 0, 1)

    def config_descriptor(self):
        interface = struct.pack('<BBBBBBBBB', 9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 2)
        endpoints = struct.pack('<BBBBHB', 7, 5, EP_IN, 2, 64, 0) + struct.pack('<BBBBHB', 7, 5, EP_OUT, 2, 64, 0)
        body = interface + endpoints
        return struct.pack('<BBHBBBBB', 9, 2, 9 + len(body), 1, 1, 0, 0xA0, 45) + body


class ChipTestbed:
    """A umockdev testbed holding any number of chips. Keep it (and its
    chips) alive until every child that used it has ended: umockdev's
    preload aborts a child whose ioctl socket closes."""

    def __init__(self):
        self.testbed = UMockdev.Testbed.new()
        self.root = self.testbed.get_root_dir()
        self.chips = []

    @staticmethod
    def node(chip):
        return '/dev/bus/usb/%03d/%03d' % (chip.bus, chip.device)

    @staticmethod
    def syspath(chip):
        return '/sys/devices/pci0000:00/0000:00:14.0/usb%d/%d-%d' % (chip.bus, chip.bus, chip.port)

    def add(self, kind='FT232R', serial='ZELK0001', bus=1, device=None, port=None, product_text=None):
        """Plugs in a chip; device and port numbers are chosen when left out;
        product_text: its product string, when not the kind's default."""
        device = device or 2 + len(self.chips)
        port = port or 1 + len(self.chips)
        chip = FtdiChip(kind, serial, bus, device, port, product_text)
        descriptors = (chip.device_descriptor() + chip.config_descriptor()).hex().upper()
        node = self.node(chip)
        attributes = {
            'idVendor': '%04x' % chip.vendor, 'idProduct': '%04x' % chip.product, 'bcdDevice': '%04x' % chip.bcd,
            'busnum': str(bus), 'devnum': str(device), 'speed': '12', 'bConfigurationValue': '1',
            'bNumConfigurations': '1', 'bNumInterfaces': ' 1', 'bDeviceClass': '00', 'bMaxPacketSize0': '8',
            'version': ' 2.00', 'manufacturer': chip.strings[1], 'product': chip.strings[2],
            'dev': '189:%d' % ((bus - 1) * 128 + device - 1),
        }
        if serial:
            attributes['serial'] = serial
        properties = {
            'SUBSYSTEM': 'usb', 'DEVTYPE': 'usb_device', 'DRIVER': 'usb', 'DEVNAME': node,
            'BUSNUM': '%03d' % bus, 'DEVNUM': '%03d' % device,
            'PRODUCT': '%x/%x/%x' % (chip.vendor, chip.product, chip.bcd), 'TYPE': '0/0/0',
        }
        # sysfs values end with a newline, as the kernel's do (libusb warns otherwise).
        text = ['P: ' + self.syspath(chip)[len('/sys'):], 'N: %s=%s' % (node[len('/dev/'):], descriptors)]
        text += ['E: %s=%s' % item for item in properties.items()]
        text += ['A: %s=%s\\n' % item for item in attributes.items()]
        text += ['H: descriptors=' + descriptors]
        self.testbed.add_from_string('\n'.join(text) + '\n')
        self.testbed.attach_ioctl(node, chip)
        self.chips.append(chip)
        return chip

    def unplug(self, chip):
        """The chip vanishes: usbfs answers ENODEV, its node and sysfs entry go."""
        chip.vanish()
        self.testbed.remove_device(self.syspath(chip))

    def allow_other_users(self):
        """A child that is not root must reach the testbed at all (its
        netlink socket, its ioctl sockets) to be refused by the node's mode."""
        os.chmod(self.root, 0o777)
        for folder, _, files in os.walk(os.path.join(self.root, 'ioctl')):
            for name in files:
                os.chmod(os.path.join(folder, name), 0o777)

    def env(self, *preloads):
        """What a child needs to see the testbed (and more libraries to preload)."""
        return {'UMOCKDEV_DIR': self.root, 'LD_PRELOAD': ':'.join(['libumockdev-preload.so.0', *preloads])}

    def close(self):
        for chip in self.chips:
            if not chip.unplugged:
                self.testbed.detach_ioctl(self.node(chip))
        self.chips = []
        self.testbed = None
