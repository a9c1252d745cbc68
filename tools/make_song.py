#!/usr/bin/python3
"""Writes resources/music/song.mod, Gantrova's background song: an original 4-channel ProTracker
module ("M.K.") with instruments synthesised here.

Music: a calm piece in C major at about 86 beats a minute (speed 4, tempo 115, eight rows a beat,
two bars of 4/4 a pattern), 18 order positions over 12 patterns, about 100 seconds, that runs from
its last position straight back into its first.

Channels (the Amiga pans them left, right, right, left):
  0 (left)   melody, a soft electric-piano voice with a little vibrato on long notes
  1 (right)  chords: whole major and minor triads carried in one sample each
  2 (right)  drums: kick, brush snare, hi-hat
  3 (left)   bass

Every instrument's looped part holds a whole number of cycles of each of its partials, so loops
are seamless; every chord is tuned in just intervals for the same reason.

Module layout (big-endian): title[20]; 31 sample headers of 30 bytes (name[22], length in words,
finetune, volume, loop start in words, loop length in words, 1 = no loop); song length; restart
byte; order table[128]; "M.K."; patterns of 64 rows x 4 channels x 4 bytes; sample data, signed
8-bit.
"""
import hashlib
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources", "music", "song.mod")

TITLE = b"gantrova - calm blue"
SPEED, TEMPO = 4, 115
ROWS, CHANNELS = 64, 4
BAR = 32                      # rows in a bar of 4/4, eight rows a beat

# ProTracker periods, finetune 0, octaves 1-3.
NOTE_NAMES = ["C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"]
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def period(note):
    """'C-2', 'F#1' -> Amiga period."""
    index = NOTE_NAMES.index(note[:2]) + 12 * (int(note[2]) - 1)
    return PERIODS[index]


def transpose(note, semitones):
    index = NOTE_NAMES.index(note[:2]) + 12 * (int(note[2]) - 1) + semitones
    return NOTE_NAMES[index % 12] + str(index // 12 + 1)


# ------------------------------------------------------------------------ instruments

def to_int8(values):
    return bytes((max(-128, min(127, int(round(v * 127)))) & 0xFF) for v in values)


def harmonic(t, cycle, partials):
    """partials: [(multiple of the cycle's frequency, amplitude)]."""
    return sum(a * math.sin(2 * math.pi * m * t / cycle) for m, a in partials)


def electric_piano():
    """32-sample cycle (C-2 plays about middle C). Bright, louder attack settling onto a soft
    steady tone; the steady cycle is looped."""
    cycle, attack = 32, 2048
    out = []
    for t in range(attack + cycle):
        k = max(0.0, 1.0 - t / attack) ** 2             # 1 at the strike, 0 from the loop on
        env = 0.55 + 0.45 * k
        if t < 24:
            env *= t / 24.0
        tone = harmonic(t, cycle, [(1, 1.0), (2, 0.10 + 0.35 * k), (3, 0.05 + 0.20 * k),
                                   (4, 0.08 * k)])
        out.append(0.62 * env * tone)
    out[0] = out[1] = 0.0
    return to_int8(out), attack, cycle


def chord_pad(ratios, loop_cycles):
    """A whole chord in one sample: root cycle 64 samples (C-2 plays the C below middle C).
    ratios are the chord tones' frequencies relative to the root, in just intervals; the loop
    holds loop_cycles root cycles, after which every tone is back in phase."""
    cycle = 64
    loop = cycle * loop_cycles
    attack = 1280
    attack = (attack // loop + (1 if attack % loop else 0)) * loop
    out = []
    for t in range(attack + loop):
        env = min(1.0, t / float(attack)) ** 1.5
        tone = 0.0
        for r, a in ratios:
            tone += a * (math.sin(2 * math.pi * r * t / cycle)
                         + 0.18 * math.sin(4 * math.pi * r * t / cycle))
        out.append(env * tone)
    peak = max(abs(v) for v in out)
    out = [0.92 * v / peak for v in out]
    out[0] = out[1] = 0.0
    return to_int8(out), attack, loop


def round_bass():
    """64-sample cycle (C-1 plays C two octaves below middle C); a plucked tone that dies away,
    not looped."""
    cycle, length = 64, 8192
    out = []
    for t in range(length):
        env = math.exp(-t / 2600.0)
        if t < 16:
            env *= t / 16.0
        if t > length - 256:
            env *= (length - t) / 256.0
        tone = harmonic(t, cycle, [(1, 1.0), (2, 0.30 * math.exp(-t / 900.0) + 0.12), (3, 0.08)])
        out.append(0.78 * env * tone)
    out[0] = out[1] = 0.0
    return to_int8(out)


DRUM_RATE = 16574.0           # the drums are played at C-3 (period 214)


def kick():
    out, phase = [], 0.0
    for t in range(int(0.36 * DRUM_RATE)):
        s = t / DRUM_RATE
        freq = 44.0 + 90.0 * math.exp(-s / 0.035)
        phase += 2 * math.pi * freq / DRUM_RATE
        env = math.exp(-s / 0.11)
        out.append(0.95 * env * math.sin(phase))
    out[0] = out[1] = 0.0
    return to_int8(out)


def brush_snare(rng):
    out, low = [], 0.0
    for t in range(int(0.22 * DRUM_RATE)):
        s = t / DRUM_RATE
        noise = rng.uniform(-1.0, 1.0)
        low += 0.35 * (noise - low)                     # soften the noise a little
        body = math.sin(2 * math.pi * 190.0 * s) * math.exp(-s / 0.03)
        out.append(0.8 * (0.75 * low * math.exp(-s / 0.07) + 0.45 * body))
    out[0] = out[1] = 0.0
    return to_int8(out)


def hihat(rng):
    out, prev = [], 0.0
    for t in range(int(0.07 * DRUM_RATE)):
        s = t / DRUM_RATE
        noise = rng.uniform(-1.0, 1.0)
        bright = noise - prev                             # first difference: high frequencies
        prev = noise
        out.append(0.55 * bright * math.exp(-s / 0.018))
    out[0] = out[1] = 0.0
    return to_int8(out)


def instruments():
    rng = random.Random(141)
    piano, piano_loop, piano_len = electric_piano()
    major, major_loop, major_len = chord_pad([(1.0, 1.0), (1.5, 0.7), (2.0, 0.45), (2.5, 0.6)], 2)
    minor, minor_loop, minor_len = chord_pad([(1.0, 1.0), (1.5, 0.7), (2.0, 0.45), (2.4, 0.6)], 10)
    # (name, data, volume, loop start, loop length)
    return [
        ("e.piano", piano, 64, piano_loop, piano_len),
        ("pad major", major, 64, major_loop, major_len),
        ("pad minor", minor, 64, minor_loop, minor_len),
        ("bass", round_bass(), 64, 0, 0),
        ("kick", kick(), 64, 0, 0),
        ("brush", brush_snare(rng), 64, 0, 0),
        ("hat", hihat(rng), 64, 0, 0),
    ]


PIANO, PAD_MAJOR, PAD_MINOR, BASS, KICK, SNARE, HAT = range(1, 8)

# ------------------------------------------------------------------------------ music

# Chords: (pad sample, pad root, bass root).
CHORDS = {
    "C": (PAD_MAJOR, "C-2", "C-1"),
    "Am": (PAD_MINOR, "A-1", "A-1"),
    "F": (PAD_MAJOR, "F-2", "F-1"),
    "G": (PAD_MAJOR, "G-1", "G-1"),
    "Dm": (PAD_MINOR, "D-2", "D-1"),
    "Em": (PAD_MINOR, "E-2", "E-1"),
}

# Each pattern: two chords, the melody (note:rows, r = rest), the drum style and bass style.
PATTERNS = [
    # 0: intro, chords and long bass notes
    (("C", "Am"), "r:64", "none", "long"),
    # 1: intro, hi-hats come in
    (("F", "G"), "r:64", "hats", "long"),
    # 2-5: theme
    (("C", "Am"), "E-2:8 G-2:8 C-3:12 B-2:4 A-2:16 G-2:8 E-2:8", "full", "walk"),
    (("F", "G"), "F-2:8 A-2:8 C-3:8 D-3:8 B-2:16 A-2:8 G-2:8", "full", "walk"),
    (("C", "Am"), "E-3:12 D-3:4 C-3:8 G-2:8 A-2:8 C-3:8 E-3:8 D-3:8", "full", "walk"),
    (("F", "G"), "C-3:8 A-2:8 F-2:8 A-2:8 G-2:24 r:8", "full", "walk"),
    # 6-9: second theme
    (("Am", "F"), "A-2:8 C-3:8 E-3:16 F-3:12 E-3:4 C-3:16", "full", "walk"),
    (("C", "G"), "G-2:8 C-3:8 E-3:8 G-3:8 G-3:8 F-3:8 D-3:16", "full", "walk"),
    (("Dm", "Em"), "F-3:12 E-3:4 D-3:8 A-2:8 G-2:12 A-2:4 B-2:8 E-3:8", "full", "walk"),
    (("F", "G"), "A-2:8 C-3:8 F-3:16 D-3:8 E-3:8 F-3:8 D-3:8", "fill", "walk"),
    # 10: breather, long notes over a lighter beat
    (("Am", "F"), "E-3:32 C-3:24 r:8", "hats", "long"),
    # 11: turnaround back to the intro
    (("F", "G"), "A-2:8 G-2:8 F-2:8 E-2:8 D-2:24 r:8", "fill", "walk"),
]
ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, 4, 5, 10, 6, 7, 11]

MELODY_VOLUME, PAD_VOLUME, BASS_VOLUME = 46, 30, 50
KICK_VOLUME, SNARE_VOLUME, HAT_VOLUME, HAT_SOFT = 52, 30, 20, 13
VIBRATO = 0x32                 # speed 3, depth 2
PAD_FADE = 0x02                # volume slide down at the end of each bar

EFFECT_VIBRATO, EFFECT_VOLUME_SLIDE, EFFECT_SET_VOLUME, EFFECT_SPEED = 0x4, 0xA, 0xC, 0xF


def empty_pattern():
    return [[[0, 0, 0, 0] for _ in range(CHANNELS)] for _ in range(ROWS)]


def put(pattern, row, channel, sample=0, note=None, effect=0, param=0):
    cell = pattern[row][channel]
    if note is not None:
        cell[0], cell[1] = sample, period(note)
    cell[2], cell[3] = effect, param


def melody_events(text):
    events, row = [], 0
    for token in text.split():
        name, rows = token.split(":")
        events.append((row, name, int(rows)))
        row += int(rows)
    assert row == ROWS, "melody of %d rows: %s" % (row, text)
    return events


def write_melody(pattern, text):
    for row, name, rows in melody_events(text):
        if name == "r":
            put(pattern, row, 0, effect=EFFECT_SET_VOLUME, param=0)
            continue
        put(pattern, row, 0, PIANO, name, EFFECT_SET_VOLUME, MELODY_VOLUME)
        if rows >= 12:
            for r in range(row + 6, row + rows):
                put(pattern, r, 0, effect=EFFECT_VIBRATO, param=VIBRATO)


def write_chords(pattern, chords):
    for bar, chord in enumerate(chords):
        sample, pad_root, _ = CHORDS[chord]
        start = bar * BAR
        put(pattern, start, 1, sample, pad_root, EFFECT_SET_VOLUME, PAD_VOLUME)
        for r in range(start + BAR - 3, start + BAR):
            put(pattern, r, 1, effect=EFFECT_VOLUME_SLIDE, param=PAD_FADE)


def write_bass(pattern, chords, style):
    for bar, chord in enumerate(chords):
        root = CHORDS[chord][2]
        start = bar * BAR
        if style == "long":
            put(pattern, start, 3, BASS, root, EFFECT_SET_VOLUME, BASS_VOLUME - 8)
            put(pattern, start + 16, 3, BASS, root, EFFECT_SET_VOLUME, BASS_VOLUME - 16)
        else:
            steps = [(0, root, 0), (12, root, -12), (16, transpose(root, 7), -6),
                     (24, transpose(root, 12), -10), (28, transpose(root, 7), -14)]
            for offset, note, dv in steps:
                put(pattern, start + offset, 3, BASS, note, EFFECT_SET_VOLUME, BASS_VOLUME + dv)


def write_drums(pattern, style):
    if style == "none":
        return
    for bar in range(2):
        start = bar * BAR
        hits = {}
        for r in range(0, BAR, 4):
            hits[r] = (HAT, HAT_VOLUME if r % 8 == 4 else HAT_SOFT)
        if style in ("full", "fill"):
            hits[0] = (KICK, KICK_VOLUME)
            hits[16] = (SNARE, SNARE_VOLUME)
            hits[22] = (KICK, KICK_VOLUME - 14)
        else:
            hits[0] = (KICK, KICK_VOLUME - 16) if bar == 0 else (HAT, HAT_VOLUME)
        if style == "fill" and bar == 1:
            hits.update({24: (SNARE, SNARE_VOLUME - 8), 26: (SNARE, SNARE_VOLUME - 4),
                         28: (SNARE, SNARE_VOLUME), 30: (SNARE, SNARE_VOLUME + 4)})
        for r, (sample, volume) in hits.items():
            put(pattern, start + r, 2, sample, "C-3", EFFECT_SET_VOLUME, volume)


def build_patterns():
    patterns = []
    for chords, melody, drums, bass in PATTERNS:
        p = empty_pattern()
        write_melody(p, melody)
        write_chords(p, chords)
        write_bass(p, chords, bass)
        write_drums(p, drums)
        patterns.append(p)
    # Speed and tempo at the song's first row, so they hold again after every loop; the first
    # pattern's melody and drum cells are empty there.
    put(patterns[ORDER[0]], 0, 0, effect=EFFECT_SPEED, param=SPEED)
    put(patterns[ORDER[0]], 0, 2, effect=EFFECT_SPEED, param=TEMPO)
    return patterns


# ----------------------------------------------------------------------------- module

def pack_cell(sample, period_value, effect, param):
    return bytes([(sample & 0xF0) | (period_value >> 8), period_value & 0xFF,
                  ((sample & 0x0F) << 4) | effect, param])


def build_module():
    samples = instruments()
    patterns = build_patterns()
    out = bytearray(TITLE.ljust(20, b"\0"))
    for i in range(31):
        if i < len(samples):
            name, data, volume, loop_start, loop_length = samples[i]
            assert len(data) % 2 == 0 and loop_start % 2 == 0 and loop_length % 2 == 0
            assert loop_start + loop_length <= len(data)
            out += name.encode("ascii").ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, volume, loop_start // 2,
                               loop_length // 2 if loop_length else 1)
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([len(ORDER), 0x7F])
    out += bytes(ORDER).ljust(128, b"\0")
    out += b"M.K."
    assert len(out) == 1084
    for p in patterns:
        for row in p:
            for sample, period_value, effect, param in row:
                out += pack_cell(sample, period_value, effect, param)
    for _, data, _, _, _ in samples:
        out += data
    return bytes(out), samples


def check(module, samples):
    assert module[1080:1084] == b"M.K."
    song_length = module[950]
    assert song_length == len(ORDER) and 1 <= song_length <= 128
    order = list(module[952:952 + 128])
    pattern_count = max(order) + 1
    assert pattern_count == len(PATTERNS) and sorted(set(order[:song_length])) == list(range(pattern_count))
    sample_bytes = 0
    for i in range(31):
        length, finetune, volume, loop_start, loop_length = struct.unpack_from(">HBBHH", module, 20 + 30 * i + 22)
        assert volume <= 64 and (loop_length == 1 or loop_start + loop_length <= length)
        sample_bytes += 2 * length
    assert len(module) == 1084 + pattern_count * 1024 + sample_bytes
    # every note is one of the table's periods and uses a defined sample
    for p in range(pattern_count):
        for cell in range(ROWS * CHANNELS):
            b = module[1084 + p * 1024 + cell * 4:1084 + p * 1024 + cell * 4 + 4]
            sample = (b[0] & 0xF0) | (b[2] >> 4)
            per = ((b[0] & 0x0F) << 8) | b[1]
            assert per == 0 or per in PERIODS
            assert sample <= len(samples)
    # playing time: speed x 2.5 / tempo seconds a row
    seconds = len(ORDER) * ROWS * SPEED * 2.5 / TEMPO
    assert 60 <= seconds <= 120, seconds
    return seconds


def main():
    module, samples = build_module()
    seconds = check(module, samples)
    with open(OUT, "wb") as f:
        f.write(module)
    print("resources/music/song.mod: %d bytes, %d positions, %.1f s, sha256 %s"
          % (len(module), len(ORDER), seconds, hashlib.sha256(module).hexdigest()[:16]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
