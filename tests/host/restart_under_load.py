#!/usr/bin/env python3
"""Restarts under load, as systemd's socket unit runs them.

This process holds the listening socket, as systemd does, and hands it to
each server as descriptor 3 (LISTEN_FDS=1, LISTEN_PID). Callers loop on
/health and on a REST call, some on kept-alive connections and some on a new
connection per call, while the server is stopped with SIGTERM and started
again five times, then sent SIGHUP. Every call must be answered as before the
restarts: none refused, reset, cut or lost.

Usage: restart_under_load.py SERVER_EXE MOLVANTA_SQL_EXE
"""
import base64
import http.client
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

RESTARTS = 5
AUTH = {"Authorization": "Basic " + base64.b64encode(b"MOLVANTA:molvanta").decode()}
CALLS = [("/health", {}, 200), ("/api/rest/TRecursos/Pecuarista/1/x", AUTH, 200)]


class Callers:
    def __init__(self, port):
        self.port = port
        self.running = True
        self.answered = 0
        self.failures = []
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.loop, args=(path, headers, status, keep))
                        for path, headers, status in CALLS for keep in (True, False)]

    def start(self):
        for thread in self.threads:
            thread.start()

    def stop(self):
        self.running = False
        for thread in self.threads:
            thread.join()

    def loop(self, path, headers, status, keep):
        connection = None
        while self.running:
            try:
                if connection is None:
                    connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
                connection.request("GET", path, headers=headers)
                answer = connection.getresponse()
                body = answer.read()
                if answer.status != status:
                    self.fail(f"{path}: {answer.status} {body[:200]!r}")
                else:
                    with self.lock:
                        self.answered += 1
                if not keep or answer.will_close:
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException) as error:
                self.fail(f"{path} ({'kept alive' if keep else 'new connection'}): {type(error).__name__}: {error}")
                connection = None

    def fail(self, what):
        with self.lock:
            self.failures.append(what)


def start_server(exe, listening, config, log):
    # sh takes LISTEN_PID from its own process id, which exec keeps.
    os.dup2(listening.fileno(), 3, inheritable=True)
    env = dict(os.environ, LISTEN_FDS="1")
    return subprocess.Popen(["sh", "-c", 'LISTEN_PID=$$ exec "$@"', "sh", exe, "--headless", "--port", "1",
                             "--config", config], pass_fds=(3,), env=env, stdout=log, stderr=subprocess.STDOUT)


def wait_for(predicate, what, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise SystemExit(f"FAIL: {what}")


def main():
    exe, sql = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    config = os.path.join(work, "config.ini")
    with open(config, "w") as f:
        f.write(f"[Server]\nDatabase=DEMO\n[Database]\nEngine=embedded\nDataFolder={work}\n")
    subprocess.run([sql, "--data", work, "--create", "--sample", "DEMO"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)

    listening = socket.socket()
    listening.bind(("127.0.0.1", 0))
    listening.listen(1024)
    port = listening.getsockname()[1]
    log_path = os.path.join(work, "server.log")
    log = open(log_path, "ab")
    read_log = lambda: open(log_path, errors="replace").read()

    server = start_server(exe, listening, config, log)
    wait_for(lambda: f"Listening on port {port}" in read_log(), "the first server did not start")
    callers = Callers(port)
    callers.start()
    try:
        for restart in range(RESTARTS):
            time.sleep(0.5)
            before = callers.answered
            server.send_signal(signal.SIGTERM)
            if server.wait(timeout=60) != 0:
                raise SystemExit(f"FAIL: the server exited with {server.returncode}:\n{read_log()}")
            server = start_server(exe, listening, config, log)
            wait_for(lambda: callers.answered > before + 20, f"no calls answered after restart {restart + 1}")
        server.send_signal(signal.SIGHUP)
        wait_for(lambda: "Reloaded " in read_log(), "no reload after SIGHUP")
        after = callers.answered
        wait_for(lambda: callers.answered > after + 20, "no calls answered after SIGHUP")
        if server.poll() is not None:
            raise SystemExit(f"FAIL: SIGHUP ended the server:\n{read_log()}")
    finally:
        callers.stop()
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=60)
    if callers.failures:
        print("\n".join(callers.failures[:20]))
        raise SystemExit(f"FAIL: {len(callers.failures)} of {callers.answered + len(callers.failures)} calls "
                         f"were not answered as before the restarts")
    print(f"{callers.answered} calls answered through {RESTARTS} restarts and a reload, none refused or lost")


if __name__ == "__main__":
    main()
