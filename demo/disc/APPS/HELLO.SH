#!/bin/sh
# A script item of the demo disc: it runs by the interpreter its first line names.
# It writes its line to the log and, when there is a display, shows it in a small window.
line="Hello from the demo disc's script (boot method ${GANTROVA_BOOT_METHOD:-unknown})"
echo "$line"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${SDL_VIDEODRIVER:-}" != dummy ]; then
    if command -v zenity >/dev/null 2>&1; then
        zenity --info --title="Hello script" --text="$line"
    elif command -v xmessage >/dev/null 2>&1; then
        xmessage -center -title "Hello script" "$line"
    fi
fi
exit 0
