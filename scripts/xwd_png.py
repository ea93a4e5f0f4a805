#!/usr/bin/env python3
"""Reads an X window dump (xwd, 24/32-bit TrueColor) and writes it as PNG, or prints pixels.

  xwd_png.py DUMP OUT.png           the picture as PNG
  xwd_png.py DUMP --pixel X Y ...   the colours at (X, Y) as rrggbb, one per line
  xwd_png.py DUMP --top X RRGGBB    the first row from the top whose pixel at X has that colour
  xwd_png.py DUMP --size            the width and height
  xwd_png.py DUMP --count X0 X1 Y RRGGBB
                                    how many pixels of row Y from X0 up to X1 have that colour
  xwd_png.py DUMP --ink X0 Y0 X1 Y1 the width in pixels of the text inside the box (X0, Y0)–(X1, Y1): from
                                    the first to the last column holding a near-white pixel (a
                                    primary-text stroke; the dimmer caret does not count), 0 when none
  xwd_png.py DUMP --differ OTHER Y0 Y1
                                    how many pixels differ from the dump OTHER (of the same size), rows Y0
                                    up to Y1 left out
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32) or depth < 24:
        raise SystemExit(f"xwd_png: unsupported dump ({depth}-bit depth, {bits_per_pixel} bits per pixel)")
    offset = header_size + ncolors * 12
    pixels = data[offset:]
    step = bits_per_pixel // 8
    endian = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    masks = (red_mask, green_mask, blue_mask)

    def pixel(x, y):
        i = y * bytes_per_line + x * step
        raw = pixels[i : i + step] + (b"\0" if step == 3 else b"")
        v = struct.unpack(endian + "I", raw)[0]
        return tuple((v & m) >> s for m, s in zip(masks, shifts))

    return width, height, pixel


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def main(argv):
    width, height, pixel = read_xwd(argv[1])
    if len(argv) > 2 and argv[2] == "--pixel":
        coords = list(map(int, argv[3:]))
        for x, y in zip(coords[::2], coords[1::2]):
            print("%02x%02x%02x" % pixel(x, y))
        return
    if len(argv) > 2 and argv[2] == "--top":
        x, want = int(argv[3]), argv[4].lower()
        for y in range(height):
            if "%02x%02x%02x" % pixel(x, y) == want:
                print(y)
                return
        print(-1)
        return
    if len(argv) > 2 and argv[2] == "--count":
        x0, x1, y, want = int(argv[3]), int(argv[4]), int(argv[5]), argv[6].lower()
        print(sum("%02x%02x%02x" % pixel(x, y) == want for x in range(max(x0, 0), min(x1, width))))
        return
    if len(argv) > 2 and argv[2] == "--ink":
        x0, y0, x1, y1 = (int(v) for v in argv[3:7])
        cols = [x for x in range(max(x0, 0), min(x1, width))
                if any(min(pixel(x, y)) >= 0xd8 for y in range(max(y0, 0), min(y1, height)))]
        print(cols[-1] - cols[0] + 1 if cols else 0)
        return
    if len(argv) > 2 and argv[2] == "--differ":
        other_w, other_h, other = read_xwd(argv[3])
        y0, y1 = int(argv[4]), int(argv[5])
        if (other_w, other_h) != (width, height):
            print(width * height)
            return
        print(sum(pixel(x, y) != other(x, y) for y in range(height) if not y0 <= y < y1 for x in range(width)))
        return
    if len(argv) > 2 and argv[2] == "--size":
        print(width, height)
        return
    write_png(argv[2], width, height, pixel)


if __name__ == "__main__":
    main(sys.argv)
