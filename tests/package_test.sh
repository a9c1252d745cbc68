#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root and checks
# what a user gets: the program, its manual page, a valid desktop entry with its icon, the
# demo disc, its copyright and changelog, each dependency named once, no error by lintian,
# and that the unpacked program runs the demo disc to its first menu.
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

# The demo disc carries a program built for this machine: it lives under /usr/lib.
disc=usr/lib/gantrova/demo-disc
for file in usr/bin/gantrova usr/share/man/man6/gantrova.6.gz \
            usr/share/applications/gantrova.desktop \
            usr/share/icons/hicolor/256x256/apps/gantrova.png \
            usr/share/doc/gantrova/copyright usr/share/doc/gantrova/changelog.gz \
            $disc/GANTROVA.XML $disc/APPS/DEMO.ELF; do
    [[ -f "$root/$file" ]] || fail "missing /$file"
done
[[ -x "$root/usr/bin/gantrova" ]] || fail "/usr/bin/gantrova is not executable"
[[ -x "$root/$disc/APPS/HELLO.SH" ]] || fail "demo script lost its execute bit"
[[ ! -e "$root/usr/share/gantrova" ]] || fail "/usr/share/gantrova is still there"
grep -qx 'License: Expat' "$root/usr/share/doc/gantrova/copyright" || fail "the copyright file names no licence"
gzip -t "$root/usr/share/man/man6/gantrova.6.gz" || fail "the manual page is not a gzip file"
zcat "$root/usr/share/doc/gantrova/changelog.gz" | head -1 | grep -q "^gantrova ($(dpkg-deb -f "$deb" Version)) " ||
    fail "the changelog does not start with this version"
desktop-file-validate "$root/usr/share/applications/gantrova.desktop" || fail "desktop entry invalid"
grep -qx 'Categories=Game;' "$root/usr/share/applications/gantrova.desktop" || fail "not in Game"
file "$root/usr/share/icons/hicolor/256x256/apps/gantrova.png" | grep -q '256 x 256' ||
    fail "icon is not 256x256"
man -l "$root/usr/share/man/man6/gantrova.6.gz" > /dev/null 2>&1 || fail "manual page does not format"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libjpeg62-turbo libopenmpt; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ "$depends" == *"libsdl2-2.0-0 (>= 2.0.18)"* ]] || fail "Depends lacks SDL 2.0.18: $depends"
twice=$(tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/[ (].*//' | sort | uniq -d)
[[ -z "$twice" ]] || fail "Depends names $twice more than once: $depends"

# No error by lintian (its warnings are shown).
command -v lintian > /dev/null || fail "lintian is not installed (scripts/packages.txt)"
lintian --tag-display-limit 0 "$deb" > "$scratch/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$scratch/lintian.log" >&2 || true
! grep -q '^E: ' "$scratch/lintian.log" || fail "lintian finds errors in $(basename "$deb")"

# The unpacked program on its own demo disc, as `gantrova --disc /usr/lib/gantrova/demo-disc`.
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$root/usr/bin/gantrova" --headless \
    --disc "$root/$disc" --card "$scratch/mc0" --until 6000 \
    --screenshot "$scratch/menu.png" > "$scratch/out.log" 2> "$scratch/err.log" ||
    { cat "$scratch/err.log" >&2; fail "the unpacked program did not run the demo disc"; }
[[ -s "$scratch/menu.png" ]] || fail "no screenshot from the unpacked program"
[[ -f "$scratch/mc0/GANTROVA/DEMO.ELF" ]] ||
    fail "the demo disc's installation did not reach the card"
echo "package: $(basename "$deb") ok"
