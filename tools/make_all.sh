#!/bin/sh
# Regenerates every built-in resource under resources/ and the contact sheet in docs/.
# Needs Debian's python3-pil, fonts-dejavu-core and fonts-dejavu-extra (scripts/packages.txt).
set -e
cd "$(dirname "$0")"
PY=/usr/bin/python3
$PY make_fonts.py
$PY make_pictures.py
$PY make_pcx.py
$PY make_song.py
$PY make_icon.py
$PY make_irx.py
$PY make_about.py
$PY make_desktop_icon.py
$PY make_web_loader.py
$PY contact_sheet.py
