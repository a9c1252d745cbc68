#!/usr/bin/env bash
# Runs the README's examples as a user types them, in a scratch folder of their own outside
# the clone, so that an example that does not work fails the suite, and one that needs the
# clone as its folder or leaves a file in it does too. The commands are taken out of
# README.md itself (its indented blocks, found by the heading they stand under), so the
# README cannot drift from what runs.
#
# Run here, in this order: the scripted-controller example, `gantrova check`, every step of
# "Making a menu disc" (with `gantrova` the built program, found in PATH), "Your programs on
# a couch PC" (its clock is never started), the emulator example (its emulator is never started:
# the menu only waits), and both settings-file examples (the files they name are made).
# Left out, because they build, install or need a desktop: scripts/demo.sh, scripts/test.sh,
# scripts/fuzz.sh, the command-line synopsis, the menu-file sample (a format, not a
# command), and "Use it as your launcher"'s cmake --install, cpack, apt-get, the installed
# demo disc and the autostart entry.
#
# Usage: readme_examples_test.sh SOURCE_DIR BINARY_DIR (KEEP=1 keeps the scratch folder)
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
binary_dir="$(cd "$2" && pwd)"
scratch="$(mktemp -d)"
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$scratch"' EXIT
fail() { echo "readme: $*" >&2; exit 1; }

# Each indented block of the README under a heading, one file each:
# $scratch/blocks/SLUG-N.sh, SLUG made of the heading's words.
mkdir "$scratch/blocks"
python3 - "$source_dir/README.md" "$scratch/blocks" <<'EOF'
import re, sys
readme, out = sys.argv[1], sys.argv[2]
heading, counts, block, previous_blank = "top", {}, None, True
def flush():
    global block
    if block:
        while block and not block[-1].strip():
            block.pop()
        indent = min(len(l) - len(l.lstrip(" ")) for l in block if l.strip())
        slug = re.sub(r"[^a-z0-9]+", "-", heading.lower()).strip("-")
        counts[slug] = counts.get(slug, 0) + 1
        with open(f"{out}/{slug}-{counts[slug]}.sh", "w") as f:
            f.write("\n".join(l[indent:] for l in block) + "\n")
    block = None
for line in open(readme, encoding="utf-8").read().split("\n"):
    code = line.startswith("    ") and line.strip() != ""
    if block is not None:
        if code or not line.strip():
            block.append(line)
            continue
        flush()
    if line.startswith("#"):
        heading = line.lstrip("#").strip()
    elif code and previous_blank:
        block = [line]
    previous_blank = not line.strip()
flush()
EOF

block() {
    local file="$scratch/blocks/$1.sh"
    [[ -s "$file" ]] || fail "README.md has no example block $1 (its heading or block moved?)"
    echo "$file"
}

# A user's folder, away from the clone; the clone as the README's $clone names it (its build
# tree and its demo folder); a home of its own, no display (a run then goes headless by
# itself), no settings file.
work="$scratch/work"
home="$scratch/home"
clone="$scratch/clone"
mkdir -p "$work" "$home" "$scratch/bin" "$clone"
ln -s "$binary_dir" "$clone/build"
ln -s "$source_dir/demo" "$clone/demo"
ln -s "$binary_dir/gantrova" "$scratch/bin/gantrova"
export HOME="$home" PATH="$scratch/bin:$PATH" clone
# What the clone holds now: the examples add nothing to it.
clone_files() { git -C "$source_dir" status --porcelain --untracked-files=all 2> /dev/null || true; }
clone_before="$(clone_files)"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_DATA_HOME SDL_VIDEODRIVER SDL_AUDIODRIVER

# Runs an example block in the user's folder; its commands must all succeed. Paths under
# /tmp are kept in the scratch folder instead.
run_example() {
    local name="$1" text
    text="$(sed "s|/tmp/|$scratch/tmp/|g" "$(block "$name")")"
    mkdir -p "$scratch/tmp"
    echo "readme: running $name" >&2
    (cd "$work" && bash -euo pipefail -c "$text" > "$scratch/$name.out" 2> "$scratch/$name.err") ||
        { tail -n 20 "$scratch/$name.err" >&2; fail "the example $name failed:"$'\n'"$text"; }
}

# The scripted controller, on the demo disc.
run_example scripted-controller-1
[[ -s "$scratch/tmp/menu.png" ]] || fail "the scripted-controller example wrote no /tmp/menu.png"

# Checking a disc: the synopsis without its optional parts.
sed 's/ \[[^]]*\]//g' "$(block checking-a-disc-1)" > "$scratch/blocks/checking-a-disc-plain.sh"
run_example checking-a-disc-plain

# Making a menu disc, step by step.
for step in 1 2 3 4 5 6 7; do run_example "making-a-menu-disc-$step"; done
for made in mydisc/APPS/HELLO mydisc/THUMBS/HELLO.JPG pages/page-1.png pages/sheet.png disc.iso card.ps2; do
    [[ -s "$work/$made" ]] || fail "Making a menu disc made no $made"
done
# The card's menu came up from the card alone.
grep -q "gantrova.xml Cargado" "$scratch/making-a-menu-disc-7.out" ||
    fail "the card made in step 7 shows no menu"

# The couch example's programs come with the packages scripts/install-deps.sh installs.
programs="$(grep -o 'exec [A-Za-z0-9_.-]*' "$(block your-programs-on-a-couch-pc-1)" | cut -d' ' -f2)"
[[ -n "$programs" ]] || fail "the couch example starts no program"
for program in $programs; do
    path="$(command -v "$program")" || fail "the couch example runs $program, which is not installed"
    package="$(dpkg -S "$(readlink -f "$path")" 2> /dev/null | head -n 1 | cut -d: -f1)"
    grep -qx "${package:-none}" "$source_dir/scripts/packages.txt" ||
        fail "the couch example runs $program (package '${package:-none}'), not in scripts/packages.txt"
done

# A folder of programs made a menu on a card of its own.
run_example your-programs-on-a-couch-pc-1
grep -q "gantrova.xml Cargado" "$scratch/your-programs-on-a-couch-pc-1.out" ||
    fail "the couch PC example shows no menu"

# The emulator example, on the disc just made.
run_example console-programs-through-an-emulator-1

# The settings files, with what they name made in the home folder.
mkdir -p "$home/Games" "$home/discs"
ln -s "$binary_dir/demo-disc" "$home/Games/demo-disc"
ln -s "$work/mydisc" "$home/discs/mydisc"
gantrova card format "$home/Games/card.ps2"
gantrova card format "$home/discs/mycard.ps2"
for example in settings-file-1 use-it-as-your-launcher-2; do
    mkdir -p "$home/.config/gantrova"
    cp "$(block "$example")" "$home/.config/gantrova/gantrova.conf"
    (cd "$work" && gantrova --headless --until 8000 > "$scratch/$example.out" 2> "$scratch/$example.err") ||
        { cat "$scratch/$example.err" >&2; fail "the settings example $example is refused"; }
    grep -q "gantrova.xml Cargado" "$scratch/$example.out" || fail "the settings example $example shows no menu"
done
# The layout example, with the mapping file it names: taken, and the menu shows.
: > "$home/gamecontrollerdb.txt"
cp "$(block settings-file-2)" "$home/.config/gantrova/gantrova.conf"
(cd "$work" && gantrova --headless --disc "$binary_dir/demo-disc" --until 8000 > "$scratch/layout.out" 2> "$scratch/layout.err") ||
    { cat "$scratch/layout.err" >&2; fail "the layout example is refused"; }
grep -q "gantrova.xml Cargado" "$scratch/layout.out" || fail "the layout example shows no menu"
[[ "$(clone_files)" == "$clone_before" ]] || fail "the examples left files in the clone: $(clone_files)"
[[ "$(ls -A "$clone")" == $'build\ndemo' ]] || fail "the examples left files in the clone: $(ls -A "$clone")"
echo "readme: every example ran" >&2
