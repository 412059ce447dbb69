#!/bin/bash
# Brindlewave update helper. Runs once as root after the user approved the
# install: waits for the app to quit, swaps the installed bundle for the one
# in the mounted image, checks the signature and team of its copy as the app
# checked the image's, makes the core set-uid root again, leaves a result
# marker for the next start and relaunches the app as the user. Written to
# disk unchanged by every install; only params.env beside it differs.
# Kept to what the system's bash 3.2 understands.

set -u
exec </dev/null
trap '' HUP INT TERM

case "$0" in
  */*) SCRIPT_DIR="${0%/*}" ;;
  *) SCRIPT_DIR="." ;;
esac
SCRIPT_DIR="$(cd "$SCRIPT_DIR" 2>/dev/null && pwd)"
# Root runs a copy in a folder of its own; the app waits for the flag in the
# folder it wrote, named as the first argument. Nothing there is followed or
# overwritten: that folder belongs to the user.
FLAG_DIR="${1:-$SCRIPT_DIR}"
if [ ! -e "$FLAG_DIR/started.flag" ] && [ ! -L "$FLAG_DIR/started.flag" ]; then
  (set -C; : >"$FLAG_DIR/started.flag") 2>/dev/null
fi

set -a
. "$SCRIPT_DIR/params.env"
set +a

OPEN_TOOL=/usr/bin/open
case "$APP" in
  */*) PARENT="${APP%/*}" ;;
  *) PARENT="." ;;
esac
[ -n "$PARENT" ] || PARENT="/"
BACKUP="$APP.bak.$(date +%s)"
CORE="$APP/Contents/MacOS/${CORE_NAME:-VornellCore}"

say() {
  printf '[update-helper] %s\n' "$*"
}

# Root's own copy is what it checks, as the app checked the image before the
# prompt: the image may have been swapped for another while the prompt was
# open. Only a folder of its own, signed intact by the running app's team,
# goes on; verify_err says why not.
NL='
'
verify_copy() {
  local info team
  verify_err=
  if [ -L "$APP" ] || [ ! -d "$APP" ]; then
    verify_err="copied app at $APP is not a folder"
    return 1
  fi
  if ! codesign --verify --deep --strict "$APP" 2>&1; then
    verify_err="codesign --verify --deep --strict on copied app failed"
    return 1
  fi
  info=$(codesign -dv --verbose=2 "$APP" 2>&1 >/dev/null) || info=
  team=
  info="$NL$info"
  case "$info" in
    *"${NL}TeamIdentifier="*)
      team="${info#*"$NL"TeamIdentifier=}"
      team="${team%%"$NL"*}"
      team="${team#"${team%%[![:space:]]*}"}"
      team="${team%"${team##*[![:space:]]}"}"
      ;;
  esac
  if [ -z "$team" ] || [ "$team" = "not set" ] || [ "$team" != "${EXPECTED_TEAM:-}" ]; then
    verify_err="signing team of copied app is \"$team\", expected \"${EXPECTED_TEAM:-}\""
    return 1
  fi
  return 0
}

# Backups older than a day go. Their age is the time in their name: a move
# keeps the old bundle's modification time.
BASE="${APP##*/}"
BASE="${BASE%.app}"
if [ -n "$BASE" ] && [ -d "$PARENT" ]; then
  CUTOFF=$(( $(date +%s) - 86400 ))
  for entry in "$PARENT/$BASE.app.bak."*; do
    [ -d "$entry" ] || continue
    [ -L "$entry" ] && continue
    rest="${entry#"$PARENT/$BASE.app.bak."}"
    stamp="${rest%%[!0-9]*}"
    [ -n "$stamp" ] || continue
    if [ "$stamp" -lt "$CUTOFF" ] 2>/dev/null; then
      say "purge old backup: $entry"
      rm -rf "$entry" 2>/dev/null
    fi
  done
fi

i=0
while [ "$i" -lt 150 ]; do
  kill -0 "$PARENT_PID" 2>/dev/null || break
  sleep 0.2
  i=$((i + 1))
done

# The core's path is compared as plain text, never as a pattern.
/bin/ps -axww -o pid= -o command= 2>/dev/null | while read -r pid cmd; do
  case "$cmd" in
    *"$CORE"*) kill "$pid" 2>/dev/null ;;
  esac
done
sleep 0.3

status=ok
err=
if kill -0 "$PARENT_PID" 2>/dev/null; then
  status=parent_alive
  err="parent PID $PARENT_PID still alive after wait cap; refused swap"
fi

if [ "$status" = ok ]; then
  if ! mv "$APP" "$BACKUP" 2>/dev/null; then
    status=mv_backup_failed
    err="rename current app to .bak failed"
  elif ! cp -R "$NEW_APP_IN_DMG" "$APP" 2>/dev/null; then
    rm -rf "$APP" 2>/dev/null
    mv "$BACKUP" "$APP" 2>/dev/null
    status=cp_failed
    err="cp -R from DMG failed"
  elif ! verify_copy; then
    rm -rf "$APP" 2>/dev/null
    mv "$BACKUP" "$APP" 2>/dev/null
    status=verify_failed
    err="$verify_err"
  fi
fi

if [ "$status" = ok ]; then
  if [ -f "$BACKUP/Contents/Info.plist" ] && [ ! -e "$BACKUP/Contents/Info.plist.disabled" ]; then
    mv "$BACKUP/Contents/Info.plist" "$BACKUP/Contents/Info.plist.disabled" 2>/dev/null
  fi
  xattr -dr com.apple.quarantine "$APP" >/dev/null 2>&1
  # Only a plain file becomes set-uid: never whatever a link points at.
  if [ -L "$CORE" ] || [ ! -f "$CORE" ] || ! chown -h root:admin "$CORE" 2>/dev/null; then
    status=chown_failed
    err="chown root:admin on $CORE failed"
  elif ! chmod +sx "$CORE" 2>/dev/null; then
    status=chmod_failed
    err="chmod +sx on $CORE failed"
  fi
  [ -d "$BACKUP" ] && rm -rf "$BACKUP" 2>/dev/null
  [ -d "$BACKUP.app" ] && rm -rf "$BACKUP.app" 2>/dev/null
fi
say "result: $status $err"

json_escape() {
  local in="$1" out="" c i=0 n=${#1}
  while [ "$i" -lt "$n" ]; do
    c="${in:$i:1}"
    case "$c" in
      '\') out="$out\\\\" ;;
      '"') out="$out\\\"" ;;
      $'\n') out="$out\\n" ;;
      $'\r') out="$out\\r" ;;
      $'\t') out="$out\\t" ;;
      *) out="$out$c" ;;
    esac
    i=$((i + 1))
  done
  printf '%s' "$out"
}

# Root writes into the user's folder: a link there is never followed, and
# every file is made fresh beside its place and then moved over it.
place_file() { # source target
  local tmp
  if [ -L "$2" ] || [ -d "$2" ]; then
    say "skip: $2 is a symbolic link or a folder"
    return 1
  fi
  tmp=$(mktemp "${2%/*}/.update-helper.XXXXXX" 2>/dev/null) || return 1
  if cat "$1" >"$tmp" 2>/dev/null && chmod 644 "$tmp" 2>/dev/null && mv -f "$tmp" "$2" 2>/dev/null; then
    return 0
  fi
  rm -f "$tmp" 2>/dev/null
  return 1
}

SUPPORT_OK=yes
if [ -L "$USER_APP_SUPPORT" ]; then
  SUPPORT_OK=no
  say "skip: support folder $USER_APP_SUPPORT is a symbolic link; no marker, no kept log"
else
  mkdir -p "$USER_APP_SUPPORT" 2>/dev/null
fi

LOG_PLACE="$SCRIPT_DIR/update.log"
if [ "$status" != ok ] && [ "$SUPPORT_OK" = yes ]; then
  KEPT="$USER_APP_SUPPORT/macos_update_helper_$(date +%s).log"
  if place_file "$SCRIPT_DIR/update.log" "$KEPT"; then
    chown -h "$REAL_USER:$REAL_GROUP" "$KEPT" 2>/dev/null
    LOG_PLACE="$KEPT"
  fi
fi

if [ "$SUPPORT_OK" = yes ]; then
  MARKER_TEXT="$SCRIPT_DIR/marker.json"
  {
    printf '{\n'
    printf '  "status": "%s",\n' "$(json_escape "$status")"
    printf '  "err": "%s",\n' "$(json_escape "$err")"
    printf '  "backup": "%s",\n' "$(json_escape "$BACKUP")"
    printf '  "expected_version": "%s",\n' "$(json_escape "$EXPECTED_VERSION")"
    printf '  "expected_build": %s,\n' "$EXPECTED_BUILD"
    printf '  "helper_log": "%s",\n' "$(json_escape "$LOG_PLACE")"
    printf '  "queued_at": %s\n' "$(date +%s)"
    printf '}\n'
  } >"$MARKER_TEXT" 2>/dev/null
  if place_file "$MARKER_TEXT" "$PENDING_MARKER"; then
    chown -h "$REAL_USER:$REAL_GROUP" "$PENDING_MARKER" 2>/dev/null
    chown -h "$REAL_USER:$REAL_GROUP" "$USER_APP_SUPPORT" 2>/dev/null
  else
    say "marker not written: $PENDING_MARKER"
  fi
fi

if [ -d "$APP" ]; then
  uid=$(id -u "$REAL_USER" 2>/dev/null) || uid=
  launched=no
  if [ -n "$uid" ]; then
    if launchctl asuser "$uid" sudo -u "$REAL_USER" "$OPEN_TOOL" "$APP" >/dev/null 2>&1; then
      launched=yes
    elif launchctl asuser "$uid" "$OPEN_TOOL" "$APP" >/dev/null 2>&1; then
      launched=yes
    elif sudo -u "$REAL_USER" "$OPEN_TOOL" "$APP" >/dev/null 2>&1; then
      launched=yes
    fi
  fi
  [ "$launched" = yes ] || "$OPEN_TOOL" "$APP" >/dev/null 2>&1
fi

(
  codesign --verify --deep --strict "$APP" >/dev/null 2>&1
  hdiutil detach "$DMG_MOUNT" -quiet >/dev/null 2>&1 || hdiutil detach "$DMG_MOUNT" -force -quiet >/dev/null 2>&1
  rm -rf "$SCRIPT_DIR"
) </dev/null >/dev/null 2>&1 &
exit 0
