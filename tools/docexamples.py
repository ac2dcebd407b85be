#!/usr/bin/env python3
"""Plays every ```lua block of the docs as a small project and checks what it prints.

Usage: docexamples.py PLAYER SOURCE_DIR WORK_DIR [PAGE...]

Each block becomes main.lua of a project that the player plays headless and unpaced
(--frames 60 unless told otherwise). The block must end the run without an error, unless
the page shows the error. Where the page follows the block with a ```text block, the run's
standard output, then the first line of the error if there was one, must equal it.

An HTML comment on the line before a block tells more:
  <!-- example: skip REASON -->       not played (it needs a server, a device, ...)
  <!-- example: frames N -->           play N frames
  <!-- example: prelude LUA -->        run LUA before the block (names the block assumes)
  <!-- example: server -->             a web server of this script's stands for 127.0.0.1:8080 (SERVER below);
                                       the frames are paced, and the run ends once the page's output is out
Several may share one comment, separated by ";".

Every project holds the same few files the examples name: ball.png, hero.png (8x8 pixels),
DejaVuSans.ttf, pixelfont.png/.fnt, hit.wav, and a skeleton with its atlas, hero.json and hero.atlas.
"""
import glob
import os
import re
import http.server
import shutil
import signal
import subprocess
import sys
import threading
import wave

PAGES = ["docs/getting-started.md", "docs/lua-api/*.md", "examples/*/README.md"]
FENCE = re.compile(r"^(\s*)```(\w*)\s*$")
MARK = re.compile(r"<!--\s*example:(.*?)-->")


def blocks(path):
    """Yields (line, code, expected or None, marks) for each lua block of a page."""
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m or m.group(2) != "lua":
            i += 1
            continue
        indent, start = m.group(1), i
        marks = {}
        if start > 0:
            mm = MARK.search(lines[start - 1])
            if mm:
                for part in mm.group(1).split(";"):
                    key, _, value = part.strip().partition(" ")
                    marks[key] = value.strip()
        i += 1
        code = []
        while i < len(lines) and not FENCE.match(lines[i]):
            code.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        i += 1
        expected = None
        j = i
        while j < len(lines) and lines[j].strip() == "":
            j += 1
        t = FENCE.match(lines[j]) if j < len(lines) else None
        if t and t.group(2) == "text":
            j += 1
            out = []
            while j < len(lines) and not FENCE.match(lines[j]):
                out.append(lines[j][len(t.group(1)):])
                j += 1
            expected = out
            i = j + 1
        yield start + 1, "\n".join(code) + "\n", expected, marks


# What the examples' server answers, by method and path: status, content type, body.
SERVER = {
    ("GET", "/scores"): (200, "application/json", b'[{"name":"ann","points":120}]'),
    ("POST", "/scores"): (200, "application/json", b'{"rank":3}'),
}


class ExampleServer(http.server.ThreadingHTTPServer):
    """The examples' web server on a free port of 127.0.0.1, answering SERVER."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.rfile.read(length)
            status, kind, body = SERVER.get((self.command, self.path), (404, "text/plain", b"not here"))
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = answer

        def log_message(self, *args):
            pass

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ExampleServer.Handler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.shutdown()
        self.server_close()


def make_files(source, project):
    shutil.copy(os.path.join(source, "tests/fixtures/host/sprite-8x8.png"), os.path.join(project, "ball.png"))
    shutil.copy(os.path.join(source, "tests/fixtures/host/sprite-8x8.png"), os.path.join(project, "hero.png"))
    for name in ("DejaVuSans.ttf", "pixelfont.png", "pixelfont.fnt"):
        shutil.copy(os.path.join(source, "examples/text", name), os.path.join(project, name))
    for name in ("hero.json", "hero.atlas"):
        shutil.copy(os.path.join(source, "tests/fixtures/spine", name), os.path.join(project, name))
    with wave.open(os.path.join(project, "hit.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"\0\0" * 2205)


def play(player, source, work, code, marks, lines=None):
    """Plays code as a project's main.lua; with a server, stops once it has printed `lines` lines."""
    if os.path.exists(work):
        shutil.rmtree(work)
    project, home = os.path.join(work, "project"), os.path.join(work, "home")
    os.makedirs(project)
    os.makedirs(home)
    make_files(source, project)
    server = ExampleServer() if "server" in marks else None
    if server:
        code = code.replace("127.0.0.1:8080", "127.0.0.1:%d" % server.server_address[1])
    prelude = marks.get("prelude", "")
    with open(os.path.join(project, "main.lua"), "w", encoding="utf-8") as f:
        # The prelude shares the block's first line so that error lines match the page.
        f.write(prelude + " " + code if prelude else code)
    with open(os.path.join(project, "luafiles.txt"), "w") as f:
        f.write("main.lua\n")
    frames = marks.get("frames", "600" if server else "60")
    env = dict(os.environ, ALSOFT_DRIVERS="null", EGL_PLATFORM="surfaceless", HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    command = [player, "--headless"] + ([] if server else ["--unpaced"]) + ["--frames", frames, project]
    try:
        if server:
            run = play_until(command, home, env, lines)
        else:
            run = subprocess.run(command, cwd=home, env=env, capture_output=True, text=True, timeout=60)
    finally:
        if server:
            server.stop()
    out = run.stdout.rstrip("\n").split("\n") if run.stdout.strip() else []
    error = None
    if run.returncode != 0:
        for line in run.stderr.split("\n"):
            if line.startswith("main.lua:"):
                error = line
                break
        else:
            error = run.stderr.strip().split("\n")[-1] if run.stderr.strip() else "status %d" % run.returncode
    return out, error, run


def play_until(command, home, env, lines):
    """Runs the player until it has printed `lines` lines (or its frames end), then ends it as SIGTERM does."""
    process = subprocess.Popen(command, cwd=home, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    err = []
    reader = threading.Thread(target=lambda: err.append(process.stderr.read()), daemon=True)
    reader.start()
    out = []
    timer = threading.Timer(60, process.kill)
    timer.start()
    try:
        for line in process.stdout:
            out.append(line)
            if lines is not None and len(out) >= lines:
                process.send_signal(signal.SIGTERM)
                out.append(process.stdout.read())
                break
        process.wait()
    finally:
        timer.cancel()
    reader.join()
    return subprocess.CompletedProcess(command, process.returncode, "".join(out), "".join(err))


def main():
    player, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    pages = sys.argv[4:] or [p for pattern in PAGES for p in sorted(glob.glob(os.path.join(source, pattern)))]
    failures, played, skipped = [], 0, 0
    for page in pages:
        rel = os.path.relpath(page, source)
        for line, code, expected, marks in blocks(page):
            where = "%s:%d" % (rel, line)
            if "skip" in marks:
                skipped += 1
                continue
            project = os.path.join(work, re.sub(r"[^A-Za-z0-9]+", "_", where))
            out, error, run = play(player, source, project, code, marks, len(expected) if expected else None)
            played += 1
            shown = out + ([error] if error else [])
            if expected is None:
                if error:
                    failures.append("%s: the block ends in an error the page does not show:\n  %s" % (where, error))
            elif shown != expected:
                failures.append("%s: the page shows\n  %s\nthe engine prints\n  %s\n(standard error:\n%s)" % (
                    where, "\n  ".join(expected), "\n  ".join(shown), run.stderr))
    print("%d examples played, %d skipped" % (played, skipped))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
