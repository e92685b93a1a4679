# Shared by the X11 and Wayland test scripts (sourced once they have made
# WORK and HOME): the processes they start (PIDS, ended with the script, by
# process id) and the work folder's removal (kept with KEEP=1), the settings
# file, and waiting for a file.

PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if declare -F keeper_pids >/dev/null; then
    for p in $(keeper_pids); do kill "$p" 2>/dev/null || true; done
  fi
  sleep 0.3
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT

# write_ini: kapsel.ini from the variables DELAY FRAME CLIP AUTOSAVE AUTOFILE
# RUNEXT EXTPROG TRAY POPUP TYPE (defaults as a fresh start writes them).
write_ini() {
  printf '%s\r\n' "${DELAY:-500}" "${FRAME:-1}" "${CLIP:-1}" "${AUTOSAVE:-0}" "${AUTOFILE:-$HOME/kapsel.bmp}" \
    "${RUNEXT:-0}" "${EXTPROG:-xdg-open %BMP}" "t" "xdg-open" "$HOME/kapsel.bmp" "${TRAY:-0}" "${POPUP:-0}" \
    "${TYPE:-0}" 1 \
    > "$WORK/cwd/kapsel.ini"
}

# wait_file PATH [SECONDS]: until the file exists and has stopped growing.
wait_file() {
  local f=$1 secs=${2:-15} last=-1
  for _ in $(seq 1 $((secs * 10))); do
    if [ -f "$f" ]; then
      local now; now=$(stat -c %s "$f")
      [ "$now" = "$last" ] && [ "$now" -gt 0 ] && return 0
      last=$now
    fi
    sleep 0.1
  done
  return 1
}

# The scrolling capture's tests, with the script's show_page (sets X Y W H
# to the test page's area on the screen) and close_page, and PAGE.
# scroll_in_background ARGS...: a capture of that area in the background
# (CAP), its standard error in err.txt.
scroll_in_background() {
  (timeout 120 "$KAPSEL" --capture scroll --region "$X,$Y,${W}x$H" --delay 0 "$@" >/dev/null 2>"$WORK/err.txt") &
  CAP=$!
  PIDS+=($CAP)
}
# scroll_variants: each variant of the page scrolled to its end and the
# picture compared with the page.
scroll_variants() {
  local v start
  for v in "--rows 1500" "--rows 1500 --header 40 --footer 30" "--rows 1500 --scrollbar" \
    "--rows 1200 --smooth --header 24" "--rows 200" "--rows 1500 --repeat 300,420,100" "--rows 20000"; do
    # shellcheck disable=SC2086 # the variant's words
    show_page $v
    rm -f "$WORK/out.png"
    start=$SECONDS
    timeout 240 "$KAPSEL" --capture scroll --region "$X,$Y,${W}x$H" --delay 0 --output "$WORK/out.png" \
      >"$WORK/out.txt" 2>"$WORK/err.txt" || fail "capture of '$v' failed: $(cat "$WORK/err.txt")"
    # shellcheck disable=SC2086
    "$PAGE" $v --check "$WORK/out.png" >/dev/null 2>"$WORK/check.txt" || fail "page '$v': $(cat "$WORK/check.txt")"
    echo "ok: $v ($((SECONDS - start)) s)"
    close_page
  done
}
