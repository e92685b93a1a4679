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
