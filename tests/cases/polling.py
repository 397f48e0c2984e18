"""Waiting for a state the way every test does: polled, with a deadline,
never a fixed sleep."""
import time


def wait_for(what, check, timeout=60):
    """Polls check() every 50 ms until it gives something true, which is
    returned; fails naming `what` once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout} s")
        time.sleep(0.05)
