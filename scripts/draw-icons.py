#!/usr/bin/env python3
"""Draws the programs' icons (32 and 16 pixels, 32-bit with alpha) as .ico files:
the status monitor's printer and warning sign and the toolbox's printer with a
wrench; the driver pages' direction of travel, orientation and area field icons;
the toolbox's picture of the cleaning card and the banner of the driver's About
box (24-bit BMPs). Run from the source root; the files are kept in the source tree."""
import math
import struct

SIDE = 32


def canvas():
    return [[None] * SIDE for _ in range(SIDE)]


def box(px, x0, y0, x1, y1, c):
    for y in range(y0, y1):
        for x in range(x0, x1):
            if 0 <= x < SIDE and 0 <= y < SIDE:
                px[y][x] = c


def frame(px, x0, y0, x1, y1, c):
    box(px, x0, y0, x1, y0 + 1, c)
    box(px, x0, y1 - 1, x1, y1, c)
    box(px, x0, y0, x0 + 1, y1, c)
    box(px, x1 - 1, y0, x1, y1, c)


BLACK, WHITE = (0, 0, 0), (255, 255, 255)
GREY, DARK, LIGHT = (150, 150, 150), (80, 80, 80), (215, 215, 215)
BLUE, YELLOW, STEEL = (30, 90, 200), (255, 210, 0), (110, 120, 135)


def printer(px):
    box(px, 9, 3, 23, 12, WHITE)           # the card stock at the back
    frame(px, 9, 3, 23, 12, DARK)
    box(px, 3, 11, 29, 24, GREY)           # the body
    frame(px, 3, 11, 29, 24, BLACK)
    box(px, 4, 12, 28, 14, LIGHT)
    box(px, 23, 16, 26, 18, (40, 200, 60))  # the power light
    box(px, 7, 20, 25, 22, DARK)           # the output slot
    box(px, 8, 22, 24, 29, WHITE)          # a card coming out
    frame(px, 8, 22, 24, 29, DARK)
    box(px, 10, 24, 16, 27, BLUE)


def warning(px):
    for y in range(2, 30):
        half = (y - 2) * 15.0 / 27.0
        left, right = int(round(16 - half)), int(round(15 + half))
        for x in range(left, right + 1):
            edge = x in (left, right) or y == 29
            px[y][x] = BLACK if edge else YELLOW
    box(px, 15, 10, 17, 22, BLACK)
    box(px, 15, 24, 17, 26, BLACK)


def toolbox(px):
    printer(px)
    for t in range(12):                     # a wrench across the printer
        x, y = 14 + t, 27 - t
        box(px, x, y - 1, x + 2, y + 2, STEEL)
    box(px, 24, 12, 30, 15, STEEL)
    box(px, 26, 13, 28, 14, WHITE)


def dib(px, side):
    """The icon image: BITMAPINFOHEADER (double height), BGRA rows bottom up, AND mask."""
    scale = SIDE / side
    rows, mask = b"", b""
    stride = ((side + 31) // 32) * 4
    for y in reversed(range(side)):
        bits = 0
        row = b""
        for x in range(side):
            c = px[int(y * scale)][int(x * scale)]
            if c is None:
                row += b"\0\0\0\0"
                bits = (bits << 1) | 1
            else:
                row += bytes((c[2], c[1], c[0], 255))
                bits = bits << 1
        bits <<= stride * 8 - side
        rows += row
        mask += bits.to_bytes(stride, "big")
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    return header + rows + mask


def write(path, draw):
    px = canvas()
    draw(px)
    images = [dib(px, 32), dib(px, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def fill_polygon(px, points, c):
    """Fills the pixels whose centres lie inside a convex polygon (corners clockwise or not)."""
    n = len(points)
    for y in range(SIDE):
        for x in range(SIDE):
            cx, cy = x + 0.5, y + 0.5
            signs = set()
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
                if cross:
                    signs.add(cross > 0)
            if len(signs) < 2:
                px[y][x] = c


# The shafts are two pixels wide on even pixels, so that the 16-pixel image keeps them.
def arrow_right(px, x0, x1, y, c):
    box(px, x0, y, x1 - 6, y + 2, c)
    fill_polygon(px, [(x1 - 8, y - 6), (x1, y + 1), (x1 - 8, y + 8)], c)


def arrow_left(px, x0, x1, y, c):
    box(px, x0 + 6, y, x1, y + 2, c)
    fill_polygon(px, [(x0 + 8, y - 6), (x0, y + 1), (x0 + 8, y + 8)], c)


def arrow_down(px, x, y0, y1, c):
    box(px, x, y0, x + 2, y1 - 6, c)
    fill_polygon(px, [(x - 6, y1 - 8), (x + 1, y1), (x + 8, y1 - 8)], c)


def arrow_up(px, x, y0, y1, c):
    box(px, x, y0 + 6, x + 2, y1, c)
    fill_polygon(px, [(x - 6, y0 + 8), (x + 1, y0), (x + 8, y0 + 8)], c)


def card(px, x0, y0, x1, y1, stripe_across):
    box(px, x0, y0, x1, y1, WHITE)
    frame(px, x0, y0, x1, y1, DARK)
    frame(px, x0 + 1, y0 + 1, x1 - 1, y1 - 1, DARK)
    if stripe_across:
        box(px, x0 + 4, y0 + 4, x1 - 4, y0 + 8, BLUE)
    else:
        box(px, x0 + 4, y0 + 4, x0 + 8, y1 - 4, BLUE)


def travel_landscape(px):
    """The card lying wide, travelling to the right."""
    card(px, 2, 2, 28, 20, True)
    arrow_right(px, 2, 32, 24, BLACK)


def travel_portrait(px):
    """The card standing tall, travelling down."""
    card(px, 2, 2, 20, 30, False)
    arrow_down(px, 24, 2, 32, BLACK)


def width_field(px):
    """An arrow between two upright edges."""
    box(px, 0, 6, 2, 26, DARK)
    box(px, 30, 6, 32, 26, DARK)
    arrow_left(px, 2, 16, 15, BLUE)
    arrow_right(px, 16, 30, 15, BLUE)


def height_field(px):
    """An arrow between two level edges."""
    box(px, 6, 0, 26, 2, DARK)
    box(px, 6, 30, 26, 32, DARK)
    arrow_up(px, 15, 2, 16, BLUE)
    arrow_down(px, 15, 16, 30, BLUE)


def area_box(px, x0, y0, x1, y1):
    box(px, x0, y0, x1, y1, BLACK)
    box(px, x0 + 2, y0 + 2, x1 - 2, y1 - 2, LIGHT)


def x_field(px):
    """The distance of an area from the card's left edge."""
    box(px, 0, 2, 2, 30, DARK)
    arrow_right(px, 2, 20, 15, BLUE)
    area_box(px, 20, 8, 32, 24)


def y_field(px):
    """The distance of an area from the card's bottom edge."""
    box(px, 2, 30, 30, 32, DARK)
    arrow_up(px, 15, 12, 30, BLUE)
    area_box(px, 8, 0, 24, 12)


def portrait_card(px):
    """The card standing tall: a photo at its top, lines of text below."""
    box(px, 6, 2, 26, 30, WHITE)
    frame(px, 6, 2, 26, 30, DARK)
    frame(px, 7, 3, 25, 29, DARK)
    box(px, 10, 6, 22, 14, BLUE)
    for y, right in ((16, 22), (20, 22), (24, 18)):
        box(px, 10, y, right, y + 2, DARK)


def landscape_card(px):
    """The card lying wide: a photo on its left, lines of text beside it."""
    box(px, 2, 6, 30, 26, WHITE)
    frame(px, 2, 6, 30, 26, DARK)
    frame(px, 3, 7, 29, 25, DARK)
    box(px, 6, 10, 14, 22, BLUE)
    for y, right in ((10, 26), (14, 26), (18, 22)):
        box(px, 16, y, right, y + 2, DARK)


write("utility/statusmon/printer.ico", printer)
write("utility/statusmon/warning.ico", warning)
write("utility/toolbox/toolbox.ico", toolbox)
write("driver/win32/vorenui/res/travel_landscape.ico", travel_landscape)
write("driver/win32/vorenui/res/travel_portrait.ico", travel_portrait)
write("driver/win32/vorenui/res/orient_portrait.ico", portrait_card)
write("driver/win32/vorenui/res/orient_landscape.ico", landscape_card)
write("driver/win32/vorenui/res/field_width.ico", width_field)
write("driver/win32/vorenui/res/field_height.ico", height_field)
write("driver/win32/vorenui/res/field_x.ico", x_field)
write("driver/win32/vorenui/res/field_y.ico", y_field)


def write_bmp24(path, px):
    cy, cx = len(px), len(px[0])
    stride = (cx * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(cy)):
        row = b"".join(bytes((c[2], c[1], c[0])) for c in px[y])
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, cx, cy, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + rows)


# Capitals of five by seven pixels, for the banner.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    " ": ["00000"] * 7,
}


def about_banner(path, cx=360, cy=44):
    """The maker's band: the printer with a card, the maker's word and the ribbon's panels."""
    band, light = (20, 60, 150), (120, 170, 230)
    px = [[band] * cx for _ in range(cy)]

    def fill(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(cy, y1)):
            for x in range(max(0, x0), min(cx, x1)):
                px[y][x] = c

    def text(word, x, y, scale, c):
        for ch in word:
            for gy, line in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(line):
                    if bit == "1":
                        fill(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 6 * scale
        return x

    icon = canvas()
    printer(icon)
    for y in range(SIDE):
        for x in range(SIDE):
            if icon[y][x] is not None:
                px[4 + y][8 + x] = icon[y][x]
    end = text("BRELK", 52, 6, 4, WHITE)
    text("CARD PRINTERS", end + 8, 20, 2, light)
    # The panels of a colour ribbon along the bottom edge.
    panels = (YELLOW, (230, 0, 140), (0, 170, 230), BLACK)
    width = (cx - 52) // len(panels)
    for i, c in enumerate(panels):
        fill(52 + i * width, cy - 6, 52 + (i + 1) * width - 2, cy - 3, c)
    write_bmp24(path, px)


about_banner("driver/win32/vorenui/res/about_banner.bmp")


def cleaning_card(path, cx=240, cy=140):
    """A card with its cleaning pads, an arrow showing the way into the printer."""
    face = (240, 240, 240)
    px = [[face] * cx for _ in range(cy)]

    def fill(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(cy, y1)):
            for x in range(max(0, x0), min(cx, x1)):
                px[y][x] = c

    fill(20, 20, 200, 124, DARK)               # the card's edge
    fill(21, 21, 199, 123, WHITE)
    fill(30, 30, 190, 56, (120, 170, 230))     # the cleaning pads
    fill(30, 88, 190, 114, (120, 170, 230))
    fill(206, 66, 226, 78, BLUE)               # the arrow: into the printer
    for t in range(12):
        fill(226 + t, 60 + t, 227 + t, 84 - t, BLUE)
    stride = (cx * 3 + 3) // 4 * 4
    rows = b""
    for y in reversed(range(cy)):
        row = b"".join(bytes((c[2], c[1], c[0])) for c in px[y])
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, cx, cy, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + rows)


cleaning_card("utility/toolbox/res/cleaning_card.bmp")
