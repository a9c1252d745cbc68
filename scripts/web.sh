#!/usr/bin/env bash
# Builds the browser flavour (GANTROVA_PLATFORM=web) into build-web/: the page (index.html,
# gantrova.js, gantrova.wasm with the demo disc built in) and the node program
# (gantrova-node.js, the native command line over host paths).
#
#   scripts/web.sh            install what is missing, build the libraries once, build the flavour
#   scripts/web.sh --serve    ... then serve build-web/ on 127.0.0.1 (GANTROVA_WEB_PORT, default 8000)
#   scripts/web.sh --deps     only the libraries
#
# Everything comes from Debian's packages: emscripten, nodejs and chromium installed with apt,
# and the libraries the flavour links (zlib, libpng, libjpeg-turbo, libopenmpt, libcdio's
# ISO 9660 library) built with emcc from Debian's own source packages (apt-get source) into
# build-web-deps/ (GANTROVA_WEB_DEPS), once: a later run reuses them. emscripten's ports
# download their sources, so none is used. Run it as it is: its builds run under nice.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
deps="${GANTROVA_WEB_DEPS:-$top/build-web-deps}"
out="${GANTROVA_WEB_BUILD:-$top/build-web}"
prefix="$deps/prefix"
jobs=2
serve=0
deps_only=0
for argument in "$@"; do
    case "$argument" in
        --serve) serve=1 ;;
        --deps) deps_only=1 ;;
        -h | --help)
            sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        *)
            echo "gantrova: web.sh: unknown option '$argument' (--serve, --deps, --help)" >&2
            exit 2
            ;;
    esac
done

say() { echo "web.sh: $*" >&2; }

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# ---- Tools from Debian's packages -------------------------------------------------------
install_missing() {
    local missing=()
    for package in emscripten node-acorn chromium python3-websocket dpkg-dev cmake make; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    command -v node > /dev/null || missing+=(nodejs)
    if ((${#missing[@]})); then
        say "installing ${missing[*]}"
        as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# apt-get source needs a deb-src entry; Debian's own bookworm main is added when none is there.
ensure_deb_src() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
    say "adding Debian's bookworm source packages to apt's sources"
    as_root tee /etc/apt/sources.list.d/gantrova-deb-src.sources > /dev/null << 'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -qq
}

# emscripten's environment: its shipped cache is read-only, so a writable copy of it, and its
# JavaScript tools find Debian's node modules.
emscripten_environment() {
    local shipped
    shipped="$(em-config CACHE)"
    if [[ ! -f "$deps/em-cache/.copied" ]]; then
        say "copying emscripten's cache ($shipped) to $deps/em-cache"
        rm -rf "$deps/em-cache"
        mkdir -p "$deps"
        cp -a "$shipped" "$deps/em-cache"
        rm -f "$deps/em-cache/cache.lock"
        touch "$deps/em-cache/.copied"
    fi
    export EM_CACHE="$deps/em-cache" EM_FROZEN_CACHE=
    local acorn
    acorn="$(dpkg -L node-acorn | grep '/acorn/package.json$')"
    acorn="${acorn%%$'\n'*}"
    NODE_PATH="$(dirname "$(dirname "$acorn")")"
    export NODE_PATH
    # The libraries built below are found by CMake and pkg-config, and by nothing of the host's.
    export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=
    # Configure checks that run a test program read its exit status as the answer. emcmake's
    # own choice of node passes --experimental-wasm-threads, which a newer node refuses (exit
    # 9), and emscripten 3.1.6's programs load their WebAssembly with fetch where a node has
    # one, which fails on a file path (exit 7): libjpeg-turbo's size of size_t came out as both.
    node="$(command -v node);--no-experimental-fetch"
}

# ---- Libraries from Debian's sources ------------------------------------------------------
# Unpacks the source package NAME into $deps/src (once) and prints its folder.
source_of() {
    local name=$1
    mkdir -p "$deps/src"
    if [[ ! -f "$deps/src/$name.unpacked" ]]; then
        say "apt-get source $name"
        if ! (cd "$deps/src" && apt-get source -qq "$name" > "$name.log" 2>&1); then
            # The archive can lack a package's Debian changes while it has the upstream source
            # (libcdio's, at times): that is unpacked as it is.
            local upstream=("$deps/src/${name}_"*.orig.tar.*)
            if [[ ! -f "${upstream[0]}" ]]; then
                cat "$deps/src/$name.log" >&2
                return 1
            fi
            say "apt-get source $name: no Debian changes to be had; the upstream source as it is"
            tar -xf "${upstream[0]}" -C "$deps/src"
        fi
        # dpkg-source unpacks into NAME-VERSION.
        local unpacked=("$deps/src/$name"-*/)
        echo "${unpacked[0]%/}" > "$deps/src/$name.unpacked"
    fi
    cat "$deps/src/$name.unpacked"
}

# Runs the build of one library once; its time is printed and kept in $deps/times.txt.
build_once() {
    local name=$1
    shift
    [[ -f "$deps/$name.built" ]] && return
    local started=$SECONDS
    say "building $name (log: $deps/$name.build.log)"
    # In a subshell of its own so that the first failing step stops it (errexit does not
    # hold inside a condition).
    set +e
    (
        set -e
        "$@"
    ) > "$deps/$name.build.log" 2>&1
    local status=$?
    set -e
    if ((status != 0)); then
        tail -n 30 "$deps/$name.build.log" >&2
        say "building $name failed"
        exit 1
    fi
    echo "$name $((SECONDS - started)) s" | tee -a "$deps/times.txt" >&2
    touch "$deps/$name.built"
}

cmake_library() {
    local source=$1
    shift
    local build="$deps/build/$(basename "$source")"
    rm -rf "$build"
    nice emcmake cmake -S "$source" -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$node" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
    nice cmake --build "$build" -j"$jobs"
    cmake --install "$build"
}

build_zlib() {
    local source
    source="$(source_of zlib)"
    cd "$source"
    make distclean > /dev/null 2>&1 || true
    CFLAGS="-O2" nice emconfigure ./configure --static --prefix="$prefix"
    nice emmake make -j"$jobs" libz.a
    emmake make install
}

build_libpng() {
    cmake_library "$(source_of libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT="$prefix" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
        -DZLIB_INCLUDE_DIR="$prefix/include"
}

build_libjpeg() {
    cmake_library "$(source_of libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
}

# Autotools' own list of systems (config.sub, 2018 in these packages) predates emscripten:
# the host is named as a bare WebAssembly machine; emcc is the compiler either way.
build_libopenmpt() {
    local source
    source="$(source_of libopenmpt)"
    local build="$deps/build/libopenmpt"
    rm -rf "$build"
    mkdir -p "$build"
    cd "$build"
    # The song is a MOD: none of the optional decoders (MP3, Ogg, FLAC) or players is needed.
    nice emconfigure "$source/configure" --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static \
        --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc \
        --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
        --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac
    nice emmake make -j"$jobs"
    emmake make install
}

build_libcdio() {
    local source
    source="$(source_of libcdio)"
    local build="$deps/build/libcdio"
    rm -rf "$build"
    mkdir -p "$build"
    cd "$build"
    # Only the ISO 9660 library (and the driver layer it stands on) is linked.
    nice emconfigure "$source/configure" --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static --disable-cxx --enable-rock \
        --disable-cpp-progs --disable-example-progs --without-cd-drive --without-cd-info --without-cdda-player \
        --without-cd-read --without-iso-info --without-iso-read --disable-cddb --disable-vcd-info --without-versioned-libs
    nice emmake make -j"$jobs" -C lib/driver
    nice emmake make -j"$jobs" -C lib/iso9660
    emmake make -C lib/driver install
    emmake make -C lib/iso9660 install
    emmake make -C include install
    emmake make install-pkgconfigDATA > /dev/null 2>&1 || cp libcdio.pc libiso9660.pc "$prefix/lib/pkgconfig/"
}

build_libraries() {
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
    build_once zlib build_zlib
    build_once libpng build_libpng
    build_once libjpeg-turbo build_libjpeg
    build_once libopenmpt build_libopenmpt
    build_once libcdio build_libcdio
    # CLI11 is headers only: Debian's, seen through a folder that holds nothing else of the host's.
    if [[ ! -e "$prefix/include/CLI" ]]; then ln -s /usr/include/CLI "$prefix/include/CLI"; fi
}

# The demo disc the page carries: the PC build's (demo/disc with the demo program built as
# APPS/DEMO.ELF), which the page names when an item is launched.
demo_disc() {
    local native="$top/build"
    if [[ ! -f "$native/demo-disc/APPS/DEMO.ELF" ]]; then
        say "building the demo disc in $native (the PC build's demo program)"
        "$top/scripts/install-deps.sh"
        cmake -S "$top" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
        nice cmake --build "$native" -j"$jobs" --target demo-disc
    fi
    echo "$native/demo-disc"
}

build_flavour() {
    local options=(-DCMAKE_CROSSCOMPILING_EMULATOR="$node" -DGANTROVA_PLATFORM=web -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$prefix"
        -DCMAKE_PREFIX_PATH="$prefix" -DGANTROVA_WEB_DEMO_DISC="$(demo_disc)")
    [[ -n "${GANTROVA_WERROR:-}" ]] && options+=(-DGANTROVA_WERROR="$GANTROVA_WERROR")
    nice emcmake cmake -S "$top" -B "$out" "${options[@]}" > /dev/null
    nice cmake --build "$out" -j"$jobs"
}

serve() {
    local port="${GANTROVA_WEB_PORT:-8000}"
    echo "Serving $out on http://127.0.0.1:$port/ (Ctrl+C ends it)"
    cd "$out"
    exec python3 -m http.server --bind 127.0.0.1 "$port"
}

install_missing
ensure_deb_src
emscripten_environment
build_libraries
((deps_only)) && exit 0
build_flavour
((serve)) && serve
exit 0
