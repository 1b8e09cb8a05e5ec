#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ledprog-cli.exe under Wine against the emulated receiver behind Debian's ser2net
# on loopback: Winsock's side of the network port. rfc2217:// and socket://, IPv4
# and IPv6: firmware, read (the table's bytes as the receiver holds them), write,
# verify; a server that refuses the connection.
#   remote_test.sh SIM CLI.exe
set -uo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
sim="$1"
cli="$2"
command -v ser2net >/dev/null || { echo "ser2net is not installed" >&2; exit 1; }
work="$(mktemp -d)"
sim_pid=""
ser2net_pid=""
stop() {
    [ -n "$ser2net_pid" ] && kill -TERM "$ser2net_pid" 2>/dev/null
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT

# Free loopback ports, found by binding port 0 (and closed again for ser2net).
free_port() {
    python3 -c 'import socket,sys
s = socket.socket(socket.AF_INET6 if sys.argv[1] == "6" else socket.AF_INET)
s.bind(("::1" if sys.argv[1] == "6" else "127.0.0.1", 0)); print(s.getsockname()[1])' "$1"
}
telnet4="$(free_port 4)"
raw4="$(free_port 4)"
telnet6="$(free_port 6)"
closed="$(free_port 4)"

"$(dirname "$sim")/../files/ledprog-start-table" "$work/start.tbl"
coproc SIM { exec "$sim" --image "$work/start.tbl"; }
sim_pid=$SIM_PID
pty=""
if ! read -r -t 10 pty <&"${SIM[0]}" || [ -z "$pty" ]; then
    echo "The receiver emulator did not start." >&2
    exit 1
fi
cat >"$work/ser2net.yaml" <<YAML
connection: &telnet4
  accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet4
  connector: serialdev,$pty,19200n81,local
  options:
    kickolduser: true
connection: &raw4
  accepter: tcp,127.0.0.1,$raw4
  connector: serialdev,$pty,19200n81,local
  options:
    kickolduser: true
connection: &telnet6
  accepter: telnet(rfc2217),tcp,::1,$telnet6
  connector: serialdev,$pty,19200n81,local
  options:
    kickolduser: true
YAML
ser2net -n -d -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
ser2net_pid=$!
listening() { ss -ltnH "sport = :$1" | grep -q .; }
for _ in $(seq 200); do
    listening "$telnet4" && listening "$raw4" && listening "$telnet6" && break
    kill -0 "$ser2net_pid" 2>/dev/null || { cat "$work/ser2net.log" >&2; exit 1; }
    sleep 0.05
done

# shellcheck source=tests/windows/verdicts.sh
. "$(dirname "$0")/verdicts.sh"
# check NAME STATUS OUT-PATTERN ERR-PATTERN -- CLI-ARGS...
check() {
    local name="$1" want_status="$2" want_out="$3" want_err="$4"
    shift 5
    local status=0
    "$scripts/wine-run" "$cli" "$@" >"$work/out" 2>"$work/err" || status=$?
    expect_output "$name" "$want_status" "$want_out" "$want_err" "$status" "$work/out" "$work/err"
}
# The data of two tables (bytes 0..4093): the stamp after it (4094..4099) is the bank's.
same_data() {
    if cmp -s -n 4094 "$1" "$2"; then
        pass "$3"
    else
        fail "$3: $(cmp -n 4094 "$1" "$2" 2>&1)"
    fi
}

for url in "rfc2217://127.0.0.1:$telnet4" "socket://127.0.0.1:$raw4" "rfc2217://[::1]:$telnet6"; do
    check "firmware $url" 0 'Model : FLEX    Version = 2\.40' '' -- --port "$url" firmware
    rm -f "$work/read.tbl"
    check "read $url" 0 '' 'Read Sucess!' -- --port "$url" read -o "$(winpath "$work/read.tbl")"
    same_data "$work/read.tbl" "$work/start.tbl" "read $url gives the receiver's data"
    check "write $url" 0 '' 'Transmit Success!' -- --port "$url" write "$(winpath "$work/start.tbl")"
    check "verify $url" 0 '' 'Verify Success!' -- --port "$url" verify "$(winpath "$work/start.tbl")"
done
check "refused connection" 1 '' "ledprog-cli: The target board is not found !
.*rfc2217://127\.0\.0\.1:$closed.*refused.*" -- --port "rfc2217://127.0.0.1:$closed" firmware

verdicts_end
