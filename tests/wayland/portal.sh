#!/usr/bin/env bash
# Captures through the desktop portal: a stand-in portal on a private session
# bus answers with a known PNG, a denial (1) or a cancellation (2). Scripted
# captures: the image equals the PNG, the portal's file in a scratch folder is
# removed (one elsewhere is kept), denial and cancellation give no image and
# say why; the active window goes to the portal's active-window target where
# version 3 offers it, else to its interactive mode. A running Kapsel on sway:
# a denied capture leaves no image window and no busy state, the next one
# works.
source "$(dirname "$0")/common.sh"
export KAPSEL_CAPTURE=portal
convert -size 320x200 gradient:red-blue \( -size 320x200 gradient:lime-black -rotate 90 -resize 320x200! \) -compose difference -composite -depth 8 -type TrueColor "PNG24:$WORK/known.png"

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$WORK/bus" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$WORK/bus" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus")
export DBUS_SESSION_BUS_ADDRESS
[ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no private session bus"

PORTAL=""
start_portal() { # RESPONSE VERSION TARGETS [FOLDER]
  [ -z "$PORTAL" ] || { kill "$PORTAL" 2>/dev/null || true; wait "$PORTAL" 2>/dev/null || true; }
  : > "$WORK/portal.log"
  QT_QPA_PLATFORM=offscreen "$HELPER" portal "${PORTAL_PNG:-$WORK/known.png}" "$WORK/portal.log" "$@" >/dev/null 2>&1 &
  PORTAL=$!
  PIDS+=($PORTAL)
  for _ in $(seq 1 50); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.portal.Desktop 2>/dev/null | grep -q 'boolean true' && return 0
    sleep 0.1
  done
  fail "stand-in portal did not start"
}
handed_file() { sed -n 's/.* file=//p' "$WORK/portal.log" | tail -n 1; }

# --- scripted captures, offscreen: no compositor at all ---------------------------
export QT_QPA_PLATFORM=offscreen
start_portal 0 2 0
kapsel_shot --capture desktop --delay 0 --output "$WORK/desk.png" || fail "portal capture failed"
# The portal cannot read the screen over and over: the scrolling capture
# says so at once, before any countdown, and writes nothing.
said_at=$(date +%s%N)
if kapsel_shot --capture scroll --delay 3000 --output "$WORK/scroll.png" 2>"$WORK/scroll.err"; then
  fail "a scrolling capture through the portal succeeded"
fi
[ $(( ($(date +%s%N) - said_at) / 1000000 )) -lt 2900 ] || fail "the scrolling capture ran the countdown first"
grep -q "スクロールキャプチャは使えません" "$WORK/scroll.err" || fail "scroll via the portal: $(cat "$WORK/scroll.err")"
[ ! -e "$WORK/scroll.png" ] || fail "scroll via the portal wrote a file"
same_pixels "$WORK/desk.png" "$WORK/known.png" || fail "portal capture differs from the portal's PNG"
grep -q '^interactive=0 modal=1 target=- ' "$WORK/portal.log" || fail "desktop asked as: $(cat "$WORK/portal.log")"
F=$(handed_file)
[ -n "$F" ] && [ ! -e "$F" ] || fail "the portal's file in the temporary folder was left: $F"

# A file the portal put elsewhere (the pictures folder) is the user's.
mkdir -p "$HOME/Pictures"
start_portal 0 2 0 "$HOME/Pictures"
kapsel_shot --capture desktop --delay 0 --output "$WORK/desk2.png" || fail "portal capture (pictures) failed"
F=$(handed_file)
[ -f "$F" ] || fail "a portal file outside the scratch folders was removed"

# A file that does not read as a picture (text, a cut-off PNG) stays where
# the portal put it; the reader's complaint goes to the log only.
echo "not a picture" > "$WORK/text.png"
head -c 300 "$WORK/known.png" > "$WORK/cut.png"
for bad in text cut; do
  PORTAL_PNG=$WORK/$bad.png start_portal 0 2 0
  if kapsel_shot --capture desktop --delay 0 --output "$WORK/$bad-out.png" 2>"$WORK/$bad.err"; then
    fail "a $bad file from the portal gave a capture"
  fi
  F=$(handed_file)
  [ -n "$F" ] && [ -f "$F" ] || fail "the portal's $bad file that did not read was removed: $F"
  rm -f "$F"
  ! grep -qi "libpng" "$WORK/$bad.err" || fail "the reader's complaint reached the user: $(cat "$WORK/$bad.err")"
  grep -q "受け取れませんでした" "$WORK/$bad.err" || fail "a $bad file was not explained: $(cat "$WORK/$bad.err")"
done

for case in "1 許可しませんでした" "2 取り消されました"; do
  set -- $case
  start_portal "$1" 2 0
  rm -f "$WORK/refused.png"
  if kapsel_shot --capture desktop --delay 0 --output "$WORK/refused.png" 2>"$WORK/refused.err"; then
    fail "response $1 gave a capture"
  fi
  [ ! -e "$WORK/refused.png" ] || fail "response $1 wrote a file"
  grep -q "$2" "$WORK/refused.err" || fail "response $1 said: $(cat "$WORK/refused.err")"
done

# Active window without a compositor that tells: version 3's active-window
# target where offered, else the portal's interactive mode.
start_portal 0 3 9
kapsel_shot --capture active --delay 0 --output "$WORK/active3.png" || fail "active window (portal 3) failed"
grep -q '^interactive=0 modal=1 target=8 ' "$WORK/portal.log" || fail "active window asked as: $(cat "$WORK/portal.log")"
same_pixels "$WORK/active3.png" "$WORK/known.png" || fail "active window (portal 3) differs"
start_portal 0 2 0
kapsel_shot --capture active --delay 0 --output "$WORK/active2.png" 2>"$WORK/active2.err" || fail "active window (portal 2) failed"
grep -q '^interactive=1 modal=1 target=- ' "$WORK/portal.log" || fail "active window asked as: $(cat "$WORK/portal.log")"
grep -q 'ポータルの画面' "$WORK/active2.err" || fail "the interactive fallback was not explained"

# No portal at all: said, nothing written.
kill "$PORTAL"; wait "$PORTAL" 2>/dev/null || true; PORTAL=""
if kapsel_shot --capture desktop --delay 0 --output "$WORK/none.png" 2>"$WORK/none.err"; then
  fail "a capture without a portal succeeded"
fi
[ ! -e "$WORK/none.png" ] || fail "a file was written without a portal"
# The way asked for is missing, not every way the desktop might have.
grep -q "KAPSEL_CAPTURE=portal" "$WORK/none.err" || fail "no portal was explained as: $(cat "$WORK/none.err")"
! grep -q "スクリーンコピーも" "$WORK/none.err" || fail "no portal was blamed on the desktop: $(cat "$WORK/none.err")"

# --- a running Kapsel on sway, the portal forced --------------------------------------
export QT_QPA_PLATFORM=wayland
start_sway
start_portal 1 2 0
DELAY=100 AUTOSAVE=1 AUTOFILE=$WORK/gui.bmp write_ini
start_kapsel
"$HELPER" pointer 1280 800 move 557 70 press release
asked() { grep -q 'interactive=0' "$WORK/portal.log"; }
for _ in $(seq 1 100); do asked && break; sleep 0.1; done
asked || fail "the running Kapsel did not ask the portal"
# The window went before the portal was asked; it comes back once the
# denial is handled.
wait_title 'カプセル  V１．４０' 10 || fail "main window not back after a denied capture"
[ ! -e "$WORK/gui.bmp" ] || fail "a denied capture saved an image"
start_portal 0 2 0
"$HELPER" pointer 1280 800 move 557 70 press release
wait_file "$WORK/gui.bmp" || fail "the capture after a denied one did not run (busy state left?)"
convert "$WORK/gui.bmp" "$WORK/gui.png"
same_pixels "$WORK/gui.png" "$WORK/known.png" || fail "the running Kapsel's portal capture differs"
wait_title 'カプセル  V１．４０ - KPS_DOC1' || fail "no image window after the portal capture"

# A portal that never answers: after a moment a note says the capture is
# pending; its 中止 brings the window back at once and closes the
# request on the bus.
ms() { echo $(($(date +%s%N) / 1000000)); }
# click_stop: a click on the note's 中止, at the bottom right of its window.
click_stop() {
  local x y w h
  read -r x y w h < <(swaymsg -t get_tree | jq -r '.. | objects | select(.name? == "カプセル") |
    "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"')
  "$HELPER" pointer 1280 800 move $((x + w - 52)) $((y + h - 23)) press release
}
start_portal 9 2 0
"$HELPER" pointer 1280 800 move 557 70 press release
wait_title 'カプセル' 10 || fail "no note while the portal kept the capture waiting"
wait_gone 'カプセル  V１．４０ - KPS_DOC1' 5 || fail "the main window stayed while waiting"
T0=$(ms)
click_stop
wait_title 'カプセル  V１．４０ - KPS_DOC1' 10 || fail "the main window did not come back after 中止"
echo "main window back $(($(ms) - T0)) ms after 中止"
wait_gone 'カプセル' 5 || fail "the note stayed after 中止"
grep -q '^close=/org/freedesktop/portal/desktop/request/' "$WORK/portal.log" || fail "the request was not closed: $(cat "$WORK/portal.log")"

# The same from the command line, stopped by Esc: exit 1, nothing written,
# said why.
: > "$WORK/portal.log"
(cd "$WORK/cwd" && exec "$KAPSEL" --capture desktop --delay 0 --output "$WORK/hang.png" 2>"$WORK/hang.err") &
SHOT=$!
PIDS+=($SHOT)
wait_title 'カプセル' 10 || fail "no note for the command line's pending capture"
T0=$(ms)
# Esc does the same (typed through a virtual keyboard, given a moment to
# appear on the seat).
XDG_RUNTIME_DIR=$SWAY_RUNTIME wtype -s 600 -k Escape
for _ in $(seq 1 100); do kill -0 "$SHOT" 2>/dev/null || break; sleep 0.1; done
RC=0; wait "$SHOT" || RC=$?
echo "command line ended $(($(ms) - T0)) ms after 中止"
[ "$RC" = 1 ] || fail "a stopped command-line capture ended with $RC"
[ ! -e "$WORK/hang.png" ] || fail "a stopped capture wrote a file"
grep -q "取り消されました" "$WORK/hang.err" || fail "a stopped capture said: $(cat "$WORK/hang.err")"
grep -q '^close=' "$WORK/portal.log" || fail "the command line's request was not closed"

# The compositor goes away: the program ends and says so in its language.
kill "$SWAY"
for _ in $(seq 1 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$APP" 2>/dev/null || fail "the program outlived its compositor"
grep -q "コンポジターとの接続が切れた" "$WORK/kapsel.log" || fail "the lost compositor was not said: $(tail -3 "$WORK/kapsel.log")"
echo "1 passed, 0 failed"
