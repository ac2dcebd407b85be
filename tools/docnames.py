#!/usr/bin/env python3
"""Checks that the tree has what the docs name in backquotes.

Usage: docnames.py SOURCE_DIR

In README.md, docs/*.md, docs/lua-api/*.md and the examples' READMEs, every backquoted path into the tree (a name
with a "/" that is not absolute, not in the build folder build/ and holds no placeholder such as <name> or PREFIX)
must exist, braces expanded
("a.{h,cpp}"), beside the page or from the top of the tree; and every `Name::member` must be in the sources: written
so somewhere, or a member of a class, struct, enum or namespace Name declared in them.
"""
import glob
import os
import re
import sys

TICKS = re.compile(r"`([^`\n]+)`")
QUALIFIED = re.compile(r"\b([A-Za-z_]\w*)::([A-Za-z_]\w*)")
PAGES = ["README.md", "docs/*.md", "docs/lua-api/*.md", "examples/*/README.md"]
SOURCE_FOLDERS = ["libvelmora", "libgvfs", "platform", "libvlm", "2dsg", "luabinding", "spine-velmora", "extensions",
                  "physics", "plugins", "QVMobilePlatform", "QSASDK", "host", "tools", "tests", "bench", "fuzz"]


def expand(name):
    m = re.search(r"\{([^{}]*)\}", name)
    if not m:
        return [name]
    return [n for part in m.group(1).split(",") for n in expand(name[:m.start()] + part + name[m.end():])]


def is_tree_path(token):
    if "/" not in token or token.startswith(("/", "build/")) or " " in token or "://" in token:
        return False
    if re.search(r"[<>|\"'*]|\b(PREFIX|OUT|NAME|PROJECT|FILE|FOLDER)\b", token):
        return False
    return re.match(r"^[A-Za-z0-9_.\-/{},]+$", token) is not None


def sources(root):
    texts = []
    for folder in SOURCE_FOLDERS:
        for path in glob.glob(os.path.join(root, folder, "**", "*"), recursive=True):
            if path.endswith((".h", ".cpp", ".c", ".hpp")):
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts.append(f.read())
    return texts


def main():
    root = sys.argv[1]
    pages = [p for pattern in PAGES for p in sorted(glob.glob(os.path.join(root, pattern)))]
    texts = None
    problems = []
    for page in pages:
        rel = os.path.relpath(page, root)
        in_code = False
        for number, line in enumerate(open(page, encoding="utf-8"), 1):
            if line.lstrip().startswith("```"):
                in_code = not in_code
                continue
            if in_code:
                continue
            for token in TICKS.findall(line):
                token = token.strip()
                if is_tree_path(token):
                    for name in expand(token):
                        if not any(os.path.exists(os.path.join(base, name.rstrip("/")))
                                   for base in (os.path.dirname(page), root)):
                            problems.append("%s:%d: `%s` is not in the tree" % (rel, number, name))
                for name, member in QUALIFIED.findall(token):
                    if texts is None:
                        texts = sources(root)
                    written = name + "::" + member
                    declared = re.compile(r"\b(class|struct|namespace|enum|enum class)\s+%s\b" % re.escape(name))
                    word = re.compile(r"\b%s\b" % re.escape(member))
                    if not any(written in t or (declared.search(t) and word.search(t)) for t in texts):
                        problems.append("%s:%d: `%s` is not in the sources" % (rel, number, written))
    for p in problems:
        print(p)
    print("%d pages checked, %d names missing" % (len(pages), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
