#!/usr/bin/env python3
"""A stand-in X display that cuts every connection at a chosen point, for the end-to-end tests.

  display_cutter.py :N BYTES   serves a free display :M (printed on the first line of standard
                               output) that passes every connection through to :N until its
                               clients have sent BYTES bytes in all; then it closes every
                               connection and takes the display away, as a killed server would.
                               It keeps :M's number taken until it is ended (SIGTERM).
"""
import os
import selectors
import signal
import socket
import sys

SOCKET_DIR = "/tmp/.X11-unix"


def claim_display():
    """A display number with no lock file and no socket, claimed by making its lock file."""
    for number in range(400 + os.getpid() % 300, 1400):
        lock = "/tmp/.X%d-lock" % number
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        path = "%s/X%d" % (SOCKET_DIR, number)
        if os.path.exists(path):
            os.unlink(lock)
            continue
        return number, lock, path
    raise SystemExit("no free display number")


def main():
    if len(sys.argv) != 3 or not sys.argv[1].startswith(":"):
        raise SystemExit(__doc__)
    real = "%s/X%s" % (SOCKET_DIR, sys.argv[1][1:].split(".")[0])
    budget = int(sys.argv[2])
    number, lock, path = claim_display()
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)

    def end(*_):
        for name in (path, lock):
            try:
                os.unlink(name)
            except FileNotFoundError:
                pass
        os._exit(0)

    signal.signal(signal.SIGTERM, end)
    print(":%d" % number, flush=True)

    chooser = selectors.DefaultSelector()
    chooser.register(listener, selectors.EVENT_READ, None)
    peers = {}
    sent = 0
    while sent < budget:
        for key, _ in chooser.select():
            if key.data is None:
                client, _ = listener.accept()
                server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                server.connect(real)
                peers[client] = (server, True)
                peers[server] = (client, False)
                chooser.register(client, selectors.EVENT_READ, 1)
                chooser.register(server, selectors.EVENT_READ, 1)
                continue
            source = key.fileobj
            if source not in peers:
                continue
            target, fromClient = peers[source]
            data = source.recv(65536)
            if fromClient and data:
                data = data[: budget - sent]
                sent += len(data)
            if not data:
                for end_socket in (source, target):
                    chooser.unregister(end_socket)
                    peers.pop(end_socket, None)
                    end_socket.close()
                continue
            target.sendall(data)
            if sent >= budget:
                break
    # The cut: every connection closed at once, and the display gone.
    for end_socket in list(peers):
        end_socket.close()
    listener.close()
    os.unlink(path)
    signal.pause()


if __name__ == "__main__":
    main()
