"""Files no WAV writer would make, built byte by byte for the bad-input corpus.

Every builder returns the file's bytes. `summary` gives the three info-label texts the program
defines for any bytes: it reads the canonical 44-byte header at fixed offsets, little-endian,
with the bytes a short file lacks read as zero, and validates nothing.
"""

import math
import struct

DEFAULT_TONE_HZ = 880


def pcm16(hz=500, rate=44100, channels=1, seconds=0.2):
    frames = int(rate * seconds)
    out = bytearray()
    for i in range(frames):
        value = int(0.5 * 32767 * math.sin(2 * math.pi * hz * i / rate))
        out += struct.pack("<h", value) * channels
    return bytes(out)


def chunk(tag, body, size=None):
    size = len(body) if size is None else size
    return tag + struct.pack("<I", size & 0xFFFFFFFF) + body + (b"\0" if len(body) % 2 else b"")


def fmt_body(tag=1, channels=1, rate=44100, bits=16, block_align=None, byte_rate=None, extra=b""):
    if block_align is None:
        block_align = (channels * bits // 8) & 0xFFFF
    if byte_rate is None:
        byte_rate = (rate * block_align) & 0xFFFFFFFF
    return struct.pack("<HHIIHH", tag & 0xFFFF, channels & 0xFFFF, rate & 0xFFFFFFFF,
                       byte_rate, block_align & 0xFFFF, bits & 0xFFFF) + extra


def riff(chunks, magic=b"RIFF", size=None):
    body = b"WAVE" + b"".join(chunks)
    return magic + struct.pack("<I", (len(body) if size is None else size) & 0xFFFFFFFF) + body


def wav(data=None, fmt_size=None, data_size=None, riff_size=None, **fmt):
    data = pcm16() if data is None else data
    body = fmt_body(**fmt)
    return riff([chunk(b"fmt ", body, fmt_size), chunk(b"data", data, data_size)], size=riff_size)


def rifx(hz=500, rate=44100, seconds=0.2):
    frames = int(rate * seconds)
    data = b"".join(struct.pack(">h", int(0.5 * 32767 * math.sin(2 * math.pi * hz * i / rate)))
                    for i in range(frames))
    fmt = struct.pack(">HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack(">I", 16) + fmt + b"data" + struct.pack(">I", len(data)) + data
    return b"RIFX" + struct.pack(">I", len(body)) + body


def many_chunks(count):
    junk = b"junk" + struct.pack("<I", 0)
    return riff([chunk(b"fmt ", fmt_body()), junk * count, chunk(b"data", pcm16())])


def rf64_bad_ds64():
    # The sizes say "see ds64", and the ds64 chunk is cut short and claims nothing.
    body = b"WAVE" + b"ds64" + struct.pack("<I", 28) + b"\0" * 8 + chunk(b"fmt ", fmt_body()) \
        + b"data" + struct.pack("<I", 0xFFFFFFFF) + pcm16()
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body


def aiff():
    comm = b"COMM" + struct.pack(">IhIh", 18, 1, 100, 16) + b"\x40\x0e\xac\x44" + b"\0" * 6
    ssnd = b"SSND" + struct.pack(">III", 8 + 200, 0, 0) + b"\0" * 200
    body = b"AIFF" + comm + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def mp3():
    frame = b"\xff\xfb\x90\x64" + b"\0" * 413
    return b"ID3\x03\x00\x00\x00\x00\x00\x00" + frame * 8


def png():
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) + b"\0" * 32


def summary(data):
    header = (data[:44] + b"\0" * 44)[:44]
    channels = struct.unpack_from("<h", header, 22)[0]
    rate = struct.unpack_from("<i", header, 24)[0]
    bits = struct.unpack_from("<h", header, 34)[0]
    return [f"サンプル周波数:{rate}Hz", f"ビット数:{bits}bit", "モノラル" if channels == 1 else "ステレオ"]
