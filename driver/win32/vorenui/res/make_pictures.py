#!/usr/bin/env python3
"""Writes the sample pictures of the user interface as 24-bpp BMP files:
VORENColor.bmp (the Image Color preview) and the four card pictures of the
Image Transfer page (card_*.bmp, built in as bitmaps 130 to 133). Grey
(128, 128, 128) is the transparent colour of the pages."""
import colorsys
import math
import struct
import sys

GREY = (128, 128, 128)


def write_bmp(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    bits = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(bits), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + bits)


def colour_picture(x, y, size=96):
    """A hue wheel fading to white at its centre, over a grey ramp at the bottom."""
    if y >= size - 14:
        v = int(255 * x / (size - 1))
        v = 127 if v == 128 else v  # grey itself would be left out
        return (v, v, v) if 2 <= x < size - 2 and y < size - 3 else GREY
    cx = cy = (size - 14) / 2
    dx, dy = x + 0.5 - cx, y + 0.5 - cy
    r = math.hypot(dx, dy)
    if r > cx - 1:
        return GREY
    hue = (math.atan2(dy, dx) / (2 * math.pi)) % 1.0
    red, green, blue = colorsys.hsv_to_rgb(hue, min(1.0, r / (cx - 1)), 1.0)
    return (int(red * 255), int(green * 255), int(blue * 255))


def card_picture(width, height, landscape, rotated):
    """A card with rounded corners, a photo, text lines and an arrow in the
    direction the card travels; rotated turns the picture by 180 degrees."""
    radius = 6

    def inside(x, y):
        cx = min(max(x, radius), width - 1 - radius)
        cy = min(max(y, radius), height - 1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    def pixel(x, y):
        if rotated:
            x, y = width - 1 - x, height - 1 - y
        if not inside(x, y):
            return GREY
        if not inside(x - 1, y) or not inside(x + 1, y) or not inside(x, y - 1) or not inside(x, y + 1):
            return (40, 40, 40)
        # The photo in the upper left corner.
        pw, ph = (width // 4, height // 2) if landscape else (width // 2, height // 3)
        if 6 <= x < 6 + pw and 6 <= y < 6 + ph:
            t = (y - 6) / ph
            return (int(60 + 120 * t), int(110 + 60 * t), 210)
        # Text lines beside (landscape) or below (portrait) the photo.
        tx = 12 + pw if landscape else 6
        ty = 8 if landscape else 12 + ph
        for i in range(4):
            if tx <= x < width - 8 - 10 * i and ty + 7 * i <= y < ty + 7 * i + 3:
                return (30, 30, 120)
        # The arrow at the bottom: the card's leading edge is on the left.
        ay = height - 10
        if abs(y - ay) <= 1 and 10 <= x < width - 12:
            return (200, 30, 30)
        if 10 <= x < 18 and abs(y - ay) <= (x - 10) // 2 + 1 and x - 10 >= abs(y - ay) * 2 - 2:
            return (200, 30, 30)
        return (250, 250, 245)

    return pixel


def main(folder):
    write_bmp(f"{folder}/VORENColor.bmp", 96, 96, colour_picture)
    for name, landscape, rotated in (("card_iln", True, False), ("card_ilr", True, True),
                                     ("card_ipn", False, False), ("card_ipr", False, True)):
        w, h = (100, 62) if landscape else (62, 100)
        write_bmp(f"{folder}/{name}.bmp", w, h, card_picture(w, h, landscape, rotated))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
