#!/usr/bin/python3
"""Writes resources/card/gantrova.icn, the 3D icon the memory card's browser shows for Gantrova's
save directory: a thick tile carrying the Gantrova emblem on both faces.

Icon model layout (little-endian):
  header, 20 bytes: u32 0x00010000; u32 shape count (1); u32 texture type (0x07: textured,
    Gouraud, anti-aliased, uncompressed); f32 1.0; u32 vertex count (a triangle list, a multiple
    of 3)
  per vertex, 24 bytes: s16 x, y, z, u16 0 (one shape); s16 normal x, y, z, u16 0 (4096 = 1.0);
    s16 u, v (4096 = 1.0); u8 r, g, b, a
  animation header, 20 bytes: u32 1; u32 frame length; f32 speed 1.0; u32 play offset 0;
    u32 frame count
  per frame: u32 shape, u32 key count, keys {f32 time, f32 weight}
  texture: 128 x 128 pixels of 16 bits (bits 0-4 red, 5-9 green, 10-14 blue, 15 alpha)

Positions are in 1/4096 units with +y pointing down; the browser frames a small model centred near
y = 2.5.
"""
import hashlib
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gantrova_art as art  # noqa: E402
import icon_preview  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "card", "gantrova.icn")

ONE = 4096
TEXTURE_SIZE = 128
TEXTURE_TYPE = 0x07
VERTEX_COLOUR = (0x80, 0x80, 0x80, 0x80)     # 0x80 = full intensity for the console's shading

# the tile: x right, y down, z away from a viewer of the front face
X0, X1 = -1.45, 1.45
Y0, Y1 = 1.05, 3.95
Z0, Z1 = -0.32, 0.32
SIDE_UV = (3.0 / TEXTURE_SIZE, 3.0 / TEXTURE_SIZE)   # a navy corner pixel of the texture


def texture_image():
    img = Image.new("RGB", (TEXTURE_SIZE, TEXTURE_SIZE), art.NAVY_DEEP)
    emblem = art.emblem(TEXTURE_SIZE - 8)
    img.paste(emblem, (4, 4), emblem)
    return img


def texture_bytes(img):
    out = bytearray()
    for r, g, b in img.getdata():
        out += struct.pack("<H", 0x8000 | (b >> 3) << 10 | (g >> 3) << 5 | (r >> 3))
    return bytes(out)


def quad(corners, normal, uvs):
    """Two triangles of a face: corners and uvs in order around the face."""
    a, b, c, d = corners
    ua, ub, uc, ud = uvs
    return [(a, normal, ua), (b, normal, ub), (c, normal, uc),
            (a, normal, ua), (c, normal, uc), (d, normal, ud)]


def tile_vertices():
    u = lambda x: (x - X0) / (X1 - X0)
    v = lambda y: (y - Y0) / (Y1 - Y0)
    verts = []
    # front face (towards -z): the emblem reads left to right for a viewer on that side
    corners = [(X0, Y0, Z0), (X1, Y0, Z0), (X1, Y1, Z0), (X0, Y1, Z0)]
    verts += quad(corners, (0, 0, -1), [(u(x), v(y)) for x, y, _ in corners])
    # back face (towards +z): mirrored so that it reads the right way round from behind
    corners = [(X1, Y0, Z1), (X0, Y0, Z1), (X0, Y1, Z1), (X1, Y1, Z1)]
    verts += quad(corners, (0, 0, 1), [(1 - u(x), v(y)) for x, y, _ in corners])
    side = [SIDE_UV] * 4
    verts += quad([(X0, Y0, Z1), (X1, Y0, Z1), (X1, Y0, Z0), (X0, Y0, Z0)], (0, -1, 0), side)  # top
    verts += quad([(X0, Y1, Z0), (X1, Y1, Z0), (X1, Y1, Z1), (X0, Y1, Z1)], (0, 1, 0), side)   # bottom
    verts += quad([(X0, Y0, Z1), (X0, Y0, Z0), (X0, Y1, Z0), (X0, Y1, Z1)], (-1, 0, 0), side)  # left
    verts += quad([(X1, Y0, Z0), (X1, Y0, Z1), (X1, Y1, Z1), (X1, Y1, Z0)], (1, 0, 0), side)   # right
    return verts


def fixed(value):
    return int(round(value * ONE))


def build():
    verts = tile_vertices()
    out = bytearray(struct.pack("<IIIfI", 0x00010000, 1, TEXTURE_TYPE, 1.0, len(verts)))
    for (x, y, z), (nx, ny, nz), (tu, tv) in verts:
        out += struct.pack("<hhhH", fixed(x), fixed(y), fixed(z), 0)
        out += struct.pack("<hhhH", fixed(nx), fixed(ny), fixed(nz), 0)
        out += struct.pack("<hh", fixed(tu), fixed(tv))
        out += bytes(VERTEX_COLOUR)
    out += struct.pack("<IIfII", 1, 1, 1.0, 0, 1)      # one frame, played at normal speed
    out += struct.pack("<II", 0, 1) + struct.pack("<ff", 1.0, 1.0)   # shape 0, one key
    out += texture_bytes(texture_image())
    return bytes(out)


def main():
    data = build()
    model = icon_preview.parse(data)     # raises on any count or size that does not add up
    assert model["shapes"] == 1 and model["vertex_count"] == 36
    assert model["texture_type"] == TEXTURE_TYPE
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(data)
    print("resources/card/gantrova.icn: %d bytes, %d vertices, sha256 %s"
          % (len(data), model["vertex_count"], hashlib.sha256(data).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
