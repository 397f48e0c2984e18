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
