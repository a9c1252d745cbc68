#!/usr/bin/env bash
# Removes what `cmake --install` put in place, as its install manifest lists it
# (BUILD/install_manifest.txt, one installed path a line), then the folders of Gantrova's
# own that are left empty. A Debian package is removed by apt instead
# (`apt-get remove gantrova`).
#
# Usage: scripts/uninstall.sh [BUILD_DIR]   (default: build/ of this checkout)
# Run it as the user who installed (root for /usr/local). Only regular files and symbolic
# links named by absolute paths are removed; a folder is removed only when it is empty and
# belongs to Gantrova (a path with a "gantrova" folder in it, such as lib/gantrova).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
manifest="$build/install_manifest.txt"
if [[ ! -f "$manifest" ]]; then
    echo "uninstall: no $manifest: nothing was installed from this build (cmake --install writes it)" >&2
    exit 1
fi

removed=0 missing=0 refused=0
folders=()
while IFS= read -r path || [[ -n "$path" ]]; do
    [[ -z "$path" ]] && continue
    if [[ "$path" != /* || "$path" == *"/../"* || "$path" == *"/./"* ]]; then
        echo "uninstall: not an absolute path, left alone: $path" >&2
        refused=$((refused + 1))
        continue
    fi
    if [[ -L "$path" || -f "$path" ]]; then
        rm -f -- "$path"
        removed=$((removed + 1))
        folders+=("$(dirname -- "$path")")
    elif [[ -e "$path" ]]; then
        echo "uninstall: not a file, left alone: $path" >&2
        refused=$((refused + 1))
    else
        missing=$((missing + 1))
    fi
done < "$manifest"

# Gantrova's own folders, deepest first, while they are empty.
if ((${#folders[@]})); then
    while IFS= read -r folder; do
        while [[ "$folder" == */gantrova/* || "$folder" == */gantrova ]]; do
            rmdir -- "$folder" 2> /dev/null || break
            folder="$(dirname -- "$folder")"
        done
    done < <(printf '%s\n' "${folders[@]}" | sort -u -r)
fi
echo "uninstall: removed $removed files ($missing already gone)" >&2
[[ $refused -eq 0 ]] || exit 1
