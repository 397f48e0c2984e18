"""The port at the settings' address: missing, none at all, not accessible.
Each ends with status 1, a clear message on standard error and no write."""
import os
import unittest

import linux_harness as h


class PortErrorTest(h.LinuxProgramTestCase):
    def assertPortFailure(self, run):
        self.assertExit(run, 1)
        self.assertEqual(run.writes, [], run.describe())
        message = run.stderr.decode()
        self.assertEqual(message.count("\n"), 1, run.describe())
        return message

    def test_no_port_at_the_address_names_it_and_the_ports_found(self):
        cases = [
            (None, (0x378,), "0x278", ["0x378"]),
            (h.ini("0x3BC"), (0x278, 0x378), "0x3bc", ["0x278", "0x378"]),
            (h.ini("0x10278"), (0x278,), "0x10278", ["0x278"]),   # no narrowing to 16 bits
            # Outside 0 to 0xffff: as the settings gave it, never wrapped, and why no port can be there.
            (h.ini("-1"), (0x278,), "-1; a port address lies between 0 and 0xffff", ["0x278"]),
            (h.ini("-632"), (0x278,), "-632; a port address lies between 0 and 0xffff", ["0x278"]),
            (h.ini("66168"), (0x278,), "66168; a port address lies between 0 and 0xffff", ["0x278"]),
            (h.ini("0x-278"), (0x278,), "0x-278; a port address lies between 0 and 0xffff", ["0x278"]),
        ]
        for settings, ports, missing, found in cases:
            with self.subTest(settings=settings, ports=ports):
                run = h.run_program(["-p", "1"], settings=settings, ports=ports)
                message = self.assertPortFailure(run)
                self.assertIn(f"no parallel port at address {missing};", message)
                for address in found:
                    self.assertIn(address, message.split(";", 1)[1], run.describe())

    def test_no_port_at_all(self):
        # The kernel lists none; or its parport folder is missing, when the
        # library guesses ports of its own that must not be used.
        for ports in ([], None):
            with self.subTest(ports=ports):
                run = h.run_program(["-v", "-p", "1"], ports=ports)
                message = self.assertPortFailure(run)
                self.assertIn("no parallel port at address 0x278", message)
                self.assertIn("lists no parallel port", message)
                self.assertEqual(run.lines, ["Using port address: 0x278"], run.describe())

    def test_permission_denied_names_the_group_of_the_device(self):
        for group, name in ((h.LP_GROUP, "lp"), (20, "dialout")):
            with self.subTest(group=name):
                os.chown("/dev/parport0", 0, group)
                try:
                    run = h.run_program(["-p", "3"], user=h.NOBODY)
                finally:
                    os.chown("/dev/parport0", 0, h.LP_GROUP)
                message = self.assertPortFailure(run)
                self.assertIn("/dev/parport0", message)
                self.assertIn("permission denied", message)
                self.assertIn(f"group '{name}'", message)
                self.assertEqual([e for e in run.trace if e.what == "PPCLAIM"], [], run.describe())

    def test_permission_denied_says_whether_membership_or_the_mode_is_missing(self):
        membership = ["group 'lp'", "must be a member", "adduser $USER lp"]
        mode = ["its mode (0600) does not let the group read and write it", "chmod g+rw /dev/parport0"]
        cases = [  # the user's groups, the device's mode, what the message says
            ([], 0o660, membership),
            ([h.LP_GROUP], 0o600, mode),   # a member hears nothing of the group
            ([], 0o600, membership + mode),
        ]
        for groups, device_mode, said in cases:
            with self.subTest(groups=groups, mode=oct(device_mode)):
                os.chmod("/dev/parport0", device_mode)
                try:
                    run = h.run_program(["-p", "3"], user=h.NOBODY, groups=groups)
                finally:
                    os.chmod("/dev/parport0", 0o660)
                message = self.assertPortFailure(run)
                self.assertIn("/dev/parport0", message)
                self.assertIn("permission denied", message)
                for part in membership + mode:
                    if part in said:
                        self.assertIn(part, message, run.describe())
                    else:
                        self.assertNotIn(part, message, run.describe())
                if groups:
                    self.assertNotIn("lp", message.split("permission denied", 1)[1], run.describe())

    def test_a_listed_port_without_its_device_node_points_at_ppdev(self):
        # parport1 is listed but has no /dev/parport1. Not as root: the
        # library's raw I/O fallback must never reach the machine's ports.
        run = h.run_program(["-p", "3"], settings=h.ini("0x378"), ports=(0x278, 0x378), user=h.NOBODY,
                            groups=[h.LP_GROUP])
        message = self.assertPortFailure(run)
        self.assertIn("cannot open the parallel port parport1 at 0x378", message)
        self.assertIn("there is no /dev/parport1", message)
        self.assertIn("ppdev", message)

    def test_a_member_of_the_group_may_press(self):
        run = h.run_program(["-p", "3"], user=h.NOBODY, groups=[h.LP_GROUP])
        self.assertExit(run, 0)
        self.assertOnePress(run, 3)


if __name__ == "__main__":
    unittest.main()
