"""Helpers for the checks of this project's Debian packages, whichever build
makes them: make a .deb with CPack into a folder of the caller's, and run
lintian on a .deb.

Also a command, the CTest linux_package_lintian and any other package's
lintian test:
    debian_package.py lintian PACKAGE
where PACKAGE is a .deb or a build's CPackConfig.cmake (then the .deb is made
into a scratch folder first). It prints lintian's whole output and fails when
lintian reports any error or warning (E: or W: lines); notes (I:, P:, X:) do
not fail."""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# A fixed release time, so two makings can be compared byte for byte.
EPOCH = "1700000000"
FAILING_FINDING = re.compile(r"^[EW]: ")


def make_package(cpack_config, folder, epoch=EPOCH, environment=None):
    """Makes the one .deb that cpack_config describes into folder; returns its path."""
    env = dict(environment or os.environ, SOURCE_DATE_EPOCH=epoch)
    subprocess.run(["cpack", "--config", str(cpack_config), "-B", str(folder)], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    debs = list(Path(folder).glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def lintian(deb):
    """Runs lintian on deb; returns (its whole output, the lines that must fail a check)."""
    run = subprocess.run(["lintian", "--display-info", "--pedantic", "--no-tag-display-limit", str(deb)],
                         capture_output=True, text=True)
    output = run.stdout
    failing = [line for line in output.splitlines() if FAILING_FINDING.match(line)]
    # Any other failure is lintian's own (status 2 and above, or 1 without a
    # finding), which must not pass for a clean package either.
    if run.returncode and not failing:
        failing.append(f"lintian failed with status {run.returncode}: {run.stderr.strip()}")
    return output, failing


def lintian_command(package):
    package = Path(package)
    with tempfile.TemporaryDirectory() as scratch:
        deb = make_package(package, scratch) if package.suffix == ".cmake" else package
        output, failing = lintian(deb)
        print(f"lintian {deb.name}:")
        print(output.rstrip() or "(nothing to report)")
    if failing:
        print(f"FAIL: {len(failing)} error or warning line(s) from lintian", file=sys.stderr)
        return 1
    print("OK: no error or warning from lintian")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "lintian":
        sys.exit(__doc__)
    sys.exit(lintian_command(sys.argv[2]))
