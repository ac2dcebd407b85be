#!/usr/bin/env python3
"""A stand-in for the account kit's server, enough for its login screen.

Run it and start the player with the settings it prints:

    python3 server.py            (needs the openssl command)

It listens on 127.0.0.1 over HTTPS with a throw-away certificate, which the
kit trusts through QSA_CA_FILE, and answers the kit's service information
(which ways to sign in the login screen offers). Every other command answers
an error, which the kit shows as it would a real server's.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading

# The key both sides encrypt requests and answers with (AES-128, ECB).
COMMON_KEY = "00112233445566778899AABBCCDDEEFF"

ANSWERS = {
    "getSvcInfo": {
        "errorCode": 0,
        "result": {
            "title": "Velmora example",
            "loginUIType": 1,
            "useFacebook": 1,
            "useGPlus": 1,
            "useTwitter": 1,
            "useQuarnCom": 1,
            "useNaver": 1,
            "useQSAA": 1,
            "useGuest": 1,
        },
    },
}


def cipher(data, decrypt=False):
    args = ["openssl", "enc", "-aes-128-ecb", "-K", COMMON_KEY] + (["-d"] if decrypt else [])
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        command = self.path.rsplit("/", 1)[-1]
        if command.endswith(".qv"):
            command = command[:-3]
        answer = ANSWERS.get(command, {"errorCode": 9, "errorText": "not served by the example server: " + command})
        body = cipher(json.dumps(answer).encode())
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("server: %s\n" % (format % args))


def start(folder, port=0):
    """Starts serving in a thread; returns the server and the player's settings."""
    key, ca = os.path.join(folder, "key.pem"), os.path.join(folder, "ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", ca], capture_output=True, check=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(ca, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    host = "127.0.0.1:%d" % server.server_address[1]
    return server, {"QSA_GLOBAL_HOST": host, "QSA_DOMESTIC_HOST": host, "QSA_CA_FILE": ca,
                    "QSA_COMMON_KEY": COMMON_KEY}


if __name__ == "__main__":
    folder = tempfile.mkdtemp(prefix="velmora-kit-server-")
    server, settings = start(folder, int(sys.argv[1]) if len(sys.argv) > 1 else 0)
    print("serving; play the example with:\n")
    print("  " + " ".join("%s=%s" % item for item in settings.items()) + " velmora-player " +
          os.path.dirname(os.path.abspath(__file__)))
    sys.stdout.flush()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()
