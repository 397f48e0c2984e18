"""The port simulator (stand-in inpout32.dll) on its own, driven by simdrive."""
import os
import tempfile
import time
import unittest
from pathlib import Path

import harness
from harness import SIMDRIVE, SIMULATOR, SIMULATOR_NO_OUT32


def simdrive(dll, *calls, trace=None):
    env = dict(os.environ)
    env.pop("ZELK_PORT_TRACE", None)
    if trace is not None:
        env["ZELK_PORT_TRACE"] = harness.windows_path(trace)
    harness.ensure_display()
    code, out, _ = harness.run_captured(harness.wine_command(SIMDRIVE, harness.windows_path(dll), *calls),
                                        env=env, timeout=harness.RUN_TIMEOUT)
    values = dict(line.partition("=")[::2] for line in out.decode().splitlines() if "=" in line)
    return code, values


@harness.require_tools(SIMDRIVE, SIMULATOR, SIMULATOR_NO_OUT32)
class SimulatorTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="zelk_sim_"))
        self.trace = self.dir / "trace.txt"

    def tearDown(self):
        for p in self.dir.iterdir():
            p.unlink()
        self.dir.rmdir()

    def test_each_write_is_one_exact_line_with_the_low_16_address_bits_and_low_8_data_bits(self):
        cases = [  # (address, data) as passed, (address, byte) expected in the trace
            (("0x278", "0xfe"), (0x0278, 0xfe)),
            (("0x278", "255"), (0x0278, 0xff)),
            (("888", "0x7f"), (0x0378, 0x7f)),
            (("-1", "0"), (0xffff, 0x00)),
            (("0x12345", "0x1ab"), (0x2345, 0xab)),  # both narrowed to short first
            (("0", "-2"), (0x0000, 0xfe)),
        ]
        calls = [w for (args, _) in cases for w in ("out", *args)]
        before = time.time()
        code, _ = simdrive(SIMULATOR, *calls, trace=self.trace)
        after = time.time()
        self.assertEqual(code, 0)
        raw = self.trace.read_bytes()
        self.assertTrue(raw.endswith(b"\n") and b"\r" not in raw, raw)
        writes = harness.read_trace(self.trace)  # also checks the exact line form
        self.assertEqual([(w.address, w.byte) for w in writes], [want for (_, want) in cases])
        times = [w.time for w in writes]
        self.assertEqual(times, sorted(times))
        # Host clock and trace clock agree (both system time).
        self.assertGreaterEqual(times[0], before - 0.5)
        self.assertLessEqual(times[-1], after + 0.5)

    def test_the_line_is_on_disk_when_out32_returns(self):
        code, values = simdrive(SIMULATOR, "out", "0x278", "0xfb", "trace-lines", "out", "0x278", "255",
                                "trace-lines", trace=self.trace)
        self.assertEqual(code, 0)
        # Each reading right after its Out32 call, in the same process.
        self.assertEqual((values["trace_lines.1"], values["trace_lines.2"]), ("1", "2"))
        code, values = simdrive(SIMULATOR, "out", "0x278", "0xfb", "trace-lines", trace=self.trace)
        self.assertEqual(values["trace_lines.1"], "3")

    def test_appends_to_an_existing_trace(self):
        self.trace.write_bytes(b"1.000000 Out32 0x0001 0x01\n")
        simdrive(SIMULATOR, "out", "2", "2", trace=self.trace)
        self.assertEqual([(w.address, w.byte) for w in harness.read_trace(self.trace)], [(1, 1), (2, 2)])

    def test_no_trace_variable_writes_no_file(self):
        code, _ = simdrive(SIMULATOR, "out", "0x278", "0xfe")
        self.assertEqual(code, 0)
        self.assertEqual(list(self.dir.iterdir()), [])

    def test_inp32_reads_back_the_last_byte_and_0xff_before_any_write(self):
        code, values = simdrive(SIMULATOR, "in", "0x278", "out", "0x278", "0xef", "out", "0x378", "0x01",
                                "in", "0x378", "out", "0x278", "0xbf", "in", "0x278", "in", "0x279")
        self.assertEqual(code, 0)
        self.assertEqual(values["in.0x0378"], "1")
        self.assertEqual(values["in.0x0279"], "255")
        self.assertEqual(values["in.0x0278"], str(0xbf))  # the last of the two reads

    def test_inp32_before_any_write_is_0xff(self):
        code, values = simdrive(SIMULATOR, "in", "0x278")
        self.assertEqual((code, values["in.0x0278"]), (0, "255"))

    def test_exports(self):
        for dll, expected in ((SIMULATOR, {"Inp32": "1", "Out32": "1"}),
                              (SIMULATOR_NO_OUT32, {"Inp32": "1", "Out32": "0"})):
            with self.subTest(dll=str(dll)):
                code, values = simdrive(dll, "exports")
                self.assertEqual(code, 0)
                self.assertEqual({k: values[k] for k in expected}, expected)


if __name__ == "__main__":
    unittest.main()
