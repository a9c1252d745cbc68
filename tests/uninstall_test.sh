#!/usr/bin/env bash
# scripts/uninstall.sh takes back what `cmake --install` put in place: installed into a
# scratch prefix, every file of the install manifest is gone afterwards, with Gantrova's
# own folders, while the user's files beside them stay. A manifest line that is no
# absolute path to a file is left alone and said, and the status is 1.
#
# Usage: uninstall_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
scratch="$(mktemp -d)"
manifest="$build/install_manifest.txt"
# The build's own manifest (an install of the user's) is put back as it was.
[[ -f "$manifest" ]] && cp -p "$manifest" "$scratch/manifest.kept"
restore() {
    if [[ -f "$scratch/manifest.kept" ]]; then cp -p "$scratch/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$scratch"
}
trap restore EXIT
fail() { echo "uninstall: $*" >&2; exit 1; }
uninstall="$source_dir/scripts/uninstall.sh"

prefix="$scratch/prefix"
# The user's own files, in folders an installation shares.
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo mine > "$prefix/bin/mine"
echo mine > "$prefix/share/applications/other.desktop"
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
[[ -x "$prefix/bin/gantrova" && -f "$prefix/lib/gantrova/demo-disc/GANTROVA.XML" ]] ||
    fail "the installation is not where it was asked to be"
cp "$manifest" "$scratch/installed.txt"
[[ $(wc -l < "$scratch/installed.txt") -gt 5 ]] || fail "the manifest lists too little"

"$uninstall" "$build" 2> "$scratch/uninstall.err" || { cat "$scratch/uninstall.err" >&2; fail "uninstall failed"; }
while IFS= read -r path || [[ -n "$path" ]]; do
    [[ ! -e "$path" && ! -L "$path" ]] || fail "still there: $path"
done < "$scratch/installed.txt"
for folder in lib/gantrova share/doc/gantrova; do
    [[ ! -e "$prefix/$folder" ]] || fail "the folder $folder is still there"
done
[[ -f "$prefix/bin/mine" && -f "$prefix/share/applications/other.desktop" ]] || fail "a file of the user's went"
# Nothing of Gantrova's is left anywhere under the prefix.
left="$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
[[ "$left" == "./bin/mine ./share/applications/other.desktop " ]] || fail "left behind: $left"
# Again: nothing to remove, and that is no failure.
"$uninstall" "$build" 2> "$scratch/again.err" || fail "a second uninstall failed"
grep -q "removed 0 files" "$scratch/again.err" || fail "a second uninstall removed something"

# Manifests that are not what cmake --install writes: each bad line is said and left alone.
fake="$scratch/fake-build"
mkdir -p "$fake" "$scratch/keep/folder"
echo keep > "$scratch/keep/file"
for line in "relative/path" "$scratch/keep/folder" "$scratch/keep/../keep/file"; do
    printf '%s\n' "$line" > "$fake/install_manifest.txt"
    if "$uninstall" "$fake" 2> "$scratch/bad.err"; then fail "a manifest line '$line' was taken"; fi
    grep -q "left alone" "$scratch/bad.err" || fail "a manifest line '$line' was not said"
    [[ -f "$scratch/keep/file" && -d "$scratch/keep/folder" ]] || fail "'$line' removed something"
done
# No manifest: said, status 1.
rm "$fake/install_manifest.txt"
if "$uninstall" "$fake" 2> "$scratch/none.err"; then fail "no manifest was taken"; fi
grep -q "nothing was installed" "$scratch/none.err" || fail "no manifest was not said"
echo "uninstall: an installation taken back" >&2
