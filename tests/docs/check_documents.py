"""The documents checked against the tree they describe: every file that a
document or a comment names exists, retired names appear only where a line
tells history, the exit statuses the README and the manual page list are
the Linux program's own (src/linux/exit_status.h), the times the documents state
and the names they give the guardian and the keeper are the constants the
code keeps them in, the developer guide's tables name every CTest (and
nothing else), every package scripts/setup.sh installs and every folder the
.deb installs into, the README every folder of tests, the simulators'
README every simulator and option, and the simulated port's READMEs every
ppdev request it answers.

    python3 tests/docs/check_documents.py -v

The tree read is the repository's tracked files (git ls-files), or
ZELK_TEST_DOCS_ROOT's, so a test of this check can plant a fault in a copy.
"""
import itertools
import os
import re
import subprocess
import unittest
from pathlib import Path

ROOT = Path(os.environ.get("ZELK_TEST_DOCS_ROOT", Path(__file__).resolve().parents[2]))

# What users and developers read; the manual pages are troff.
DOCUMENTS = ["README.md", "docs/*.md", "sim/README.md", "tests/*/README.md", "tests/*/*/README.md",
             "tests/*/*/*/README.md", "src/usb_inpout32/usb-guide.txt", "packaging/linux/zelk_ctrl.1",
             "packaging/window/zelk_ctrl-window.1"]
# Where comments are: every tracked text file of these kinds.
COMMENTED = (".cpp", ".h", ".in", ".py", ".cmake", ".sh", ".txt", ".md", ".rules", ".spec", ".map", ".def",
             ".rc", ".1", ".json")
COMMENTED_NAMES = ("CMakeLists.txt", "zelk_ctrl-window", "wine-build", "wine-run", "run")

TOP_FOLDERS = ("src", "tests", "sim", "docs", "packaging", "scripts", "cmake", "res")
# A path of the tree: a top folder, then names; a trailing "/" is a folder.
TREE_PATH = re.compile(r"(?<![\w./-])((?:%s)/[\w.*{},/-]*[\w*}/])" % "|".join(TOP_FOLDERS))
# A source file named alone (no folder): it must be somewhere in the tree. A
# system header (<unistd.h>) or a name made of a variable ($build.cmake) is
# not one.
SOURCE_NAME = re.compile(r"(?<![\w./<$*-])([A-Za-z_][\w-]*\.(?:cpp|h|py|cmake))\b(?![\w/-]|\.\w)")

# Files the build makes from a tracked file, which documents name as made.
MADE = {"case_tables.h": "tests/core/case_tables.h.in", "inpout32.def": "src/usb_inpout32/inpout32.def.in",
        "chip_table.h": "src/rules/chip_table.h.in"}
# Paths inside a build folder (build/<build>/...), named from there.
BUILT = {"src/linux/zelk_ctrl", "src/windows/zelk_ctrl.exe", "tests/windows/tools/refusing_window",
         "tests/windows/tools/hold_fault"}
# A file a how-to tells the reader to make.
EXAMPLES = {"src/forms/check_box.h"}
# Names that are not files of the tree: CMake's and the system's own files,
# Python attributes that look like file names.
NOT_OURS = {"CPackConfig.cmake", "windows.h", "winver.h", "ARGS.cmake", "cls.h", "self.h"}

# Names the tree no longer has, each with what replaced it. A line may name
# one only to tell history ("used before") or to check that it is gone.
RETIRED = {
    "libieee1284": "ppdev directly",
    "zelk_port": "the lines library zelk_lines",
    "usb_port.cpp": "chip_port.cpp",
}
HISTORY = re.compile(r"used before|no longer|assertNotIn|RETIRED")
# Files that are history.
HISTORY_FILES = {"packaging/linux/changelog", "packaging/window/changelog"}


def tracked():
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files"], capture_output=True, text=True)
    if listed.returncode == 0 and listed.stdout:
        return sorted(line for line in listed.stdout.splitlines() if (ROOT / line).is_file())
    return sorted(str(p.relative_to(ROOT)) for p in ROOT.rglob("*")
                  if p.is_file() and ".git" not in p.parts and "build" not in p.parts[:1])


FILES = tracked()
FILE_SET = set(FILES)
FOLDERS = {str(Path(f).parent) for f in FILES} | {str(p) for f in FILES for p in Path(f).parents}
NAMES = {Path(f).name for f in FILES}


def documents():
    return sorted({f for pattern in DOCUMENTS for f in FILES if Path(f).match(pattern) and
                   f.count("/") == pattern.count("/")})


def commented():
    """Every file with comments but this check's own, which names what must not be named."""
    return [f for f in FILES if (f.endswith(COMMENTED) or Path(f).name in COMMENTED_NAMES) and
            f != "tests/docs/check_documents.py"]


def read(path):
    return (ROOT / path).read_text(encoding="utf-8", errors="replace")


def expand(path):
    """A path with {a,b} choices, each choice."""
    match = re.search(r"\{([^{}]*)\}", path)
    if not match:
        return [path]
    choices = match.group(1).split(",") if "," in match.group(1) else ["*"]  # {name}: a placeholder
    return list(itertools.chain.from_iterable(
        expand(path[:match.start()] + choice + path[match.end():]) for choice in choices))


def exists(path):
    path = path.rstrip("/.")
    if path in BUILT or path in EXAMPLES:
        return True
    if "*" in path:
        return any(Path(f).match(path) for f in FILES) or any(Path(d).match(path) for d in FOLDERS)
    return path in FILE_SET or path in FOLDERS or Path(path).name in MADE and MADE[Path(path).name] in FILE_SET


def missing_names(path, text):
    """(line number, name) of each file the text names that the tree lacks."""
    missing = []
    for number, line in enumerate(text.splitlines(), start=1):
        for found in TREE_PATH.findall(line):
            for choice in expand(found):
                if not exists(choice):
                    missing.append((number, choice))
        for name in SOURCE_NAME.findall(line):
            if name not in NAMES and name not in MADE and name not in NOT_OURS:
                missing.append((number, name))
    return missing


def retired_uses(path, text):
    if path in HISTORY_FILES:
        return []
    uses = []
    for number, line in enumerate(text.splitlines(), start=1):
        for name, instead in RETIRED.items():
            if re.search(r"(?<![\w])%s(?![\w])" % re.escape(name), line) and not HISTORY.search(line):
                uses.append((number, f"{name} (now {instead})"))
    return uses


def program_statuses():
    header = read("src/linux/exit_status.h")
    return sorted(int(value) for value in re.findall(r"^\s*\w+\s*=\s*(\d+),", header, re.M))


def readme_statuses():
    """The statuses of the README's sentence "Exit statuses for scripts: 0 ..., 1 ..."."""
    text = " ".join(read("README.md").split())
    sentence = re.search(r"Exit statuses for scripts: ([^.]*)\.", text)
    assert sentence, "README.md: no sentence 'Exit statuses for scripts: ...'"
    return sorted(int(n) for n in re.findall(r"(?:^|, |and )(\d+) ", sentence.group(1)))


def manual_statuses():
    page = read("packaging/linux/zelk_ctrl.1")
    section = page.partition(".SH EXIT STATUS")[2].partition("\n.SH ")[0]
    return sorted(int(n) for n in re.findall(r"^\.TP\n\.B (\d+)$", section, re.M))


# A number or name the code keeps as one constant, wherever a document
# states it: (what, source file, pattern whose group is the constant's value,
# divisor to the documents' unit or None for a name, [(document, phrase whose
# group is the number or name stated)]).
# Every phrase must be found in its document (whitespace and roff's "\-" as
# in prose); a document that words it anew changes its phrase here.
STATED_CONSTANTS = [
    ("the release's retry span (ms), the lines library's", "src/linux/port/raw_release.h",
     r"release_retry_span_ns = ([\d']+);", 1_000_000, [
         ("docs/developer-guide.md", r"every \d+ ms for (\d+) ms from the first refusal, at least once, never after ENODEV"),
         ("docs/user-guide.md", r"the port refused the release byte, also when tried again for (\d+) ms"),
         ("docs/user-guide.md", r"A release the port refuses is tried again for (\d+) ms"),
         ("packaging/linux/zelk_ctrl.1", r"The port refused the release byte, also when it was tried again for (\d+) ms"),
         ("packaging/window/zelk_ctrl-window.1", r"A release the port refuses is tried again for (\d+) ms"),
     ]),
    ("the release's retry pause (ms), the lines library's", "src/linux/port/raw_release.h",
     r"release_retry_pause_ns = ([\d']+);", 1_000_000, [
         ("docs/developer-guide.md", r"every (\d+) ms for \d+ ms from the first refusal, at least once, never after ENODEV"),
     ]),
    ("the release's retry span (ms), the USB port library's", "src/usb_inpout32/chip_port.cpp",
     r"retry_span_ms = (\d+);", 1, [
         ("docs/developer-guide.md", r"The release \(255\) is tried again every \d+ ms for (\d+) ms"),
         ("src/usb_inpout32/usb-guide.txt", r"that the chip refuses is tried again every \d+ ms for (\d+) ms"),
         ("src/usb_inpout32/usb-guide.txt", r"the chip did not take is tried again every \d+ ms for (\d+) ms"),
     ]),
    ("the release's retry pause (ms), the USB port library's", "src/usb_inpout32/chip_port.cpp",
     r"retry_pause_ms = (\d+);", 1, [
         ("docs/developer-guide.md", r"The release \(255\) is tried again every (\d+) ms for \d+ ms"),
         ("src/usb_inpout32/usb-guide.txt", r"that the chip refuses is tried again every (\d+) ms for \d+ ms"),
         ("src/usb_inpout32/usb-guide.txt", r"the chip did not take is tried again every (\d+) ms for \d+ ms"),
     ]),
    ("the port keeper's patience (s)", "src/wine_bridge/keeper_client.h", r"answer_patience_ms = (\d+);", 1000, [
        ("docs/developer-guide.md", r"The library waits at most (\d+) s for an answer"),
        ("docs/user-guide.md", r"A keeper that does not answer within (\d+) s"),
        ("docs/user-guide.md", r"the port keeper did not answer within (\d+) s"),
        ("packaging/window/zelk_ctrl-window.1", r"A keeper that does not answer within (\d+) s"),
    ]),
    ("the chip keeper's patience (s)", "src/usb_inpout32/keeper_link.cpp", r"answer_patience_ms = (\d+);", 1000, [
        ("docs/developer-guide.md", r"or ending longer than its patience, (\d+) s"),
        ("docs/developer-guide.md", r"A keeper silent for (\d+) s"),
        ("docs/user-guide.md", r"one that does not answer within (\d+) s, suspended or hung"),
        ("src/usb_inpout32/usb-guide.txt", r"A keeper that does not answer within (\d+) seconds"),
        ("src/usb_inpout32/usb-guide.txt", r"lasts longer than those (\d+) seconds"),
    ]),
    ("the guardian's margin (ms)", "src/linux/port/release_guardian.h", r"guardian_margin_ms = (\d+);", 1, [
        ("docs/developer-guide.md", r"a client stopped (\d+) ms is released for"),
        ("docs/developer-guide.md", r"the hold's end \+ (\d+) ms"),
        ("docs/developer-guide.md", r"`guardian_margin_ms`, (\d+)"),
        ("docs/developer-guide.md", r"stopped \(state T or t\) for (\d+) ms running"),
        ("docs/user-guide.md", r"if the program has not released by (\d+) ms after that"),
        ("packaging/linux/zelk_ctrl.1", r"if the program has not released by (\d+) ms after that"),
        ("packaging/window/zelk_ctrl-window.1", r"once it has been stopped for (\d+) ms"),
    ]),
    ("the guardian's look at a stopped process (ms)", "src/linux/port/release_guardian.cpp",
     r"stop_look_ms = (\d+);", 1, [
         ("docs/developer-guide.md", r"a read of `/proc/PID/stat` every (\d+) ms while a line is low"),
         ("docs/user-guide.md", r"it looks every (\d+) ms while a"),
         ("packaging/window/zelk_ctrl-window.1", r"the guardian looks every (\d+) ms while a button is down"),
     ]),
    ("a log line's wait during a press (ms)", "src/linux/press.cpp", r"log_line_allowance_ms = (\d+);", 1, [
        ("docs/developer-guide.md", r"each line is waited for at most (\d+) ms"),
        ("docs/user-guide.md", r"Each line waits at most (\d+) ms"),
        ("docs/user-guide.md", r"once its (\d+) ms are over, the button is pressed"),
        ("packaging/linux/zelk_ctrl.1", r"a line is waited for at most (\d+) ms"),
        ("packaging/linux/zelk_ctrl.1", r"Each line waits at most (\d+) ms for its reader"),
        ("packaging/linux/zelk_ctrl.1", r"once the (\d+) ms are over the button is pressed"),
    ]),
    ("the port keeper's idle lines before the port is given back (ms)", "src/wine_bridge/port_registers.h",
     r"idle_after_ms = (\d+);", 1, [
         ("packaging/window/zelk_ctrl-window.1", r"all high, no access for (\d+) ms"),
     ]),
    # The names a pattern kill aimed at the program must miss.
    ("the guardian's process name", "src/linux/port/release_guardian.h",
     r'guardian_process_name\[\] = "([\w-]+)";', None, [
         ("docs/developer-guide.md", r"named `([\w-]+)` in name and command line"),
         ("docs/user-guide.md", r"its name and command line are `([\w-]+)`"),
         ("docs/user-guide.md", r"\(`([\w-]+)`, not to be killed while a button is down\)"),
         ("packaging/linux/zelk_ctrl.1", r"Its name and its command line are \.BR ([\w-]+) ,"),
     ]),
    ("the port keeper's process name", "src/wine_bridge/keeper_client.cpp",
     r'keeper_process_name = "([\w-]+)";', None, [
         ("docs/developer-guide.md", r"The library starts the keeper as `([\w-]+)` \(its argv\[0\]"),
         ("docs/user-guide.md", r"The keeper runs as `([\w-]+)`"),
         ("packaging/window/zelk_ctrl-window.1", r"The keeper runs as \.BR ([\w-]+) ,"),
         ("sim/README.md", r"`PPWDATA 0xff by ([\w-]+)`"),
     ]),
]


def prose(path):
    """A document's text as one line: line breaks and runs of blanks as one blank, roff's "\-" as "-"."""
    return " ".join(read(path).replace("\\-", "-").split())


def constant(path, pattern, divisor):
    found = re.search(pattern, read(path))
    assert found, f"{path}: no {pattern}"
    if divisor is None:
        return found.group(1)
    value = int(found.group(1).replace("'", ""))
    assert value % divisor == 0, f"{path}: {value} is no whole number of the documents' unit"
    return value // divisor


def stated_constant_faults():
    faults = []
    for what, source, pattern, divisor, statements in STATED_CONSTANTS:
        value = constant(source, pattern, divisor)
        for document, phrase in statements:
            stated = [n if divisor is None else int(n) for n in re.findall(phrase, prose(document))]
            if not stated:
                faults.append(f"{document}: no longer says {phrase!r} ({what}): update this table")
            faults += [f"{document}: {n} in {phrase!r}, but {what} is {value} ({source})"
                       for n in stated if n != value]
    return faults


def test_names(text, name, at):
    """The names `name` stands for: those of the foreach loop over a list of
    words it is made in (usb_${test}), else its pattern (e2e_*)."""
    made = re.fullmatch(r"(\w*)\$\{(\w+)\}", name)
    if not made:
        return {name} if "${" not in name else {re.sub(r"\$\{.*", "*", name)}
    loops = list(re.finditer(r"foreach\(\s*%s\s+([^)]*)\)" % made.group(2), text[:at]))
    if loops and "$" not in loops[-1].group(1):
        return {made.group(1) + word for word in loops[-1].group(1).split()}
    return {made.group(1) + "*"}


def registered_tests():
    """Every name CMake gives a test (add_test)."""
    names = set()
    for path in FILES:
        if Path(path).name == "CMakeLists.txt" or path.endswith(".cmake"):
            text = read(path)
            for found in re.finditer(r"add_test\(\s*NAME\s+([\w${}]+)", text):
                names |= test_names(text, found.group(1), found.start())
    return names


def guide_tests():
    """The names in the "CTest names" column of the developer guide's table of tests."""
    table = read("docs/developer-guide.md").partition("| Where | CTest names | What |")[2].partition("\n\n")[0]
    assert table, "docs/developer-guide.md: no table | Where | CTest names | What |"
    cells = [line.split(" | ")[1] for line in table.splitlines() if line.startswith("| `")]
    return {name for cell in cells for name in re.findall(r"`([\w*]+)`", cell)}


def covers(pattern, name):
    """Whether `pattern` (a name, or a prefix and *) is `name` or takes it in."""
    return pattern == name or pattern.endswith("*") and name.startswith(pattern[:-1])


def unlisted_tests(registered, listed):
    """The registered names the table has neither by name nor by a pattern; a
    registered pattern is listed when one name of it is."""
    return sorted(name for name in registered if not any(
        covers(entry, name) or name.endswith("*") and covers(name, entry.rstrip("*")) for entry in listed))


def ppdev_ioctls():
    """The ppdev requests the simulated port answers by name (its case labels)."""
    return sorted(set(re.findall(r"^\s*case (PP[A-Z]+):", read("sim/ppdev/ppdev_sim.cpp"), re.M)))


def setup_packages():
    """The packages scripts/setup.sh installs (its *_packages lists), the
    machine's own architecture ($native_arch) left out of a name."""
    lists = re.findall(r"^\w+_packages=\(\n(.*?)^\)", read("scripts/setup.sh"), re.M | re.S)
    words = [word for body in lists for line in body.splitlines() for word in line.partition("#")[0].split()]
    return sorted({re.sub(r":\$\w+$", "", word.strip('"')) for word in words})


def guide_table(heading):
    """The rows of the developer guide's table that starts with `heading`, each a list of its cells."""
    table = read("docs/developer-guide.md").partition(heading + "\n")[2].partition("\n\n")[0]
    assert table, f"docs/developer-guide.md: no table {heading}"
    return [line.strip("|").split(" | ") for line in table.splitlines()[1:]]


def deb_destinations():
    """The folders (below /usr) that cmake/linux-packaging.cmake and the
    functions it calls install into, the package's name put in."""
    text = read("cmake/linux-packaging.cmake")
    package = re.search(r"set\(ZELK_DEB_PACKAGE ([\w-]+)\)", text).group(1)
    folders = set(re.findall(r"DESTINATION\s+([\w/${}.-]+)", text))
    folders |= {"share/doc/${ZELK_DEB_PACKAGE}"} if "zelk_debian_docs(" in text else set()
    folders |= set(re.findall(r"zelk_guide_pictures\(([\w/${}-]+)", text))
    return sorted("/usr/" + folder.replace("${ZELK_DEB_PACKAGE}", package) for folder in folders)


class Documents(unittest.TestCase):
    def test_every_file_a_document_or_comment_names_exists(self):
        self.assertGreater(len(documents()), 8, "the documents were not found")
        missing = [f"{path}:{number}: {name}" for path in commented() for number, name in
                   missing_names(path, read(path))]
        self.assertEqual(missing, [], "named, but not in the tree")

    def test_retired_names_appear_only_as_history(self):
        uses = [f"{path}:{number}: {what}" for path in commented() + documents() for number, what in
                retired_uses(path, read(path))]
        self.assertEqual(sorted(set(uses)), [])

    def test_the_listed_exit_statuses_are_the_programs_own(self):
        own = program_statuses()
        self.assertEqual(own, [0, 1, 2, 3])  # what scripts rely on; a change is a change of these documents too
        self.assertEqual(readme_statuses(), own, "README.md's exit statuses")
        self.assertEqual(manual_statuses(), own, "zelk_ctrl.1's EXIT STATUS")

    def test_the_numbers_and_names_documents_state_are_the_codes_constants(self):
        self.assertEqual(stated_constant_faults(), [])

    def test_every_ctest_is_in_the_developer_guides_table(self):
        registered, listed = registered_tests(), guide_tests()
        self.assertIn("documents", registered, "the tests' CMakeLists.txt files were not read")
        self.assertEqual(unlisted_tests(registered, listed), [], "tests the table of docs/developer-guide.md lacks")
        self.assertEqual(unlisted_tests(listed, registered), [], "names in that table no test has")

    def test_every_ioctl_the_simulated_port_answers_is_named(self):
        answered = ppdev_ioctls()
        self.assertIn("PPWDATA", answered, "sim/ppdev/ppdev_sim.cpp's case labels were not read")
        for readme in ("sim/README.md", "tests/linux/e2e/README.md"):
            text = read(readme)
            self.assertEqual([name for name in answered if f"`{name}`" not in text], [], readme)

    def test_every_package_setup_installs_is_in_the_developer_guides_table(self):
        installed = setup_packages()
        self.assertIn("libftdi1-dev", installed, "scripts/setup.sh's lists were not read")
        named = {name for row in guide_table("| Package | For |") for name in re.findall(r"`([^`]+)`", row[0])}
        self.assertEqual([package for package in installed if package not in named], [])

    def test_every_folder_the_deb_installs_into_is_in_the_developer_guides_table(self):
        folders = deb_destinations()
        self.assertIn("/usr/bin", folders, "cmake/linux-packaging.cmake was not read")
        files = [row[0].strip().strip("`") for row in guide_table("| In the `.deb` | From |")]
        self.assertEqual([folder for folder in folders if not any(f.startswith(folder + "/") for f in files)], [])

    def test_every_folder_of_tests_is_in_the_readme(self):
        folders = sorted({f.split("/")[1] for f in FILES if f.startswith("tests/") and f.count("/") >= 2})
        self.assertIn("docs", folders)
        text = read("README.md")
        self.assertEqual([folder for folder in folders if not re.search(r"`tests/(?:\{[\w,]*)?%s\b" % folder, text)],
                         [], "README.md's Tests")

    def test_every_simulator_and_its_options_are_in_the_simulators_readme(self):
        text = read("sim/README.md")
        folders = sorted({f.split("/")[1] for f in FILES if f.startswith("sim/") and f.count("/") >= 2})
        self.assertIn("ppdev", folders)
        self.assertEqual([folder for folder in folders if f"`{folder}/`" not in text], [], "folders of sim/")
        options = sorted({option for f in FILES if f.startswith("sim/") and f.endswith(".cpp")
                          for option in re.findall(r'"(--[a-z][\w-]*)', read(f))})
        self.assertIn("--signal-at", options, "the simulators' options were not read")
        self.assertEqual([option for option in options if not re.search(r"`%s\b" % option, text)], [], "options")

    # The chip table (the chips the program drives, as the user guide, the
    # manual pages and usb-guide.txt list them) is one source: its check is
    # test_chip_table.py beside this file (ctest docs_chip_table).


if __name__ == "__main__":
    unittest.main()
