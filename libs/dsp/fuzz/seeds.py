#!/usr/bin/env python3
"""Writes small valid seed inputs for the fuzz targets: a few WAV forms and a one-preset SoundFont."""
import math
import os
import struct
import sys


def chunk(tag, body):
    pad = b"\0" if len(body) % 2 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def wav(fmt_tag, channels, rate, bits, payload, ext=False):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if ext else fmt_tag, channels, rate, rate * align, align, bits)
    if ext:
        guid = bytes([fmt_tag, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        fmt += struct.pack("<HHI", 22, bits, 3) + guid
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", payload)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sf2():
    n = 200
    wave = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * i / 50))) for i in range(n)) + bytes(92)
    info = b"INFO" + chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"seed\0\0")
    sdta = b"sdta" + chunk(b"smpl", wave)
    name = lambda s: s.encode().ljust(20, b"\0")
    phdr = name("p") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0) + name("EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)
    pbag = struct.pack("<HHHH", 0, 0, 1, 0)
    pgen = struct.pack("<Hh", 41, 0) + struct.pack("<Hh", 0, 0)
    inst = name("i") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 1)
    ibag = struct.pack("<HHHH", 0, 0, 3, 0)
    igen = struct.pack("<HhHhHh", 43, 0x7F00, 54, 1, 53, 0) + struct.pack("<Hh", 0, 0)
    shdr = name("s") + struct.pack("<IIIIIBbHH", 0, n, 50, 150, 22050, 60, 0, 0, 1) + name("EOS") + bytes(26)
    mod = bytes(10)
    pd = b"pdta" + b"".join(chunk(t, b) for t, b in [(b"phdr", phdr), (b"pbag", pbag), (b"pmod", mod), (b"pgen", pgen),
                                                       (b"inst", inst), (b"ibag", ibag), (b"imod", mod), (b"igen", igen),
                                                       (b"shdr", shdr)])
    body = b"sfbk" + chunk(b"LIST", info) + chunk(b"LIST", sdta) + chunk(b"LIST", pd)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main(out):
    wav_dir, sf_dir = os.path.join(out, "seeds-wav_fuzz"), os.path.join(out, "seeds-soundfont_fuzz")
    os.makedirs(wav_dir, exist_ok=True)
    os.makedirs(sf_dir, exist_ok=True)
    seeds = {
        "pcm16": wav(1, 2, 44100, 16, struct.pack("<4h", 1000, -1000, 2000, -2000)),
        "pcm8": wav(1, 1, 22050, 8, bytes([128, 200, 50, 128])),
        "pcm24": wav(1, 1, 48000, 24, bytes(9)),
        "float": wav(3, 1, 96000, 32, struct.pack("<3f", 0.5, -0.5, 0.0)),
        "ext": wav(1, 2, 44100, 16, bytes(8), ext=True),
    }
    for k, v in seeds.items():
        with open(os.path.join(wav_dir, k + ".wav"), "wb") as f:
            f.write(v)
    with open(os.path.join(sf_dir, "tiny.sf2"), "wb") as f:
        f.write(sf2())


main(sys.argv[1])
