"""A small X server of the tests' own that says what a real one never does.

It listens on an abstract Unix socket, which the X library tries first for a
display ":N" and which leaves no file behind, at a display number that no
other server holds (`display`), takes one client, and answers its connection
setup with the values of a `Behaviour`: the largest request, BIG-REQUESTS or
not, the root's depth, visuals and image formats, the image byte order, or
no answer at all. After the setup it answers every core request that has a
reply (with an empty or plain one), sends a window that is mapped its
MapNotify and Expose, may resize it, and, once the client has shown a frame
at the last size, asks it to close (WM_DELETE_WINDOW). It checks each
PutImage against what it announced (the request's length against the
largest, the image's bytes against its own ZPixmap format) and notes what is
wrong, as a strict server would refuse it.

Used by hostile_x_server_test.py; run alone it serves one client:
  hostile_x_server.py [max request words]
"""

import dataclasses
import os
import random
import select
import socket
import struct
import sys
import threading
import time

TRUE_COLOR = 4
ROOT = 0x100
COLORMAP = 0x101
VISUAL = 0x21
BIG_REQUESTS_OPCODE = 133

# Core requests that have a reply, by opcode (the protocol's request list).
REPLY_OPCODES = {3, 14, 15, 16, 17, 20, 21, 23, 26, 31, 38, 39, 40, 43, 44, 47, 48, 49, 50, 52,
                 73, 83, 84, 85, 86, 87, 91, 92, 97, 98, 99, 101, 103, 106, 108, 110, 116, 117,
                 118, 119}
CREATE_WINDOW, MAP_WINDOW, CHANGE_PROPERTY, COPY_AREA, PUT_IMAGE = 1, 8, 18, 62, 72
INTERN_ATOM, QUERY_EXTENSION, QUERY_KEYMAP = 16, 98, 44


@dataclasses.dataclass
class Behaviour:
    answer_setup: bool = True          # False: read the setup request and say nothing
    refuse: str = ""                   # a setup Failed with this reason
    max_request: int = 65535           # the setup's maximum-request-length, in words
    big_requests: int = 0              # BigReqEnable's largest request; 0: no extension
    image_byte_order: int = 0          # 0 LSBFirst, 1 MSBFirst
    root_depth: int = 24
    # (depth, [(visual id, class, red mask, green mask, blue mask)]) for the root
    depths: tuple = ((24, ((VISUAL, TRUE_COLOR, 0xFF0000, 0xFF00, 0xFF),)),)
    formats: tuple = ((1, 1, 32), (24, 32, 32))  # (depth, bits per pixel, scanline pad)
    screens: int = 1
    silent_after_setup: bool = False   # answer the setup, then no request
    gone_after_setup: bool = False     # answer the setup, then close the connection
    resize_to: tuple = ()              # (width, height) after the map
    close: bool = True                 # ask the window to close once a frame is shown


class HostileXServer:
    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Far above the numbers that servers choosing their own (Xvfb
        # -displayfd) start from, and skipping any with a lock file.
        start = 6000 + random.randrange(3000)
        for number in range(start, start + 1000):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            try:
                self.listener.bind(f"\0/tmp/.X11-unix/X{number}")
            except OSError:
                continue
            self.display = f":{number}"
            break
        else:
            raise OSError("no free display number")
        self.listener.listen(1)
        self.stopping = False
        self.violations = []
        self.put_images = []           # (target, width, height, words, big)
        self.copies = 0
        self.window = 0                # the client's first top-level window
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stopping = True
        self.thread.join(10)
        self.listener.close()

    # ---- The connection.

    def _serve(self):
        self.listener.settimeout(0.2)
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                try:
                    self._talk(connection)
                except (ConnectionError, OSError):
                    pass
            return

    def _read(self, connection, count):
        data = b""
        while len(data) < count:
            if self.stopping:
                raise ConnectionError("stopping")
            ready, _, _ = select.select([connection], [], [], 0.2)
            if not ready:
                continue
            chunk = connection.recv(count - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def _linger(self, connection):
        # Holds the connection open and reads nothing more, until stopped or closed.
        while not self.stopping:
            ready, _, _ = select.select([connection], [], [], 0.2)
            if ready and not connection.recv(65536):
                return

    def _talk(self, connection):
        b = self.behaviour
        head = self._read(connection, 12)
        if head[0:1] != b"l":
            self.violations.append("the client's byte order is not little-endian")
            return
        name_length, data_length = struct.unpack_from("<HH", head, 6)
        self._read(connection, _padded(name_length) + _padded(data_length))
        if not b.answer_setup:
            self._linger(connection)
            return
        if b.refuse:
            reason = b.refuse.encode()
            connection.sendall(struct.pack("<BBHHH", 0, len(reason), 11, 0, _padded(len(reason)) // 4)
                               + reason + b"\0" * (_padded(len(reason)) - len(reason)))
            self._linger(connection)
            return
        connection.sendall(self._setup_reply())
        if b.silent_after_setup:
            self._linger(connection)
            return
        if b.gone_after_setup:
            return
        self._requests(connection)

    def _setup_reply(self):
        b = self.behaviour
        vendor = b"Hostile"
        formats = b"".join(struct.pack("<BBB5x", *f) for f in b.formats)
        depths = b""
        for depth, visuals in b.depths:
            depths += struct.pack("<BxH4x", depth, len(visuals))
            for visual, kind, red, green, blue in visuals:
                depths += struct.pack("<IBBHIII4x", visual, kind, 8, 256, red, green, blue)
        screen = struct.pack("<IIIIIHHHHHHIBBBB", ROOT, COLORMAP, 0xFFFFFF, 0, 0, 1920, 1080, 508,
                             286, 1, 1, VISUAL, 0, 0, b.root_depth, len(b.depths)) + depths
        body = struct.pack("<IIIIHHBBBBBBBB4x", 1, 0x00200000, 0x001FFFFF, 0, len(vendor),
                           b.max_request, b.screens, len(b.formats), b.image_byte_order, 0, 32,
                           32, 8, 255)
        body += vendor + b"\0" * (_padded(len(vendor)) - len(vendor)) + formats
        body += screen * b.screens
        return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body

    # ---- Requests.

    def _requests(self, connection):
        b = self.behaviour
        big_enabled = False
        sequence = 0
        atoms = {}
        window = 0
        shown_size = None
        close_at = None
        connection.setblocking(False)
        buffer = bytearray()
        while not self.stopping:
            if close_at is not None and time.monotonic() >= close_at:
                close_at = None
                self._send(connection, struct.pack(
                    "<BBHII5I", 33, 32, sequence & 0xFFFF, window, atoms.get("WM_PROTOCOLS", 0),
                    atoms.get("WM_DELETE_WINDOW", 0), 0, 0, 0, 0))
            ready, _, _ = select.select([connection], [], [], 0.05)
            if ready:
                chunk = connection.recv(1 << 20)
                if not chunk:
                    return
                buffer += chunk
            while len(buffer) >= 4:
                opcode, data = buffer[0], buffer[1]
                words = struct.unpack_from("<H", buffer, 2)[0]
                big = False
                if words == 0 and big_enabled:
                    if len(buffer) < 8:
                        break
                    words = struct.unpack_from("<I", buffer, 4)[0]
                    big = True
                if words == 0:
                    self.violations.append(f"request {opcode} of length 0")
                    return
                if len(buffer) < words * 4:
                    break
                request = bytes(buffer[:words * 4])
                del buffer[:words * 4]
                sequence += 1
                largest = b.big_requests if big_enabled and b.big_requests > b.max_request \
                    else b.max_request
                if words > largest:
                    self.violations.append(
                        f"request {opcode} of {words} words, above the largest, {largest}")
                body = request[8:] if big else request[4:]
                reply = self._answer(opcode, data, body, sequence, atoms)
                if reply is not None:
                    self._send(connection, reply)
                if opcode == BIG_REQUESTS_OPCODE:
                    big_enabled = True
                if opcode == CREATE_WINDOW and window == 0:
                    window = self.window = struct.unpack_from("<I", body, 0)[0]
                if opcode == MAP_WINDOW and struct.unpack_from("<I", body, 0)[0] == window:
                    self._send(connection, struct.pack("<BxHIIB3x16x", 19, sequence & 0xFFFF,
                                                       window, window, 0))
                    shown_size = (512, 512)
                    if b.resize_to:
                        shown_size = b.resize_to
                        self._send(connection, struct.pack(
                            "<BxHIIIhhHHHB5x", 22, sequence & 0xFFFF, window, window, 0, 0, 0,
                            shown_size[0], shown_size[1], 0, 0))
                    self._send(connection, struct.pack("<BxHIHHHHH14x", 12, sequence & 0xFFFF,
                                                       window, 0, 0, shown_size[0],
                                                       shown_size[1], 0))
                if opcode == PUT_IMAGE:
                    self._check_put_image(data, body, words, big, window)
                    target, width, height = self.put_images[-1][:3]
                    if target == window and (width, height) == shown_size and b.close \
                            and close_at is None:
                        close_at = time.monotonic() + 0.3
                if opcode == COPY_AREA:
                    self.copies += 1
                    width, height = struct.unpack_from("<HH", body, 20)
                    if (width, height) == shown_size and b.close and close_at is None:
                        close_at = time.monotonic() + 0.3

    def _send(self, connection, data):
        connection.setblocking(True)
        connection.sendall(data)
        connection.setblocking(False)

    def _answer(self, opcode, data, body, sequence, atoms):
        b = self.behaviour
        if opcode == BIG_REQUESTS_OPCODE:
            return struct.pack("<BxHII20x", 1, sequence & 0xFFFF, 0, b.big_requests)
        if opcode not in REPLY_OPCODES:
            return None
        if opcode == INTERN_ATOM:
            length = struct.unpack_from("<H", body, 0)[0]
            name = body[4:4 + length].decode("latin-1")
            atom = atoms.setdefault(name, 1000 + len(atoms))
            return struct.pack("<BxHII20x", 1, sequence & 0xFFFF, 0, atom)
        if opcode == QUERY_EXTENSION:
            length = struct.unpack_from("<H", body, 0)[0]
            name = body[4:4 + length]
            present = name == b"BIG-REQUESTS" and b.big_requests > 0
            return struct.pack("<BxHIBBBB20x", 1, sequence & 0xFFFF, 0, int(present),
                               BIG_REQUESTS_OPCODE if present else 0, 0, 0)
        if opcode == QUERY_KEYMAP:
            return struct.pack("<BxHI24x8x", 1, sequence & 0xFFFF, 2)
        return struct.pack("<BxHI24x", 1, sequence & 0xFFFF, 0)

    def _check_put_image(self, image_format, body, words, big, window):
        b = self.behaviour
        target, _, width, height, _, _, left_pad, depth = struct.unpack_from("<IIHHhhBB", body, 0)
        self.put_images.append((target, width, height, words, big))
        data = len(body) - 20
        if image_format != 2:
            self.violations.append(f"PutImage in format {image_format}, not ZPixmap")
            return
        found = [f for f in b.formats if f[0] == depth]
        if not found:
            self.violations.append(f"PutImage of depth {depth}, which has no format")
            return
        _, bits, pad = found[0]
        row = (width * bits + pad - 1) // pad * pad // 8
        if _padded(row * height) != data or left_pad != 0:
            self.violations.append(
                f"PutImage of {width} x {height} with {data} bytes, where the format takes "
                f"{_padded(row * height)}")


def _padded(count):
    return (count + 3) // 4 * 4


if __name__ == "__main__":
    server = HostileXServer(Behaviour(
        max_request=int(sys.argv[1]) if len(sys.argv) > 1 else 65535)).start()
    print(f"DISPLAY={server.display}", flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        pass
    server.stop()
    print("\n".join(server.violations) or "no violations", file=sys.stderr)
