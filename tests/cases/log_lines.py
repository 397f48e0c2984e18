"""The event log's line and file-name forms, as every test of a real run
checks them, on Windows and on Linux alike."""
import datetime
import re

TIME_FIELDS = r"(0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\.(0|[1-9]\d{0,2})"
PRESSED = re.compile(rf"^button #([1-8]) pressed on: {TIME_FIELDS}$")
RELEASED = re.compile(rf"^button #([1-8]) released on: {TIME_FIELDS}$")
LOG_NAME = re.compile(r"^zelk_ctrl-(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})(\d{3})\.log$")


def time_of_day_ms(match):
    """Milliseconds since midnight from the four time fields of a log line."""
    h, m, s, ms = (int(match.group(i)) for i in range(2, 6))
    assert h < 24 and m < 60 and s < 60 and ms < 1000, match.group(0)
    return ((h * 60 + m) * 60 + s) * 1000 + ms


def log_name_time(name):
    """The local time a log file's name gives, as a Unix time."""
    m = LOG_NAME.match(name)
    assert m, f"log file name {name!r} does not match zelk_ctrl-YYYYMMDDhhmmssmmm.log"
    y, mo, d, h, mi, s, ms = (int(g) for g in m.groups())
    return datetime.datetime(y, mo, d, h, mi, s, ms * 1000).timestamp()
