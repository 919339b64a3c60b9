#!/usr/bin/env python3
"""Checks that the compiler's files include only headers of their own layer
and of earlier ones. The layers are the comment-led groups of sources in
compiler/CMakeLists.txt's tlm_compiler library, lowest first; a header is in
the layer of the source of the same name. Prints every include that points
to a later layer and exits 1 when there is one (2 when the layer list cannot
be read)."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
COMPILER = os.path.join(ROOT, "compiler")

# Files that are not in the library's source list, by the layer of the
# sources they belong with.
EXTRA = {
    "func": "Syntax",  # the built-in function table, in tlm_export_funcs
    "instance_export": "Instances",  # exported tree routines, same library
    "tokens": "Syntax",  # the lexer's token codes
    "parser": "Types",  # the generated parser's interface
    "instance_enum": "Instances",
    "instance_types": "Instances",
    "instance_fields": "Instances",
    "relation_types": "Relations",
    "logrel_types": "Relations",
    "relation_stack": "Relations",
    "btprolog": "Relations",  # included by generated relation code
}

# Includes that reach a later layer on purpose: (including file, header).
ALLOWED = {
    # Child descriptions and lists record the kinds of the instances their children become.
    ("childdesc.h", "instance_enum.h"),
    ("childlist.h", "instance_enum.h"),
    ("childlist.cc", "instance_types.h"),
    # The guarded integer power tlm_ipow lives with the built-in functions,
    # which generated relation code calls by name.
    ("safe.cc", "func.h"),
}


def read_layers():
    """Maps each source's base name to its layer's index and name."""
    text = open(os.path.join(COMPILER, "CMakeLists.txt"), encoding="utf-8").read()
    start = text.find("add_library(tlm_compiler STATIC")
    if start < 0:
        return None, None
    end = text.find("\n)", start)
    if end < 0:
        return None, None
    body = text[start:end]
    names, layer_of = [], {}
    for line in body.splitlines()[1:]:
        line = line.strip()
        comment = re.match(r"#\s*([A-Z][A-Za-z ]*?)[:(]", line)
        if comment and not layer_of.get("__in_comment__"):
            names.append(comment.group(1).split()[0])
            layer_of["__in_comment__"] = True
            continue
        if line.startswith("#"):
            continue
        layer_of.pop("__in_comment__", None)
        source = re.match(r"([A-Za-z0-9_]+)\.cc$", line)
        if source and names:
            layer_of[source.group(1)] = len(names) - 1
    layer_of.pop("__in_comment__", None)
    index = {name: k for k, name in enumerate(names)}
    for base, name in EXTRA.items():
        if name not in index:
            return None, None
        layer_of[base] = index[name]
    return layer_of, names


def main():
    layer_of, names = read_layers()
    if not layer_of:
        print("check-layers: cannot read the layers of compiler/CMakeLists.txt")
        return 2
    bad = []
    for f in sorted(os.listdir(COMPILER)):
        base, ext = os.path.splitext(f)
        if ext not in (".cc", ".h", ".y"):
            continue
        own = layer_of.get(base, layer_of.get("parse_actions") if ext == ".y" else None)
        if own is None:
            bad.append(f"{f}: in no layer of compiler/CMakeLists.txt")
            continue
        for n, line in enumerate(open(os.path.join(COMPILER, f), encoding="utf-8"), 1):
            m = re.match(r'\s*#\s*include\s+"compiler/([A-Za-z0-9_]+)\.h"', line)
            if not m or (f, m.group(1) + ".h") in ALLOWED:
                continue
            theirs = layer_of.get(m.group(1))
            if theirs is None:
                bad.append(f"compiler/{f}:{n}: includes {m.group(1)}.h, in no layer")
            elif theirs > own:
                bad.append(
                    f"compiler/{f}:{n}: includes {m.group(1)}.h of the layer "
                    f"'{names[theirs]}', later than its own '{names[own]}'"
                )
    for b in bad:
        print(b)
    if bad:
        print(f"check-layers: {len(bad)} include(s) against the layer order")
        return 1
    print(f"check-layers: {len(layer_of)} files in {len(names)} layers, no include against the order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
