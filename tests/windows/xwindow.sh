# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Finding and closing a Wine program's windows on the display with-display made,
# for the Windows suites' scripts (sourced).

# find_window PID REGEX: prints the first window whose name matches, waiting up to
# a minute while the program PID runs. xdotool's search ends at an X error when a
# window goes away while it looks (Wine makes and drops short-lived windows as a
# program starts), so it looks again.
find_window() {
    local pid="$1" regex="$2" deadline=$((SECONDS + 60)) found
    while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$pid" 2>/dev/null; do
        found="$(timeout $((deadline - SECONDS)) xdotool search --sync --name "$regex" 2>/dev/null |
            head -n1)"
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
    done
    return 1
}

# activate_window WINDOW: makes WINDOW the active one, waiting up to 30 s. A window
# can be found by its name before openbox manages it; until then activating it
# fails (no _NET_WM_DESKTOP) and keys sent meanwhile reach no window.
activate_window() {
    local window="$1" deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if xdotool windowactivate --sync "$window" 2>/dev/null &&
            [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; then
            return 0
        fi
        sleep 0.2
    done
    echo "window $window could not be made active" >&2
    return 1
}

# close_window PID [WINDOW]: closes the window as a person does (openbox takes
# Alt+F4) and waits for the program PID to end. A program still running after
# that is ended with the prefix's other programs, so that it cannot hold up the
# next test; the close counts as failed.
close_window() {
    local pid="$1" window="${2:-}"
    [ -n "$window" ] && activate_window "$window" && xdotool key alt+F4
    if timeout 30 tail --pid="$pid" -f /dev/null; then
        return 0
    fi
    echo "the window did not close" >&2
    WINEPREFIX="$LEDPROG_WINE_PREFIX" wineserver -k 2>/dev/null
    return 1
}
