#!/usr/bin/env python3
"""Checks built port-simulator DLLs from the outside.

For each --dll: its export table holds exactly the --expect names (plain,
undecorated), it needs no MinGW runtime DLL beside it, and its version
resource says it is the simulator, so nobody takes it for a port driver.
"""
import argparse
import re
import subprocess
import sys

SIMULATOR_MARK = "zelk_ctrl port SIMULATOR - writes nothing to hardware"
RUNTIME_DLLS = re.compile(r"^(libgcc|libstdc\+\+|libwinpthread)", re.I)


def exported_names(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    names, in_table = [], False
    for line in text.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            names.append(m.group(1))
    imports = re.findall(r"^\s*DLL Name:\s*(\S+)", text, re.M)
    return names, imports


def check(objdump, dll, expected):
    problems = []
    names, imports = exported_names(objdump, dll)
    if sorted(names) != sorted(expected):
        problems.append(f"exports {names}, expected exactly {expected}")
    runtime = [i for i in imports if RUNTIME_DLLS.match(i)]
    if runtime:
        problems.append(f"imports runtime DLLs {runtime}; it must be linked statically")
    with open(dll, "rb") as f:
        data = f.read()
    if SIMULATOR_MARK.encode("utf-16-le") not in data:
        problems.append(f"version resource lacks the FileDescription {SIMULATOR_MARK!r}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--dll", action="append", required=True)
    ap.add_argument("--expect", action="append", required=True,
                    help="comma-separated export names, one --expect per --dll")
    args = ap.parse_args()
    if len(args.dll) != len(args.expect):
        ap.error("give one --expect per --dll")
    failed = False
    for dll, expect in zip(args.dll, args.expect):
        problems = check(args.objdump, dll, expect.split(","))
        for p in problems:
            print(f"FAIL {dll}: {p}")
        if not problems:
            print(f"ok   {dll}: exports {expect}")
        failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
