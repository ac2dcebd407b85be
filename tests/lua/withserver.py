#!/usr/bin/env python3
"""Runs a command while an example's own server (EXAMPLE/server.py) serves.

    withserver.py EXAMPLE COMMAND...

The server's start(folder) gives the settings the command gets in its
environment; the kit's session folder is a fresh one, so every run starts
signed out. Exits with the command's status.
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

example, command = sys.argv[1], sys.argv[2:]
sys.dont_write_bytecode = True  # nothing written into the source tree
location = importlib.util.spec_from_file_location("example_server", os.path.join(example, "server.py"))
module = importlib.util.module_from_spec(location)
location.loader.exec_module(module)
with tempfile.TemporaryDirectory(prefix="velmora-example-server-") as folder:
    server, settings = module.start(folder)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), **settings)
    status = subprocess.call(command, env=env)
    server.shutdown()
sys.exit(status)
