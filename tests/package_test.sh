#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root and checks
# what a user gets: the program, its manual page, a valid desktop entry with its icon, the
# demo disc, and that the unpacked program runs the demo disc to its first menu.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" > "$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/gantrova_*.deb) || fail "no gantrova_*.deb made"
dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root"

for file in usr/bin/gantrova usr/share/man/man6/gantrova.6 \
            usr/share/applications/gantrova.desktop \
            usr/share/icons/hicolor/256x256/apps/gantrova.png \
            usr/share/gantrova/demo-disc/GANTROVA.XML usr/share/gantrova/demo-disc/APPS/DEMO.ELF; do
    [[ -f "$root/$file" ]] || fail "missing /$file"
done
[[ -x "$root/usr/bin/gantrova" ]] || fail "/usr/bin/gantrova is not executable"
[[ -x "$root/usr/share/gantrova/demo-disc/APPS/HELLO.SH" ]] || fail "demo script lost its execute bit"
desktop-file-validate "$root/usr/share/applications/gantrova.desktop" || fail "desktop entry invalid"
grep -qx 'Categories=Game;' "$root/usr/share/applications/gantrova.desktop" || fail "not in Game"
file "$root/usr/share/icons/hicolor/256x256/apps/gantrova.png" | grep -q '256 x 256' ||
    fail "icon is not 256x256"
man -l "$root/usr/share/man/man6/gantrova.6" > /dev/null 2>&1 || fail "manual page does not format"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libjpeg62-turbo libopenmpt; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# The unpacked program on its own demo disc, as `gantrova --disc /usr/share/gantrova/demo-disc`.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$root/usr/bin/gantrova" --headless \
    --disc "$root/usr/share/gantrova/demo-disc" --card "$scratch/mc0" --until 6000 \
    --screenshot "$scratch/menu.png" > "$scratch/out.log" 2> "$scratch/err.log" ||
    { cat "$scratch/err.log" >&2; fail "the unpacked program did not run the demo disc"; }
[[ -s "$scratch/menu.png" ]] || fail "no screenshot from the unpacked program"
[[ -f "$scratch/mc0/GANTROVA/DEMO.ELF" ]] ||
    fail "the demo disc's installation did not reach the card"
echo "package: $(basename "$deb") ok"
