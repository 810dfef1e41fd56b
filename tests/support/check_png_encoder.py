#!/usr/bin/env python3
"""Decodes the PNG that png_encoder_sample wrote, with Python's zlib as the
reference inflater and CRC, and checks every chunk and pixel.
    check_png_encoder.py <png_encoder_sample> <width> <height> <work-dir>"""
import os
import struct
import subprocess
import sys
import zlib


def main():
    sample, width, height, work_dir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    path = os.path.join(work_dir, f"png_encoder_sample_{width}x{height}.png")
    subprocess.run([sample, str(width), str(height), path], check=True)
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "bad signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind}"
        chunks.append((kind, body))
        at += 12 + length
    kinds = [kind for kind, _ in chunks]
    assert kinds == [b"IHDR", b"IDAT", b"IEND"], f"chunks {kinds}"
    assert chunks[0][1] == struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0), "bad IHDR"
    raw = zlib.decompress(chunks[1][1])  # checks the Adler-32 too
    stride = 1 + 3 * width
    assert len(raw) == height * stride, f"{len(raw)} bytes of pixels"
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        assert row[0] == 0, f"row {y} filter {row[0]}"
        expected = bytes(v for x in range(width) for v in (x % 256, y % 256, x * y % 256))
        assert row[1:] == expected, f"row {y} differs"
    print(f"{width}x{height}: {len(raw)} bytes in stored blocks, decoded by zlib")


if __name__ == "__main__":
    main()
