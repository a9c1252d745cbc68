#!/usr/bin/python3
"""Reads a memory-card icon model (.icn) back, checks that every count and size adds up, and
renders a preview: orthographic, +y down, turned a little about the vertical axis so the depth
shows, textured and lit from the front.

usage: icon_preview.py [ICON.icn [PREVIEW.png]]   (default: resources/card/gantrova.icn,
icon_preview.png in the current directory)
"""
import math
import os
import struct
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ICON = os.path.join(HERE, "..", "resources", "card", "gantrova.icn")

HEADER_SIZE = 20
TEXTURE_SIZE = 128
TEXTURE_BYTES = TEXTURE_SIZE * TEXTURE_SIZE * 2


class IconError(ValueError):
    pass


def parse(data):
    """Returns a dict with the model; raises IconError when the file does not add up."""
    if len(data) < HEADER_SIZE:
        raise IconError("file shorter than the header")
    magic, shapes, texture_type, bface, vertex_count = struct.unpack_from("<IIIfI", data, 0)
    if magic != 0x00010000:
        raise IconError("bad magic 0x%08x" % magic)
    if not 1 <= shapes <= 8:
        raise IconError("shape count %d outside 1-8" % shapes)
    if vertex_count == 0 or vertex_count % 3:
        raise IconError("vertex count %d is not a positive multiple of 3" % vertex_count)
    if texture_type & 0x08:
        raise IconError("compressed textures are not handled here")
    vertex_size = 8 * shapes + 8 + 4 + 4
    pos = HEADER_SIZE
    if pos + vertex_count * vertex_size > len(data):
        raise IconError("vertex data runs past the end of the file")
    vertices = []
    for _ in range(vertex_count):
        shape_positions = []
        for _ in range(shapes):
            x, y, z, _pad = struct.unpack_from("<hhhH", data, pos)
            shape_positions.append((x / 4096.0, y / 4096.0, z / 4096.0))
            pos += 8
        nx, ny, nz, _pad = struct.unpack_from("<hhhH", data, pos)
        pos += 8
        u, v = struct.unpack_from("<hh", data, pos)
        pos += 4
        colour = tuple(data[pos:pos + 4])
        pos += 4
        vertices.append({"positions": shape_positions, "normal": (nx / 4096.0, ny / 4096.0, nz / 4096.0),
                         "uv": (u / 4096.0, v / 4096.0), "colour": colour})
    if pos + 20 > len(data):
        raise IconError("animation header missing")
    anim_id, frame_length, speed, offset, frame_count = struct.unpack_from("<IIfII", data, pos)
    pos += 20
    if anim_id != 1:
        raise IconError("animation header id %d, expected 1" % anim_id)
    frames = []
    for _ in range(frame_count):
        if pos + 8 > len(data):
            raise IconError("frame header runs past the end")
        shape, key_count = struct.unpack_from("<II", data, pos)
        pos += 8
        if shape >= shapes:
            raise IconError("frame names shape %d of %d" % (shape, shapes))
        if pos + 8 * key_count > len(data):
            raise IconError("frame keys run past the end")
        keys = [struct.unpack_from("<ff", data, pos + 8 * k) for k in range(key_count)]
        pos += 8 * key_count
        frames.append({"shape": shape, "keys": keys})
    if len(data) - pos != TEXTURE_BYTES:
        raise IconError("%d bytes left for the texture, expected %d" % (len(data) - pos, TEXTURE_BYTES))
    texture = Image.new("RGB", (TEXTURE_SIZE, TEXTURE_SIZE))
    pixels = []
    for k in range(TEXTURE_SIZE * TEXTURE_SIZE):
        word = struct.unpack_from("<H", data, pos + 2 * k)[0]
        pixels.append(((word & 31) * 255 // 31, (word >> 5 & 31) * 255 // 31, (word >> 10 & 31) * 255 // 31))
    texture.putdata(pixels)
    return {"shapes": shapes, "texture_type": texture_type, "bface": bface,
            "vertex_count": vertex_count, "vertices": vertices, "frame_length": frame_length,
            "speed": speed, "play_offset": offset, "frames": frames, "texture": texture}


def render(model, size=256, yaw_degrees=-28.0, pitch_degrees=12.0):
    """Orthographic view from -z with +y down, after turning the model about its centre."""
    verts = model["vertices"]
    xs = [v["positions"][0][0] for v in verts]
    ys = [v["positions"][0][1] for v in verts]
    zs = [v["positions"][0][2] for v in verts]
    centre = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2, (min(zs) + max(zs)) / 2)
    yaw, pitch = math.radians(yaw_degrees), math.radians(pitch_degrees)

    def turn(p):
        x, y, z = p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]
        x, z = x * math.cos(yaw) + z * math.sin(yaw), -x * math.sin(yaw) + z * math.cos(yaw)
        y, z = y * math.cos(pitch) - z * math.sin(pitch), y * math.sin(pitch) + z * math.cos(pitch)
        return x, y, z

    points = [turn(v["positions"][0]) for v in verts]
    normals = [turn((v["normal"][0] + centre[0], v["normal"][1] + centre[1], v["normal"][2] + centre[2]))
               for v in verts]
    extent = max(max(abs(p[0]), abs(p[1])) for p in points) * 1.15
    scale = size / (2 * extent)
    img = Image.new("RGB", (size, size), (0x20, 0x22, 0x2A))
    px = img.load()
    depth = [[float("inf")] * size for _ in range(size)]
    tex = model["texture"].load()
    for t in range(0, len(verts), 3):
        tri = [(points[t + k][0] * scale + size / 2, points[t + k][1] * scale + size / 2, points[t + k][2])
               for k in range(3)]
        nz = normals[t][2]
        light = 0.35 + 0.65 * max(0.0, -nz) + 0.15 * max(0.0, -normals[t][1])
        uvs = [verts[t + k]["uv"] for k in range(3)]
        (x0, y0, _), (x1, y1, _), (x2, y2, _) = tri
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if abs(area) < 1e-9:
            continue
        for y in range(max(0, int(min(y0, y1, y2))), min(size, int(max(y0, y1, y2)) + 1)):
            for x in range(max(0, int(min(x0, x1, x2))), min(size, int(max(x0, x1, x2)) + 1)):
                cx, cy = x + 0.5, y + 0.5
                w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / area
                w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / area
                w2 = 1 - w0 - w1
                if w0 < 0 or w1 < 0 or w2 < 0:
                    continue
                z = w0 * tri[0][2] + w1 * tri[1][2] + w2 * tri[2][2]
                if z >= depth[y][x]:
                    continue
                depth[y][x] = z
                u = w0 * uvs[0][0] + w1 * uvs[1][0] + w2 * uvs[2][0]
                v = w0 * uvs[0][1] + w1 * uvs[1][1] + w2 * uvs[2][1]
                tx = min(TEXTURE_SIZE - 1, max(0, int(u * TEXTURE_SIZE)))
                ty = min(TEXTURE_SIZE - 1, max(0, int(v * TEXTURE_SIZE)))
                r, g, b = tex[tx, ty]
                px[x, y] = (min(255, int(r * light)), min(255, int(g * light)), min(255, int(b * light)))
    return img


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT_ICON
    out = argv[2] if len(argv) > 2 else "icon_preview.png"
    with open(path, "rb") as f:
        data = f.read()
    try:
        model = parse(data)
    except IconError as error:
        print("%s: %s" % (path, error), file=sys.stderr)
        return 1
    render(model).save(out)
    print("%s: %d bytes, %d shape(s), %d vertices, %d frame(s), texture type 0x%02x; preview %s"
          % (os.path.basename(path), len(data), model["shapes"], model["vertex_count"],
             len(model["frames"]), model["texture_type"], out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
