"""Makes the tests' own Wine prefix afresh (once per test run, the CTest
fixture usb_wine_prefix) and puts the stand-in ftd2xx.dll in its system
folder, so that the prefix other tests share never has one."""
import shutil
import subprocess

import usb_harness
from usb_harness import PREFIX, harness

if __name__ == "__main__":
    shutil.rmtree(PREFIX, ignore_errors=True)
    PREFIX.parent.mkdir(parents=True, exist_ok=True)
    harness.ensure_display()
    # scripts/wine-run makes the prefix on first use.
    subprocess.run(harness.wine_command("cmd", "/c", "exit"), check=True, timeout=600,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    usb_harness.install_standin()
    print(f"prefix {PREFIX} with {usb_harness.system_folder() / 'ftd2xx.dll'}")
