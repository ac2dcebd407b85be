#!/usr/bin/env bash
# The kit's web pages through the player in a window, over HTTPS with a CA of
# the kit's own, as a game opens them and a player closes them: a script
# starts the kit, then opens PAGES pages with qsaccount:showWeb, one after
# another (the first after DELAY milliseconds; 0: in the script's first
# lines); each page is closed by a click on its close button (an alert first
# by Return) once it has loaded, or after 20 seconds, before the next opens. For each page: the time from the
# script's call to the page's request at the server, and to the page's load
# event (its beacon); "failed" when the beacon never came. Each run is a new
# player, so its first page is a first page; RUNS runs. Without a display it
# runs itself on a virtual X server.
#
#   bench/webview_player.sh [--runs N] [--pages N] [--delay MS] [--busy N] [build folder]
#
# --busy N: N busy loops meanwhile (a loaded machine); the load average is
# printed.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 640x480x24' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
runs=5 pages=3 delay=2000 busy=0
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --pages) pages=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    *) break ;;
    esac
done
build=${1:-${VELMORA_BUILD_DIR:-build}}
player=$root/$build/host/velmora-player
[ -x "$player" ] || { echo "webview_player: build $player first" >&2; exit 1; }

work=$(mktemp -d)
loops=()
cleanup() {
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
    [ -n "${VELMORA_KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A CA and a certificate it signed for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -keyout "$work/ca.key" -out "$work/ca.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$work/key.pem" -out "$work/req.pem" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/req.pem" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/ext.cnf" -out "$work/cert.pem" 2>/dev/null

# The page server (HTTPS) and the script's marks (plain HTTP, as the game's
# own loads need no kit CA); every request is logged with the time.
cat > "$work/server.py" <<'EOF'
import http.server, ssl, sys, threading, time
log = open(sys.argv[1], "a", buffering=1)
page = b"""<html><head><title>Page</title><style>body{margin:0;font:16px sans-serif;background:#ff8000}</style></head>
<body onload="new Image().src='/done'+location.search"><h1>Notices</h1><p>Lorem ipsum dolor sit amet.</p></body></html>"""
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        log.write("%.4f %s\n" % (time.time(), self.path))
        body = page if self.path.startswith("/page") else b"ok"
        self.send_response(200)
        self.send_header("Content-Type", "text/html" if body is page else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[4], "w").write("%d %d\n" % (secure.server_address[1], plain.server_address[1]))
threading.Thread(target=plain.serve_forever, daemon=True).start()
secure.serve_forever()
EOF
python3 "$work/server.py" "$work/log" "$work/cert.pem" "$work/key.pem" "$work/ports" &
server=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done
read -r https http < "$work/ports"

mkdir -p "$work/project" "$work/documents" "$work/temp"
echo "main.lua" > "$work/project/luafiles.txt"
# The script opens the next page when the harness says so (a number in the
# file "go"), and ends at "0".
cat > "$work/project/main.lua" <<EOF
local qsa = require "qsaccount"
local n = 0
local function open()
    n = n + 1
    UrlLoader.new("http://127.0.0.1:$http/mark?" .. n)
    qsa:showWeb("Page " .. n, "https://127.0.0.1:$https/page?" .. n)
end
local function poll()
    local f = io.open("$work/go", "r")
    local want = f and tonumber(f:read("*l") or "") or 1
    if f then f:close() end
    if want == 0 then application:exit() elseif want > n then open() end
end
local timer = Timer.new(50, 0)
timer:addEventListener(Event.TIMER, poll)
if $delay > 0 then Timer.delayedCall($delay, function() timer:start() end) else poll() timer:start() end
EOF

for _ in $(seq "$busy"); do
    sh -c 'while :; do :; done' &
    loops+=($!)
done
[ "$busy" -gt 0 ] && sleep 5

# Whether the log's current run has the request.
seen() {
    sed -n "/^run $1\$/,\$p" "$work/log" | grep -q " $2\$"
}

# Waits for each page of run $2 to load (at most 20 s), then closes it as a
# player does (Return for an alert, then a click on the close button) and
# asks for the next.
drive() {
    local pid=$1 run=$2 window waited
    for n in $(seq "$pages"); do
        echo "$n" > "$work/go"
        waited=0
        until seen "$run" "/mark?$n"; do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.1
        done
        until seen "$run" "/done?$n" || [ "$waited" -ge 200 ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        sleep 0.5
        window=$(xdotool search --pid "$(pgrep -P "$pid" | head -1)" 2>/dev/null | head -1) || true
        [ -n "$window" ] || continue
        xdotool key --window "$window" Return 2>/dev/null || true
        sleep 0.3
        xdotool mousemove --window "$window" 298 22 sleep 0.1 mousedown 1 sleep 0.1 mouseup 1 2>/dev/null || true
        sleep 1
    done
    echo 0 > "$work/go"
}

for run in $(seq "$runs"); do
    echo "run $run" >> "$work/log"
    rm -f "$work/go"
    QSA_CA_FILE=$work/ca.pem QSA_MAKER_WEB_HOSTS=127.0.0.1:$https QSA_TIMEOUT=10 ALSOFT_DRIVERS=null \
        timeout $((pages * 25 + 30)) "$player" --documents "$work/documents" --temp "$work/temp" \
        "$work/project" >/dev/null 2>"$work/stderr.$run" &
    player_pid=$!
    drive "$player_pid" "$run"
    wait "$player_pid" || true
done
[ "$busy" -gt 0 ] && echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) ($busy busy loops, $(nproc) processors)"

python3 - "$work/log" "$pages" <<'EOF'
import sys, statistics
runs, current = [], None
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] == "run":
        current = {}
        runs.append(current)
        continue
    t, path = float(parts[0]), parts[1]
    kind, _, n = path.partition("?")
    current.setdefault(int(n), {}).setdefault(kind, t)
pages = int(sys.argv[2])
for i in range(1, pages + 1):
    request, load, failed = [], [], 0
    for run in runs:
        p = run.get(i, {})
        if "/mark" not in p:
            continue
        if "/page" in p:
            request.append(p["/page"] - p["/mark"])
        if "/done" in p:
            load.append(p["/done"] - p["/mark"])
        else:
            failed += 1
    def span(v):
        return "%.2f-%.2f s (median %.2f)" % (min(v), max(v), statistics.median(v)) if v else "-"
    print("page %d: request %s, loaded %s, failed %d of %d" % (i, span(request), span(load), failed, len(runs)))
EOF
