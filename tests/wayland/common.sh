# Shared by the Wayland tests: a headless sway of the test's own (run as an
# unprivileged user when the tests run as root: wlroots refuses root), a
# private home and folders for Kapsel, and helpers.
set -euo pipefail
KAPSEL=$(realpath "$1")
HELPER=$(realpath "$2")
WORK=$(mktemp -d /tmp/kapsel-wl-XXXXXX)
chmod 755 "$WORK"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache
export XDG_RUNTIME_DIR=$WORK/runtime TMPDIR=$WORK/tmp
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$WORK/cwd" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY QT_QPA_PLATFORM SWAYSOCK I3SOCK HYPRLAND_INSTANCE_SIGNATURE DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=wayland
source "$(dirname "${BASH_SOURCE[0]}")/../shared.sh"

fail() { echo "FAIL: $*"; [ -f "$WORK/sway.log" ] && tail -5 "$WORK/sway.log"; exit 1; }

# start_sway [CONFIG LINES...]: a headless sway with one 1280 x 800 output
# (more lines configure it); sets WAYLAND_DISPLAY (a path) and SWAYSOCK.
start_sway() {
  local run=$WORK/sway-runtime
  mkdir -p "$run"
  {
    echo "output HEADLESS-1 resolution 1280x800 position 0 0"
    echo "default_border normal 2"
    echo "focus_follows_mouse no"
    echo "seat seat0 hide_cursor 100000"
    for line in "$@"; do echo "$line"; done
  } > "$WORK/sway.cfg"
  chmod 644 "$WORK/sway.cfg"
  local launch=()
  if [ "$(id -u)" = 0 ]; then
    chown 65534:65534 "$run"
    launch=(setpriv --reuid=65534 --regid=65534 --clear-groups --bounding-set=-all --inh-caps=-all)
  fi
  chmod 700 "$run"
  env -i PATH=/usr/bin:/bin HOME="$run" XDG_RUNTIME_DIR="$run" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman "${launch[@]}" sway -c "$WORK/sway.cfg" >"$WORK/sway.log" 2>&1 &
  SWAY=$!
  PIDS+=($SWAY)
  for _ in $(seq 1 100); do
    [ -S "$run/wayland-1" ] && ls "$run"/sway-ipc.*.sock >/dev/null 2>&1 && break
    sleep 0.1
  done
  [ -S "$run/wayland-1" ] || fail "sway did not start"
  export WAYLAND_DISPLAY=$run/wayland-1
  SWAYSOCK=$(ls "$run"/sway-ipc.*.sock | head -n 1)
  export SWAYSOCK
  for _ in $(seq 1 50); do swaymsg -t get_version >/dev/null 2>&1 && break; sleep 0.1; done
  SWAY_RUNTIME=$run
}

# grim_shot OUT [GEOMETRY]: the compositor's own picture (the reference).
grim_shot() {
  if [ -n "${2:-}" ]; then XDG_RUNTIME_DIR=$SWAY_RUNTIME grim -g "$2" "$1"; else XDG_RUNTIME_DIR=$SWAY_RUNTIME grim "$1"; fi
}

# same_pixels A B: zero pixels differ (any size difference fails).
same_pixels() {
  local sa sb
  sa=$(identify -format '%wx%h' "$1") sb=$(identify -format '%wx%h' "$2")
  [ "$sa" = "$sb" ] || { echo "sizes $sa and $sb"; return 1; }
  local n; n=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "$n" = 0 ] || { echo "$n pixels differ"; return 1; }
}

# title_count_test TITLE TEST SECONDS: until the number of windows of that
# title in sway's tree passes the jq TEST ("> 0", "== 0").
title_count_test() {
  for _ in $(seq 1 $(($3 * 10))); do
    swaymsg -t get_tree | jq -e --arg t "$1" "[.. | objects | select(.name? == \$t)] | length $2" >/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# wait_title TITLE [SECONDS]: until a window of that title is in sway's tree.
wait_title() { title_count_test "$1" "> 0" "${2:-15}"; }
# wait_gone TITLE [SECONDS]: until no window of that title is in sway's tree.
wait_gone() { title_count_test "$1" "== 0" "${2:-15}"; }

# fullscreen_windows: how many windows fill their outputs (workspaces have a
# fullscreen mode of their own: windows only).
fullscreen_windows() {
  swaymsg -t get_tree | jq '[.. | objects | select(.type? == "con" and .fullscreen_mode? == 1)] | length'
}

# wait_fullscreen [SECONDS]: until a window fills its output (the range overlay).
wait_fullscreen() {
  local secs=${1:-15}
  for _ in $(seq 1 $((secs * 10))); do
    fullscreen_windows | grep -qv '^0$' && return 0
    sleep 0.1
  done
  return 1
}

# focused_rect: "x y w h" of sway's focused window, and its window_rect and
# deco_rect, on one line: x y w h wx wy ww wh dh.
focused_rect() {
  swaymsg -t get_tree | jq -r '.. | objects | select(.focused? == true) |
    "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height) \(.window_rect.x) \(.window_rect.y) \(.window_rect.width) \(.window_rect.height) \(.deco_rect.height)"'
}

# kapsel_shot ARGS...: a scripted capture from the work folder.
kapsel_shot() { (cd "$WORK/cwd" && "$KAPSEL" "$@"); }

# start_kapsel: the program from the work folder, until its main window is
# up. Sets APP.
start_kapsel() {
  (cd "$WORK/cwd" && exec "$KAPSEL" >>"$WORK/kapsel.log" 2>&1) &
  APP=$!
  PIDS+=($APP)
  wait_title 'カプセル  V１．４０' || fail "main window not shown"
  wait_stable || fail "the screen did not settle after the start"
}

# wait_stable [SECONDS]: until three pictures of the screen in a row, 0.1 s
# apart, are alike: what was just mapped, drawn, rescaled or turned is on
# the screen.
wait_stable() {
  local secs=${1:-10} a=$WORK/stable-a.png b=$WORK/stable-b.png same=0
  grim_shot "$a" || return 1
  for _ in $(seq 1 $((secs * 10))); do
    sleep 0.1
    grim_shot "$b" || return 1
    if [ "$(compare -metric AE "$a" "$b" null: 2>&1 || true)" = 0 ]; then
      same=$((same + 1))
      [ "$same" -ge 2 ] && return 0
    else
      same=0
    fi
    mv "$b" "$a"
  done
  return 1
}


# pixel FILE X Y: "r,g,b" of one pixel, whatever the file's colour type.
pixel() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
# alpha FILE X Y: the opacity of one pixel, 0 to 255 (255 without alpha).
alpha() { convert "$1" -format "%[fx:round(255*p{$2,$3}.a)]" info:; }
