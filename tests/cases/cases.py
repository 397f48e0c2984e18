"""Loads the shared tables of cases in this folder for the Python tests (the
unit tests compile the same files in). One table per behaviour, so the unit
tests, the Windows end-to-end tests and the Linux ones cannot drift apart."""
import json
from pathlib import Path

HERE = Path(__file__).resolve().parent


def _command_line_table():
    return json.loads((HERE / "command_line.json").read_text(encoding="utf-8"))


def command_line_texts():
    """The fixed texts of the command line by name ("<help>", "<usage hint>"), as lines."""
    return _command_line_table()["texts"]


def command_line_cases():
    """The option loop's table: each case's words and decisions, "printed"
    expanded to the exact lines, and "help" telling whether the help text
    was printed."""
    table = _command_line_table()
    for case in table["cases"]:
        case["help"] = "<help>" in case["printed"]
        case["printed"] = [text_line for line in case["printed"]
                           for text_line in table["texts"].get(line, [line])]
    return table["cases"]


def number_cases():
    """Number texts with how they scan."""
    return json.loads((HERE / "numbers.json").read_text(encoding="utf-8"))["cases"]


def fits_an_ini_value(text):
    """Whether a settings-file line can carry the text unchanged: the
    private-profile reader drops blanks around a value and quotes around it."""
    return (text == text.strip() and "\n" not in text and "\r" not in text
            and not (len(text) >= 2 and text[0] == text[-1] and text[0] in "\"'"))


def long_value_cases():
    """Settings values around the cut of Windows' private-profile reading,
    which hands back the first 255 characters of a value (after the blanks
    around it are dropped), and the port address each gives, as
    (description, value, address). Digits past the cut are never read."""
    zeros = "0" * 252
    return [
        ("255 characters", zeros + "888", 888),
        ("256: the last digit lies past the cut", zeros + "0888", 88),
        ("256 in hexadecimal", "0x" + zeros[:251] + "378", 0x37),
        ("1003: zeros past the cut, which would make the number too large", zeros[:251] + "1016" + "0" * 748,
         1016),
        ("1000: text past the cut, which would make the value malformed", zeros + "888" + " port 0x3bc" * 67
         + "x" * 8, 888),
        ("300: blanks before the value do not count", " " * 45 + zeros + "888", 888),
    ]
