#!/bin/sh
# Runs a test program on a private virtual X display, for the tests that need a window system with
# drag and drop (the offscreen platform has none). Usage: under-x11.sh XVFB COMMAND [ARGS...]
set -u
xvfb=$1
shift
dir=$(mktemp -d) || exit 1
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
# The server picks a free display and writes its number to fd 3 once it accepts clients.
"$xvfb" -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
tries=0
while [ ! -s "$dir/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "the virtual X display did not start:" >&2
        cat "$dir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
# No session bus runs here. Left unset, the D-Bus library would try to launch one for the display
# and leak a buffer when that fails; an address that leads nowhere just fails.
mkdir -p "$dir/runtime" && chmod 700 "$dir/runtime"
DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$dir/runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/no-bus" "$@"
