#!/usr/bin/env python3
"""Checks that programs need no shared library beyond what the run packages bring.

    runpackages.py INSTALL_DEPS PROGRAM...

The run packages are the first list of INSTALL_DEPS (tools/install-deps.sh),
without the tests' packages; what they bring is their closure over Depends and
Pre-Depends in this machine's package database. Every library the dynamic
linker finds for the programs must come from a package in that closure.
"""
import os
import re
import subprocess
import sys


def run_packages(script):
    text = open(script).read()
    body = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M).group(1)
    names = []
    for line in body.splitlines():
        names += line.split("#", 1)[0].split()
    return names


def installed():
    """name -> list of dependency groups (alternatives), and virtual name -> providers."""
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Provides}\t${Depends}, ${Pre-Depends}\n"],
                         capture_output=True, text=True, check=True).stdout
    depends, providers = {}, {}
    strip = lambda item: re.split(r"[\s:(]", item.strip(), 1)[0]
    for line in out.splitlines():
        name, provides, deps = line.split("\t")
        depends[name] = [[strip(a) for a in group.split("|")] for group in deps.split(",") if group.strip()]
        for virtual in provides.split(","):
            if virtual.strip():
                providers.setdefault(strip(virtual), []).append(name)
    return depends, providers


def closure(roots, depends, providers):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in ([name] if name in depends else providers.get(name, [])):
            if real in seen:
                continue
            seen.add(real)
            for group in depends[real]:
                todo += group
    return seen


def files_of(packages):
    """Every path the packages installed, from dpkg's lists."""
    info, paths = "/var/lib/dpkg/info", set()
    for name in os.listdir(info):
        if name.endswith(".list") and name[:-5].split(":")[0] in packages:
            with open(os.path.join(info, name)) as listing:
                paths.update(line.rstrip("\n") for line in listing)
    return paths


def variants(path):
    """The path as dpkg may list it, either side of the merged /usr."""
    out = {path, os.path.realpath(path)}
    for p in list(out):
        out.add(p[4:] if p.startswith("/usr/lib/") else "/usr" + p if p.startswith("/lib/") else p)
    return out


def main():
    script, programs = sys.argv[1], sys.argv[2:]
    depends, providers = installed()
    wanted = run_packages(script)
    missing = [p for p in wanted if p not in depends and p not in providers]
    if missing:
        sys.exit("run packages not installed here: " + " ".join(missing))
    brought = files_of(closure(wanted, depends, providers))
    failures = []
    for program in programs:
        out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            if "not found" in line:
                failures.append("%s: %s" % (program, line.strip()))
                continue
            match = re.search(r"=> (/\S+)", line)
            if not match:
                continue
            if not variants(match.group(1)) & brought:
                failures.append("%s: %s is not in what the run packages bring" % (program, match.group(1)))
    if failures:
        sys.exit("\n".join(failures))


main()
