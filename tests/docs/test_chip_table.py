"""The table of USB bit-bang chips is kept once, in docs/usb-chips.tsv, and
shown the same in the user guide, the manual page, the udev rule's comment
and usb-guide.txt; the chip ids the udev rule, the Linux program and the
emulated chips know are the table's.

    python3 tests/docs/test_chip_table.py -v        # check
    python3 tests/docs/test_chip_table.py --write   # put the table into the documents
"""
import re
import sys
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SOURCE = REPO / "docs" / "usb-chips.tsv"
USER_GUIDE = REPO / "docs" / "user-guide.md"
MANUAL = REPO / "packaging" / "linux" / "zelk_ctrl.1"
UDEV_RULE = REPO / "packaging" / "linux" / "60-zelk-ctrl.rules"
USB_GUIDE = REPO / "src" / "usb_inpout32" / "usb-guide.txt"
CHIP_PORT = REPO / "src" / "linux" / "port" / "usb_chip_port.cpp"
EMULATED = REPO / "sim" / "ftdi_chip" / "ftdi_chip.py"

# Where the table stands in the documents that have a place for markers.
MARKDOWN_BEGIN, MARKDOWN_END = "<!-- the chip table (docs/usb-chips.tsv) -->", "<!-- end of the chip table -->"
ROFF_BEGIN, ROFF_END = '.\\" the chip table (docs/usb-chips.tsv)', '.\\" end of the chip table'


def read_table(path=SOURCE):
    """The header and the rows, each a list of fields."""
    lines = [line for line in path.read_text().splitlines() if line and not line.startswith("#")]
    rows = [line.split("\t") for line in lines]
    return rows[0], rows[1:]


def as_markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return [MARKDOWN_BEGIN, *lines, MARKDOWN_END]


def as_roff(header, rows):
    def cell(text):
        return text.replace("-", "\\-")
    # Narrow gaps (in ens) between the pins' columns: the page fits 80 columns.
    columns = ["l2"] * 3 + ["l1"] * (len(header) - 4) + ["l"]
    lines = [".TS", "tab(;);", " ".join(columns) + ".", ";".join(cell(h) for h in header), "_"]
    lines += [";".join(cell(field) for field in row) for row in rows]
    return [ROFF_BEGIN, *lines, ".TE", ROFF_END]


def as_text(header, rows):
    """Columns of fixed width, as plain-text files show it."""
    widths = [max(len(row[at]) for row in [header, *rows]) for at in range(len(header))]
    return ["  ".join(field.ljust(width) for field, width in zip(row, widths)).rstrip() for row in [header, *rows]]


def as_udev_comment(header, rows):
    return ["# " + line for line in as_text(header, rows)]


# Each document: its file, how it shows the table, how the block is found
# ("markers": between the markers; "header": from the header line on).
DOCUMENTS = [
    (USER_GUIDE, as_markdown, "markers"),
    (MANUAL, as_roff, "markers"),
    (UDEV_RULE, as_udev_comment, "header"),
    (USB_GUIDE, as_text, "header"),
]


def shown_block(text_lines, expected, how):
    """The lines the document has where the table stands, or None."""
    if how == "markers":
        if expected[0] not in text_lines or expected[-1] not in text_lines:
            return None
        return text_lines[text_lines.index(expected[0]):text_lines.index(expected[-1]) + 1]
    header = expected[0]
    if header not in text_lines:
        return None
    start = text_lines.index(header)
    end = start
    prefix = "# " if header.startswith("# ") else ""
    while end < len(text_lines) and text_lines[end].strip() not in ("", "#") and text_lines[end].startswith(prefix):
        if prefix and text_lines[end].startswith("SUBSYSTEM"):
            break
        end += 1
    return text_lines[start:end]


def write_tables():
    header, rows = read_table()
    for path, render, how in DOCUMENTS:
        lines = path.read_text().split("\n")
        expected = render(header, rows)
        shown = shown_block(lines, expected, how)
        if shown is None:
            sys.exit(f"{path}: no place for the chip table found (add {expected[0]!r} where it goes)")
        start = lines.index(shown[0])
        lines[start:start + len(shown)] = expected
        path.write_text("\n".join(lines))


class ChipTable(unittest.TestCase):
    def setUp(self):
        self.header, self.rows = read_table()

    def test_the_source_is_whole(self):
        self.assertEqual(self.header, ["Chip", "USB id", "Data lines"] + [f"D{n}" for n in range(8)])
        for row in self.rows:
            with self.subTest(chip=row[0]):
                self.assertEqual(len(row), len(self.header), row)
                self.assertRegex(row[1], r"^[0-9a-f]{4}:[0-9a-f]{4}$")
                pins = row[3:]
                # The lines a chip has are D0 up: a missing line is never followed by one that is there.
                self.assertEqual(int(row[2]), len([p for p in pins if p != "-"]), row)
                self.assertEqual(pins[int(row[2]):], ["-"] * (8 - int(row[2])), row)
        self.assertEqual(len({row[0] for row in self.rows}), len(self.rows), "a chip listed twice")

    def test_each_document_shows_the_table(self):
        for path, render, how in DOCUMENTS:
            with self.subTest(document=path.relative_to(REPO).as_posix()):
                expected = render(self.header, self.rows)
                shown = shown_block(path.read_text().split("\n"), expected, how)
                self.assertIsNotNone(shown, f"no chip table in {path} (python3 {__file__} --write)")
                self.assertEqual(shown, expected, f"{path} shows another table (python3 {__file__} --write)")

    def test_the_chips_named_in_prose_are_the_tables(self):
        """No document names a chip as supported that the table does not have."""
        chips = {row[0] for row in self.rows}
        # Refused chips may be named as such; "FT232" is lsusb's name for 0403:6001.
        unsupported = {"FT2232H", "FT232H", "FT4232H", "FT2232D", "FT232BM", "FT245BM", "FT232"}
        for path, _, _ in DOCUMENTS:
            with self.subTest(document=path.relative_to(REPO).as_posix()):
                named = set(re.findall(r"\bFT\d{3,4}[A-Z]{0,2}\b", path.read_text()))
                self.assertLessEqual(named - unsupported, chips, path)

    def test_the_ids_are_those_the_rule_and_the_programs_know(self):
        ids = {row[1] for row in self.rows}
        rule = set(re.findall(r'ATTR\{idVendor\}=="(\w{4})", ATTR\{idProduct\}=="(\w{4})"', UDEV_RULE.read_text()))
        self.assertEqual({f"{v}:{p}" for v, p in rule}, ids, UDEV_RULE)
        program = set(re.findall(r"\{0x(\w{4}), 0x(\w{4})\}", CHIP_PORT.read_text()))
        self.assertEqual({f"{v}:{p}".lower() for v, p in program}, ids, CHIP_PORT)
        emulated = re.findall(r"'(FT\w+)': \(0x(\w{4}),", EMULATED.read_text())
        by_chip = {row[0]: row[1] for row in self.rows}
        for chip, product in emulated:
            self.assertEqual(by_chip.get(chip), f"0403:{product.lower()}", f"{chip} in {EMULATED}")


if __name__ == "__main__":
    if "--write" in sys.argv:
        write_tables()
    else:
        unittest.main()
