"""Talks to Tavero's web server as a browser or a hostile client would.

webclient.py status PORT HEX_REQUEST   prints the status code of the answer
                                       (0: closed with no answer)
webclient.py hostile PORT              sends the hostile requests; prints one
                                       line per request that was answered wrongly
webclient.py send PORT TEXT            writes TEXT to the TCP server and closes
"""
import socket
import sys
import time


def exchange(port, request, seconds=15.0):
    sock = socket.create_connection(("127.0.0.1", port), timeout=seconds)
    answer = b""
    try:
        sock.sendall(request)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                chunk = sock.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    finally:
        sock.close()
    return answer


def status(answer):
    if not answer.startswith(b"HTTP/1.1 "):
        return 0
    return int(answer[9:12])


def get(target, method=b"GET", extra=b""):
    return method + b" " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + b"\r\n"


HOSTILE = [
    (get(b"/../../etc/passwd"), 404),
    (get(b"/%2e%2e/%2e%2e/etc/passwd"), 404),
    (get(b"/..%2f..%2fetc%2fpasswd"), 404),
    (get(b"/display.png/../metrics"), 404),
    (get(b"http://127.0.0.1/display.png"), 404),
    (get(b"file:///etc/passwd"), 404),
    (get(b"/", b"TRACE"), 405),
    (get(b"/", b"CONNECT"), 405),
    (get(b"/" + b"a" * 20000), 431),
    (get(b"/", extra=b"Cookie: " + b"c" * 9000 + b"\r\n"), 431),
    (get(b"/", extra=b"".join(b"X-%d: y\r\n" % i for i in range(2000))), 431),
    (bytes(range(256)) * 8, 400),
    (b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + b"\x00" * 200 + b"\r\n\r\n", 400),
    (b"GET / HTTP/1.1\r\nHost: a\r\n X: folded\r\n\r\n", 400),
    (b"POST /input HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 413),
    (b"POST /input HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411),
    (b"GET / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400),
    (get(b"/", extra=b"Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://evil.example\r\n"), 403),
    (get(b"/secret", extra=b"Connection: Upgrade\r\nUpgrade: websocket\r\n"), 404),
    (get(b"/", b"POST", b"Connection: Upgrade\r\nUpgrade: websocket\r\n"), 405),
    # A head two parsers could read differently.
    (b"GET / HTTP/1.1\nHost: x\nUpgrade: websocket\nConnection: Upgrade\n"
     b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n\n", 400),
    (b"GET /display.json HTTP/1.1\r\nHost: 127.0.0.1\nX: y\r\n\r\n", 400),
    # A name made to lead here reads nothing; every request names its host.
    (b"GET /display.json HTTP/1.1\r\nHost: evil.example:8080\r\n\r\n", 421),
    (b"GET /metrics HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421),
    (b"GET /display.png HTTP/1.1\r\n\r\n", 400),
    # A connection serves one request: a pipelined upgrade gets no answer.
    (get(b"/display.json") + get(b"/", extra=b"Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                 b"Sec-WebSocket-Version: 13\r\n"
                                 b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"), 200),
]


def main(argv):
    if len(argv) == 4 and argv[1] == "status":
        print(status(exchange(int(argv[2]), bytes.fromhex(argv[3]))))
        return 0
    if len(argv) == 3 and argv[1] == "hostile":
        port = int(argv[2])
        for request, expected in HOSTILE:
            answer = exchange(port, request)
            got = status(answer)
            if got != expected:
                print("%r: %d, not %d" % (request[:60], got, expected))
            elif answer.count(b"HTTP/1.1 ") != 1:
                print("%r: %d answers" % (request[:60], answer.count(b"HTTP/1.1 ")))
        return 0
    if len(argv) == 4 and argv[1] == "send":
        sock = socket.create_connection(("127.0.0.1", int(argv[2])), timeout=5)
        sock.sendall(argv[3].encode("latin-1"))
        time.sleep(0.3)
        sock.close()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
