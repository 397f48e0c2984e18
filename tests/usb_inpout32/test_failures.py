"""What goes wrong on the way to the chip is said: once per cause, on
standard error as "inpout32: ...", and in a box captioned "inpout32.dll"
(profile mode has no window, so the box comes in the access itself). The
program goes on and ends as usual; no line goes low that should not, and a
byte the chip did not take is never written later."""
import re
import unittest

import usb_harness
from usb_harness import BOX_CAPTION, FT232R, FT_X, FTDI, harness

A1 = f"{FTDI}:{FT232R}:A1"
THREE = f"{A1};{FTDI}:{FT_X}:C3;{FTDI}:{FT232R}:B2"
THREE_NAMES = f"chips present: s:{FTDI}:{FT232R}:A1, s:{FTDI}:{FT_X}:C3, s:{FTDI}:{FT232R}:B2"
NAMED = f"s:{FTDI}:{FT232R}:A1"
FORMS = "s:VENDOR:PRODUCT:SERIAL, i:VENDOR:PRODUCT[:INDEX] or d:BUS/DEVICE, e.g. s:0x0403:0x6001:A50285BI"
UNPLUGGED = ("the chip s:0x0403:0x6001:A1 did not take {} (FT_Write: FT_IO_ERROR): was it unplugged? "
             "The byte is dropped; the next access opens the chip again")
COUNT_HIDDEN = ("the chip i:0x0403:0x6001:{} cannot be counted to: a chip before it, or it, is in use by another "
                "program, which hides what chip that is (close that program, or name the chip by its serial number)")
SHARED = f"{FTDI}:{FT232R}:A50285BI;{FTDI}:{FT_X}:A50285BI;{FTDI}:{FT232R}:A50285BI"
# A release not taken is said with the tries made, as many as the trace
# shows (TRIES: each number of tries and of ms is compared as N); the chip
# stays open, and 255 is tried again as the library is let go of, said on
# standard error alone (no box under the loader's lock).
RELEASE_REFUSED = ("the chip s:0x0403:0x6001:A1 did not take the release, 0xff, in N tries over N ms ({}): a line may "
                   "still be low. Was it unplugged? 255 is tried again at the next access and as the library is let "
                   "go of")
LET_GO_REFUSED = ("inpout32: the chip s:0x0403:0x6001:A1 did not take the release, 0xff, as the library was let go of, "
                  "in N tries over N ms ({}): a line may still be low")
TRIES = re.compile(r"in (\d+) tr(?:y|ies) over \d+ ms")
STALLED = "FT_Write: not taken within 1000 ms"
BUSY = ("the chip s:0x0403:0x6001:A1 is in use by another program (FT_OpenEx: FT_DEVICE_NOT_OPENED): "
        "close that program, or name another chip")

# name, chips present, the settings file, what is said (in order), the bytes the chip takes
CASES = [
    ("bus place refused", THREE, usb_harness.settings("d:001/004"),
     ['usb device "d:001/004": the FTDI D2XX driver does not tell where on the bus a chip sits; name the chip by '
      "its serial number (s:VENDOR:PRODUCT:SERIAL) or index (i:VENDOR:PRODUCT:INDEX) "
      f"({THREE_NAMES})"], []),
    ("chip missing", THREE, usb_harness.settings(f"s:{FTDI}:{FT232R}:ZZ"),
     [f"no chip s:0x0403:0x6001:ZZ is present ({THREE_NAMES})"], []),
    ("index past the chips", THREE, usb_harness.settings(f"i:{FTDI}:{FT232R}:2"),
     [f"no chip i:0x0403:0x6001:2 is present ({THREE_NAMES})"], []),
    ("no chip at all", "", usb_harness.settings(NAMED),
     ["no chip s:0x0403:0x6001:A1 is present (no FTDI chip is plugged in)"], []),
    ("no usb device line", THREE, usb_harness.settings(None),
     ['no "usb device" line in .\\ZELK4p.ini, section [zelk control]: name the chip to drive, '
      f"e.g. usb device=s:0x0403:0x6001:A50285BI ({THREE_NAMES})"], []),
    ("malformed usb device line", A1, usb_harness.settings("x:0403:6001"),
     ['usb device "x:0403:6001" is not a chip\'s name: it does not start with s:, i: or d: '
      f"(write {FORMS}) in .\\ZELK4p.ini (chips present: s:0x0403:0x6001:A1)"], []),
    ("busy", f"{A1},busy;{FTDI}:{FT232R}:B2", usb_harness.settings(NAMED), [BUSY], []),
    # INDEX counts the chips of the named ids; a busy one hides what it is,
    # so one at or before the index is refused, never replaced by the next free one.
    ("indexed chip busy", f"{A1},busy;{FTDI}:{FT232R}:B2", usb_harness.settings(f"i:{FTDI}:{FT232R}"),
     [COUNT_HIDDEN.format(0)], []),
    ("busy chip before the index", f"{A1},busy;{FTDI}:{FT232R}:B2;{FTDI}:{FT232R}:B3",
     usb_harness.settings(f"i:{FTDI}:{FT232R}:1"), [COUNT_HIDDEN.format(1)], []),
    # Clone chips sharing a serial number: neither is pressed, each listed by a name that is its alone.
    ("two chips with one serial", SHARED, usb_harness.settings(f"s:{FTDI}:{FT232R}:A50285BI"),
     ["2 chips answer to s:0x0403:0x6001:A50285BI (they share the serial number): i:0x0403:0x6001:0 at location "
      "0x1101, i:0x0403:0x6001:1 at location 0x1103; neither is pressed: name one of them by its index "
      "(i:VENDOR:PRODUCT:INDEX)"], []),
    # The release refused for good: tried for 25 ms, then said; the line is left as the chip keeps it.
    ("release refused always", f"{A1},refuse=3+", usb_harness.settings(NAMED),
     [RELEASE_REFUSED.format("FT_Write: FT_IO_ERROR")], [0xFF, 0xFE]),
    ("release never written", f"{A1},refuse=3+:zero", usb_harness.settings(NAMED),
     [RELEASE_REFUSED.format("FT_Write: FT_IO_ERROR")], [0xFF, 0xFE]),
    # A chip that stops taking data: each write ends at the time-out, said; the press byte never comes late.
    ("press byte not taken in time", f"{A1},stall=2", usb_harness.settings(NAMED),
     [UNPLUGGED.format("0xfe").replace("FT_Write: FT_IO_ERROR", STALLED),
      f"the chip s:0x0403:0x6001:A1 could not be set to bit-bang mode ({STALLED}): "
      "is it an FT232R, FT245R or FT-X chip?"], [0xFF]),
    ("release not taken in time", f"{A1},stall=3", usb_harness.settings(NAMED),
     [RELEASE_REFUSED.format(STALLED)], [0xFF, 0xFE]),
    # Not taken within its time-out once, then the chip works again: tried
    # again 2 ms later and taken, nothing said (and 255 once more at the end).
    ("release not taken in time once", f"{A1},stall=3:once", usb_harness.settings(NAMED),
     [], [0xFF, 0xFE, 0xFF, 0xFF]),
    # Unplugged mid-hold: the release cannot be written; nothing after it.
    ("unplugged mid-hold", f"{A1},unplug=3", usb_harness.settings(NAMED),
     [RELEASE_REFUSED.format("FT_Write: FT_IO_ERROR")], [0xFF, 0xFE]),
    # Unplugged before the press byte, and still away at the release.
    ("unplugged at the press", f"{A1},unplug=2", usb_harness.settings(NAMED),
     [UNPLUGGED.format("0xfe"), "no chip s:0x0403:0x6001:A1 is present (no FTDI chip is plugged in)"], [0xFF]),
    # Back before the release: opened and set up anew, the dropped press byte never written.
    ("replugged before the release", f"{A1},unplug=2,replug=10", usb_harness.settings(NAMED),
     [UNPLUGGED.format("0xfe")], [0xFF, 0xFF, 0xFF, 0xFF]),
]

# The chip's product description, the button, the line the refusal names
# (None: pressed). FT230X and FT234XD bring out D0 to D3; a description that
# names none of docs/usb-chips.tsv (an EEPROM programmed with a product's
# name, or the stand-in's own) is taken to have all eight lines.
LINE_CASES = [
    ("FT230X Basic UART", 5, "D4"),
    ("FT234XD USB UART", 8, "D7"),
    ("FT230X Basic UART", 4, None),
    ("ZELK button box", 8, None),
]
LINE_REFUSED = ("button #{button} needs {line}, which the chip s:0x0403:0x6015:C3 does not bring out: it is an "
                "{chip}, with D0 to D3 only (buttons #1 to #4); nothing was pressed")

NO_LIBRARY = ("ftd2xx.dll, the FTDI chip's D2XX driver library, is not in the Windows system folder (error 126): "
              "install the chip's D2XX driver from FTDI")


@harness.require_tools(harness.PROGRAM, usb_harness.USB_LIBRARY, usb_harness.KEEPER, usb_harness.FTD2XX, harness.WINPROBE)
class FailureTest(harness.ProgramTestCase):
    def assertSaid(self, run, texts, let_go=()):
        """`texts` said in boxes and on standard error, then `let_go` on
        standard error alone; tries compared as N (assertTriesTold)."""
        describe = usb_harness.describe(run)
        self.assertEndedNormally(run)
        self.assertEqual([TRIES.sub("in N tries over N ms", line) for line in usb_harness.said(run)],
                         [f"inpout32: {text}" for text in texts] + list(let_go), describe)
        self.assertEqual([(box["title"], TRIES.sub("in N tries over N ms", box["text"]), box["buttons"], box["closed"])
                          for box in run.boxes],
                         [(BOX_CAPTION, text, "OK", "1") for text in texts], describe)
        # The program itself went on as usual: its own lines, no box of its own.
        self.assertEqual(run.lines[0], "Using port address: 0x278", describe)
        self.assertEqual(len(run.lines), 3, describe)

    def assertTriesTold(self, run):
        """The tries said are the tries made: every 255 sent after the press
        byte, taken or not, is counted in what was said."""
        told = sum(int(count) for line in usb_harness.said(run) for count in TRIES.findall(line))
        events = [e.event for e in run.chip]
        after_press = events[next((i for i, e in enumerate(events) if e.startswith("write 0xfe")), len(events)):]
        made = sum(1 for e in after_press if e.startswith("write 0xff"))
        if told:
            self.assertEqual(told, made, usb_harness.describe(run))

    def test_each_failure_is_said(self):
        for name, chips, ini, texts, writes in CASES:
            with self.subTest(name):
                run = usb_harness.run(["-v", "-p", "1"], chips=chips, ini=ini, boxes=len(texts))
                refused = next((text for text in texts if "did not take the release" in text), None)
                let_go = [LET_GO_REFUSED.format(refused.split("(", 1)[1].split(")")[0])] if refused else []
                self.assertSaid(run, texts, let_go)
                self.assertTriesTold(run)
                describe = usb_harness.describe(run)
                self.assertEqual(usb_harness.accepted_writes(run.chip), writes, describe)
                # Only the press byte may ever show on the pins, and only while the chip takes it.
                self.assertEqual([byte for byte, _, _ in usb_harness.presses(run.chip)],
                                 [0xFE] if 0xFE in writes else [], describe)
                if 0xFE in writes and not refused:
                    self.assertEqual(usb_harness.pin_states(run.chip)[-1][1], 0xFF, describe)
                if not writes:  # refused before any chip was opened
                    self.assertNotIn("open", [e.event for e in run.chip], describe)

    def test_a_button_on_a_line_the_chip_lacks_is_refused(self):
        """Said in a box, the press byte never written: the chip takes 255
        alone (its set-up, the program's release, the library let go of)."""
        for description, button, line in LINE_CASES:
            with self.subTest(description=description, button=button):
                chips = f"{FTDI}:{FT_X}:C3,desc={description}"
                said = [] if line is None else [LINE_REFUSED.format(button=button, line=line,
                                                                    chip=description.split()[0])]
                run = usb_harness.run(["-v", "-p", str(button)], chips=chips, device=f"s:{FTDI}:{FT_X}:C3",
                                      boxes=len(said))
                self.assertSaid(run, said)
                press = harness.BUTTON_BYTES[button]
                writes = usb_harness.accepted_writes(run.chip)
                self.assertEqual([byte for byte in writes if byte != 0xFF], [] if said else [press],
                                 usb_harness.describe(run))
                self.assertEqual(writes[-1:], [0xFF], usb_harness.describe(run))
                self.assertEqual([byte for byte, _, _ in usb_harness.presses(run.chip)], [] if said else [press],
                                 usb_harness.describe(run))

    def test_no_ftd2xx_library(self):
        with usb_harness.no_ftd2xx():
            run = usb_harness.run(["-v", "-p", "1"], chips=A1, device=NAMED, boxes=1)
        self.assertSaid(run, [NO_LIBRARY])
        self.assertEqual(run.chip, [], usb_harness.describe(run))

    def test_an_ftd2xx_beside_the_program_is_not_taken(self):
        # Only the system folder's: a file of that name in the program's
        # (and here current) folder could be anyone's.
        planted = {"ftd2xx.dll": usb_harness.FTD2XX.read_bytes()}
        with usb_harness.no_ftd2xx():
            run = usb_harness.run(["-v", "-p", "1"], chips=A1, device=NAMED, boxes=1, extra_files=planted)
        self.assertSaid(run, [NO_LIBRARY])
        self.assertEqual(run.chip, [], usb_harness.describe(run))

    def test_a_cause_is_said_once_per_run(self):
        # Window mode is the program's many presses: P1 twice on a missing
        # chip is said once. (Covered by profile mode's two accesses too: the
        # release after a refused press meets the same cause.)
        run = usb_harness.run(["-v", "-p", "4"], chips=THREE, device=f"s:{FTDI}:{FT232R}:ZZ", boxes=2)
        self.assertSaid(run, [f"no chip s:0x0403:0x6001:ZZ is present ({THREE_NAMES})"])


if __name__ == "__main__":
    unittest.main()
