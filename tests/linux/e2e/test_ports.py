"""Only the configured port, and only through ppdev. With several ports the
program opens the one at the settings' address and no other: a port another
program holds does not delay it, and it never touches that port. A listed
port without its ppdev node, two ports at one address, or a port whose
address cannot be read are refused (status 1, one message), and nothing
else is opened instead: every run here lacks CAP_SYS_RAWIO, and a stand-in
/dev/port traces any open, so raw port I/O would show and could never reach
the machine's own ports. Nothing is written on standard output without -v."""
import re
import subprocess
import unittest

import linux_harness as h

TRACE_OPENS = ["--trace-open"]


class PortChoiceTest(h.LinuxProgramTestCase):
    def run_with_ports(self, args, ports, nodes, **options):
        """A run with the simulator of parport0 tracing opens, the other
        nodes given, and a stand-in /dev/port; nothing may appear on
        standard output (no -v in these runs)."""
        run = self.run_ending(args, ports=ports, nodes={**nodes, "port": TRACE_OPENS}, without_raw_io=True,
                              simulator_options=TRACE_OPENS, **options)
        self.assertEqual(run.stdout, b"", run.describe())
        self.assertEqual(run.traces["port"], [], run.describe())
        return run

    def test_the_port_at_the_address_is_used_while_another_one_is_held(self):
        held = h.HeldPort("parport0")
        seen_on_parport0 = []

        def hold_parport0(workdir):
            held.__enter__()
            h.machine().trace.write_text("")  # the test's own claim is not the program's

        def let_go_after_the_run(proc):
            # Held until the run ends (or plainly waits for it): the simulator
            # is remounted after the run, which an open descriptor would stop.
            try:
                proc.wait(3)
            except subprocess.TimeoutExpired:
                pass
            seen_on_parport0.extend(h.read_trace(h.machine().trace))  # before the test's own release
            held.release()

        try:
            run = self.run_with_ports(["-p", "4"], ports=(0x278, 0x378), nodes={"parport1": TRACE_OPENS},
                                      settings=h.ini("0x378"), prepare=hold_parport0,
                                      while_running=let_go_after_the_run)
        finally:
            held.release()
        self.assertExit(run, 0)
        press, _ = self.assertOnePress(run, 4, node="parport1")
        self.assertLess(press.time - run.started, 1.0, run.describe())  # not after a wait for parport0
        self.assertEqual(seen_on_parport0, [], run.describe())

    def test_a_listed_port_without_its_node_is_refused_with_nothing_else_opened(self):
        run = self.run_with_ports(["-p", "3"], ports=(0x278, 0x378), nodes={}, settings=h.ini("0x378"))
        self.assertExit(run, 1)
        message = run.stderr.decode()
        self.assertEqual(message.count("\n"), 1, run.describe())
        self.assertIn("/dev/parport1", message)
        self.assertIn("modprobe ppdev", message)
        self.assertEqual(run.traces["parport0"], [], run.describe())

    def test_two_ports_at_the_address_are_refused_naming_both(self):
        run = self.run_with_ports(["-p", "3"], ports=(0x278, 0x278), nodes={"parport1": TRACE_OPENS})
        self.assertExit(run, 1)
        message = run.stderr.decode()
        self.assertEqual(message.count("\n"), 1, run.describe())
        for name in ("parport0", "parport1"):
            self.assertIn(name, message, run.describe())
        for node in ("parport0", "parport1"):
            self.assertEqual([e for e in run.traces[node] if e.what.startswith("PP")], [], run.describe())

    def test_a_port_whose_address_cannot_be_read_is_never_taken_for_0(self):
        cases = [  # the settings' address, the ports listed
            ("0x278", (h.UNREADABLE, 0x378)),
            ("0", (h.UNREADABLE, 0x378)),   # its unknown address is not 0 either
            # A base-addr file that holds no number: unknown too, never 0.
            ("0", ("\n", 0x378)),
            ("0", ("none\t0\n", 0x378)),
            ("0", ("", 0x378)),
        ]
        for address, ports in cases:
            with self.subTest(address=address, first_port=ports[0]):
                run = self.run_with_ports(["-p", "3"], ports=ports, nodes={"parport1": TRACE_OPENS},
                                          settings=h.ini(address))
                self.assertExit(run, 1)
                message = run.stderr.decode()
                self.assertEqual(message.count("\n"), 1, run.describe())
                self.assertIn("0x378", message)
                found = message.split("found at", 1)[1]
                self.assertNotRegex(found, re.compile(r"\b0x0+\b"), run.describe())
                for node in ("parport0", "parport1"):
                    self.assertEqual([e for e in run.traces[node] if e.what == "PPWDATA"], [], run.describe())

    def test_ports_are_named_in_the_kernels_numeric_order(self):
        # Eleven ports, parport0 to parport10: parport10 comes after parport9,
        # not after parport1 as text would have it.
        names = [f"parport{n}" for n in range(11)]
        in_order = re.compile(".*".join(rf"\({name}\)" for name in names))
        cases = [  # the settings' address, the addresses listed, what the message must hold
            ("0x278", [0x300 + 8 * n for n in range(11)], in_order),
            ("0x3bc", [0x300 + 8 * n if n not in (2, 10) else 0x3BC for n in range(11)],
             re.compile(r"two parallel ports at address 0x3bc: parport2 and parport10;")),
        ]
        for address, ports, expected in cases:
            with self.subTest(address=address):
                run = self.run_with_ports(["-p", "3"], ports=ports, nodes={}, settings=h.ini(address))
                self.assertExit(run, 1)
                message = run.stderr.decode()
                self.assertEqual(message.count("\n"), 1, run.describe())
                self.assertRegex(message, expected, run.describe())
                self.assertEqual([e for e in run.traces["parport0"] if e.what.startswith("PP")], [],
                                 run.describe())

    def test_a_plain_press_among_several_ports_prints_nothing(self):
        run = self.run_with_ports(["-p", "5"], ports=(0x278, 0x378, 0x3BC), nodes={"parport1": TRACE_OPENS})
        self.assertExit(run, 0)
        self.assertEqual(run.stderr, b"", run.describe())
        self.assertOnePress(run, 5)
        self.assertEqual(run.traces["parport1"], [], run.describe())


if __name__ == "__main__":
    unittest.main()
