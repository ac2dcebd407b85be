#!/usr/bin/env python3
"""Serves this example's files/ folder over HTTP on 127.0.0.1.

    python3 server.py [PORT]       (default 8000)

and, in another terminal, velmora-player with EXAMPLE_SERVER set to the
address it prints (the example's default is http://127.0.0.1:8000/).
"""
import functools
import http.server
import os
import sys
import threading

FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "files")


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        sys.stderr.write("server: %s\n" % (format % args))


def start(folder, port=0):
    """Starts serving in a thread; returns the server and the player's settings."""
    del folder  # nothing to keep: the files are served as they are
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=FILES))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, {"EXAMPLE_SERVER": "http://127.0.0.1:%d/" % server.server_address[1]}


if __name__ == "__main__":
    server, settings = start(None, int(sys.argv[1]) if len(sys.argv) > 1 else 8000)
    print("serving %s; play the example with:\n" % FILES)
    print("  EXAMPLE_SERVER=%s velmora-player %s" % (settings["EXAMPLE_SERVER"], os.path.dirname(FILES)))
    sys.stdout.flush()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()
