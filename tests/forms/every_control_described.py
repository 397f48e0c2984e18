#!/usr/bin/env python3
"""Every control member of every form is described exactly once, by a line
of its own kind. A member that no line describes compiles and stays null
until something uses it, and no compiler can list a class's members, so this
reads them: for each description X_form.h in the given folder, the form class
in X.h (its members of type forms::TButton*, forms::TLabel*, ...) against the
lines of the description (button<&Tx::_member>{...}).

Usage: every_control_described.py SRC_WINDOWS_DIR"""
import pathlib
import re
import sys

MEMBER = re.compile(r"^\s*forms::T(\w+)\*\s+(\w+)\s*=\s*nullptr;", re.M)
LINE = re.compile(r"\b(\w+)<&(T\w+)::(\w+)>\s*\{")
DESCRIPTION = re.compile(r"form_description<(T\w+)>")


def class_body(header, form_class):
    """The text of `class form_class ... { ... };` in the header."""
    start = re.search(r"\bclass\s+%s\b[^;{]*\{" % form_class, header)
    if not start:
        return None
    end = header.find("\n};", start.end())
    return header[start.end():end]


def problems(folder):
    found = []
    descriptions = sorted(folder.glob("*_form.h"))
    if not descriptions:
        return ["no form descriptions in %s" % folder]
    for description_file in descriptions:
        description = description_file.read_text()
        form_classes = set(DESCRIPTION.findall(description))
        if len(form_classes) != 1:
            found.append("%s: not one form class: %s" % (description_file.name, sorted(form_classes)))
            continue
        form_class = form_classes.pop()
        header_file = folder / description_file.name.replace("_form.h", ".h")
        body = class_body(header_file.read_text(), form_class)
        if body is None:
            found.append("%s: no class %s" % (header_file.name, form_class))
            continue
        members = {name: kind.lower() for kind, name in MEMBER.findall(body) if kind not in ("Form", "Object")}
        lines = [(kind, owner, name) for kind, owner, name in LINE.findall(description)]
        described = {}
        for kind, owner, name in lines:
            if owner != form_class:
                found.append("%s: %s describes a member of %s" % (description_file.name, name, owner))
            described[name] = described.get(name, 0) + 1
            if name in members and members[name] != kind:
                found.append("%s: %s is a T%s described as %s" % (description_file.name, name, members[name], kind))
        for name in members:
            if name not in described:
                found.append("%s: %s::%s is never described" % (description_file.name, form_class, name))
        for name, times in described.items():
            if times > 1:
                found.append("%s: %s is described %d times" % (description_file.name, name, times))
            if name not in members:
                found.append("%s: %s is no control member of %s" % (description_file.name, name, form_class))
        print("%s: %s, %d control members, %d lines" % (description_file.name, form_class, len(members), len(lines)))
    return found


if __name__ == "__main__":
    trouble = problems(pathlib.Path(sys.argv[1]))
    for line in trouble:
        print(line)
    sys.exit(1 if trouble else 0)
