# Shared by the X11 tests: a private home and folders, a tray host, and
# helpers to wait for windows. Needs DISPLAY (the test script's Xvfb).
set -euo pipefail
KAPSEL=$1
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY: run through scripts/test"; exit 1; }
WORK=$(mktemp -d /tmp/kapsel-x11-XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$WORK/cwd"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.2
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

start_tray() {
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 0.5
}

# wait_window NAME [SECONDS]: prints the id of a visible window named NAME.
wait_window() {
  local name=$1 secs=${2:-15} id=""
  for _ in $(seq 1 $((secs * 10))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

visible_count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }

write_ini() {
  printf '500\r\n1\r\n1\r\n0\r\n%s/kapsel.bmp\r\n0\r\nxdg-open %%BMP\r\nt\r\nxdg-open\r\n%s/kapsel.bmp\r\n0\r\n0\r\n0\r\n1\r\n' \
    "$HOME" "$HOME" > "$WORK/cwd/kapsel.ini"
}

MAIN_TITLE='カプセル  V１．４０'
