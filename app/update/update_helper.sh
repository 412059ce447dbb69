#!/bin/bash
# Brindlewave update helper. Runs once as root after the user approved the
# install: waits for the app to quit, copies the mounted image's bundle into
# a folder of root's own beside the app, checks that copy as the app checked
# the image (signature, team, identifier, version and build), gives it the
# modes of an app the system installed and makes its core set-uid root there,
# and only then moves the old bundle aside and the finished one into place.
# Leaves a result marker for the next start and relaunches the app as the
# user. Written to disk unchanged by every install; only params.env beside it
# differs. Kept to what the system's bash 3.2 understands.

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
NOW=$(date +%s)
BACKUP="$APP.bak.$NOW"
CORE_FILE="${CORE_NAME:-VornellCore}"
CORE="$APP/Contents/MacOS/$CORE_FILE"
BASE="${APP##*/}"
BASE="${BASE%.app}"
# Inside root's folder: the copy being made ready, and the old bundle once it
# has left the app's place.
NAME="$BASE.app"
STAGE=
ENTERED=no

say() {
  printf '[update-helper] %s\n' "$*"
}

# A top-level text of a property list, as plutil gives it; fails for
# anything but a text.
plist_text() { # file key
  local out
  out=$(plutil -extract "$2" xml1 -o - "$1" 2>/dev/null) || return 1
  case "$out" in
    *"<string>"*"</string>"*) ;;
    *) return 1 ;;
  esac
  out="${out#*<string>}"
  printf '%s' "${out%%</string>*}"
}

# Root's folder beside the app: made by root, 0700, on the app's volume so
# that the last step is one rename, and worked in from inside by relative
# paths, since renaming a folder does not move a process's working folder.
# A user may rename it away and put something in its place before root is
# inside: what root enters must be root's, private, empty and on the app's
# volume (a hard link reaches only its own volume), or nothing is done there.
# Private means no access list either: one inherited from the folder it was
# made in (a user's folder may carry one) would let others in whatever its
# mode says; ls marks such a folder with "+", unless "@" stands there.
private_here() {
  local mode
  [ -O . ] || return 1
  mode=$(ls -ld . 2>/dev/null) || return 1
  case "$mode" in
    "drwx------ "*|"drwx------@ "*) ;;
    *) return 1 ;;
  esac
  [ -z "$(ls -A . 2>/dev/null)" ]
}

enter_stage() {
  local made probe
  case "$APP" in
    /*) ;;
    *) return 1 ;;
  esac
  made=$(mktemp -d "$PARENT/.$BASE.update.XXXXXXXX" 2>/dev/null) || return 1
  STAGE="$made"
  cd -P "$made" 2>/dev/null || return 1
  [ ! -L "$made" ] && [ "$made" -ef . ] && private_here || return 1
  probe="../${made##*/}.volume"
  : >./.volume 2>/dev/null || return 1
  if ! ln ./.volume "$probe" 2>/dev/null; then
    rm -f ./.volume
    return 1
  fi
  [ "$probe" -ef ./.volume ] && rm -f "$probe" 2>/dev/null
  rm -f ./.volume
  ENTERED=yes
}

# Whether a folder is a bundle of this app, by the identifier of its
# Info.plist: root removes nothing else beside the app.
is_ours() { # folder
  local id
  [ -d "$1" ] && [ ! -L "$1" ] && [ ! -L "$1/Contents" ] && [ -f "$1/Contents/Info.plist" ] &&
    [ ! -L "$1/Contents/Info.plist" ] || return 1
  id=$(plist_text "$1/Contents/Info.plist" CFBundleIdentifier) || return 1
  [ -n "$id" ] && [ "$id" = "${EXPECTED_BUNDLE_ID:-}" ]
}

# Root's own copy is what it checks, as the app checked the image before the
# prompt: the image may have been swapped for another while the prompt was
# open. Only a copy signed intact by the running build's team, of this app at
# the version and build the user chose, goes on; verify_err says why not.
NL='
'
verify_copy() {
  local info team id version build
  verify_err=
  if ! codesign --verify --deep --strict "./$NAME" 2>&1; then
    verify_err="codesign --verify --deep --strict on copied app failed"
    return 1
  fi
  info=$(codesign -dv --verbose=2 "./$NAME" 2>&1 >/dev/null) || info=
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
  id=$(plist_text "./$NAME/Contents/Info.plist" CFBundleIdentifier) || id=
  if [ -z "$id" ] || [ "$id" != "${EXPECTED_BUNDLE_ID:-}" ]; then
    verify_err="identifier of copied app is \"$id\", expected \"${EXPECTED_BUNDLE_ID:-}\""
    return 1
  fi
  version=$(plist_text "./$NAME/Contents/Info.plist" CFBundleShortVersionString) || version=
  if [ -z "$version" ] || [ "$version" != "$EXPECTED_VERSION" ]; then
    verify_err="version of copied app is \"$version\", expected \"$EXPECTED_VERSION\""
    return 1
  fi
  build=$(plist_text "./$NAME/Contents/Info.plist" CFBundleVersion) || build=
  if [ -z "$build" ] || [ "$build" != "$EXPECTED_BUILD" ]; then
    verify_err="build of copied app is \"$build\", expected \"$EXPECTED_BUILD\""
    return 1
  fi
  return 0
}

# The finished copy goes to the app's place in one rename, made from inside
# it: "." stays that copy wherever the rename takes it. A place a user filled
# in between (the rename then lands inside what stands there) is found, and
# the copy loses its contents, set-uid core and all, rather than stay there.
place_copy() {
  (
    cd "./$NAME" 2>/dev/null || exit 1
    if [ -e "$APP" ] || [ -L "$APP" ]; then
      exit 2
    fi
    mv "../$NAME" "$APP" 2>/dev/null || exit 1
    if [ -L "$APP" ] || [ ! "$APP" -ef . ]; then
      rm -rf ./Contents 2>/dev/null
      exit 3
    fi
    exit 0
  )
}

# A name beside the app that nothing stands at, for what root leaves there.
free_name() { # stem
  local n=0 name="$1"
  while [ -e "$name" ] || [ -L "$name" ]; do
    n=$((n + 1))
    [ "$n" -lt 100 ] || return 1
    name="$1.$n"
  done
  printf '%s' "$name"
}

# The old build back at the app's place: whatever a user put there in
# between is moved aside first. Failing that, it is left beside the app,
# never in root's folder.
restore_previous() {
  local aside
  if [ -e "$APP" ] || [ -L "$APP" ]; then
    aside=$(free_name "$APP.taken.$NOW") && mv "$APP" "$aside" 2>/dev/null
  fi
  if [ ! -e "$APP" ] && [ ! -L "$APP" ] && mv ./previous "$APP" 2>/dev/null; then
    return 0
  fi
  kept_at="$STAGE/previous"
  aside=$(free_name "$APP.previous.$NOW") && mv ./previous "$aside" 2>/dev/null && kept_at="$aside"
  return 1
}

# Out of root's folder: what is left of the copy goes, and so does the
# folder once empty. Only ever from inside it.
leave_stage() {
  local aside
  if [ "$ENTERED" = yes ]; then
    if [ -e ./previous ] || [ -L ./previous ]; then
      aside=$(free_name "$APP.previous.$NOW") && mv ./previous "$aside" 2>/dev/null
    fi
    rm -rf "./$NAME" 2>/dev/null
  fi
  cd / 2>/dev/null
  [ -n "$STAGE" ] && rmdir "$STAGE" 2>/dev/null
}

# Backups older than a day go. Their age is the time in their name: a move
# keeps the old bundle's modification time. Only this app's are removed.
if [ -n "$BASE" ] && [ -d "$PARENT" ]; then
  CUTOFF=$(( NOW - 86400 ))
  for entry in "$PARENT/$BASE.app.bak."*; do
    [ -d "$entry" ] || continue
    [ -L "$entry" ] && continue
    rest="${entry#"$PARENT/$BASE.app.bak."}"
    stamp="${rest%%[!0-9]*}"
    [ -n "$stamp" ] || continue
    if [ "$stamp" -lt "$CUTOFF" ] 2>/dev/null && is_ours "$entry"; then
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

# The core's path is compared as plain text, never as a pattern, with the
# start of a command line: the core runs by its path, and a line that only
# holds it further on is another program (another user's copy of the app in
# a folder of their own, whose path ends in ours, or one that names the file).
/bin/ps -axww -o pid= -o command= 2>/dev/null | while read -r pid cmd; do
  case "$cmd" in
    "$CORE"|"$CORE "*) kill "$pid" 2>/dev/null ;;
  esac
done
sleep 0.3

status=ok
err=
suid=ok
suid_err=
kept_at=
if kill -0 "$PARENT_PID" 2>/dev/null; then
  status=parent_alive
  err="parent PID $PARENT_PID still alive after wait cap; refused swap"
fi

# Everything up to the last renames happens in root's folder: the copy, its
# modes (whatever umask the prompt's shell left), the check, the quarantine,
# the core's owner and set-uid.
if [ "$status" = ok ]; then
  if ! enter_stage; then
    status=cp_failed
    err="cannot make root's own folder beside the app"
  elif ! (umask 022 && cp -R "$NEW_APP_IN_DMG" "./$NAME") 2>/dev/null; then
    status=cp_failed
    err="cp -R from DMG failed"
  elif [ -L "./$NAME" ] || [ ! -d "./$NAME" ]; then
    status=verify_failed
    err="copied app is not a folder"
  elif ! chmod -R u=rwX,go=rX "./$NAME" 2>/dev/null; then
    status=cp_failed
    err="setting the modes of the copied app failed"
  elif ! verify_copy; then
    status=verify_failed
    err="$verify_err"
  fi
fi

if [ "$status" = ok ]; then
  say "checked copy in $STAGE"
  xattr -dr com.apple.quarantine "./$NAME" >/dev/null 2>&1
  # Only a plain file, reached through no link, becomes set-uid.
  STAGED_CORE="./$NAME/Contents/MacOS/$CORE_FILE"
  if [ -L "./$NAME/Contents" ] || [ -L "./$NAME/Contents/MacOS" ] || [ -L "$STAGED_CORE" ] ||
    [ ! -f "$STAGED_CORE" ] || ! chown -h root:admin "$STAGED_CORE" 2>/dev/null; then
    suid=chown_failed
    suid_err="chown root:admin on $CORE failed"
  elif ! chmod +sx "$STAGED_CORE" 2>/dev/null; then
    suid=chmod_failed
    suid_err="chmod +sx on $CORE failed"
  fi
  # The old bundle is touched only as a whole, and waits in root's folder
  # until the new one is in place.
  if [ -e ./previous ] || [ -L ./previous ] || ! mv "$APP" ./previous 2>/dev/null; then
    status=mv_backup_failed
    err="rename current app to .bak failed"
  else
    place_copy
    placed=$?
    if [ "$placed" -eq 0 ]; then
      if is_ours ./previous; then
        rm -rf ./previous 2>/dev/null
      fi
      if [ "$suid" != ok ]; then
        status=$suid
        err=$suid_err
      fi
    else
      status=mv_failed
      case "$placed" in
        2) err="something stood at the app's place before the new build could move in" ;;
        3) err="the new build was not at the app's place after its move" ;;
        *) err="moving the new build into the app's place failed" ;;
      esac
      if ! restore_previous; then
        err="$err; the old build could not go back and is at $kept_at"
      fi
    fi
  fi
fi
leave_stage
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

# A field of what ls -ldn prints for a path: 2 is its number of names, 3 the
# uid of its owner.
ls_field() { # number path
  local line
  line=$(ls -ldn "$2" 2>/dev/null) || return 1
  set -f
  set -- "$1" $line
  set +f
  shift "$1" 2>/dev/null || return 1
  printf '%s' "$1"
}

USER_UID=$(id -u "$REAL_USER" 2>/dev/null) || USER_UID=

# Root writes into the user's folder. The user can swap any name there for a
# link or a hard link to a file of root's between two of root's commands, so
# root opens, changes and gives away only a file it made in a folder of its
# own there, by a name relative to that folder. The file reaches its place in
# one rename and is given to the user through root's own name for it, once it
# is found at its place with no name but that and root's: a link at the place
# to another folder makes the rename land in that folder, and the file root
# left there keeps no content. The folder written to must be the user's and
# lie in a folder of theirs, since a link on the way could lead into one of
# root's; one root has just made for them there is handed to them.
place_file() { # source target
  if [ -L "$2" ] || [ -d "$2" ]; then
    say "skip: $2 is a symbolic link or a folder"
    return 1
  fi
  (
    cd -P "${2%/*}" 2>/dev/null && [ -n "$USER_UID" ] && [ "$(ls_field 3 ..)" = "$USER_UID" ] || exit 1
    if [ "$(ls_field 3 .)" != "$USER_UID" ]; then
      [ -O . ] && [ -z "$(ls -A . 2>/dev/null)" ] && chown -h "$REAL_USER:$REAL_GROUP" . 2>/dev/null &&
        [ "$(ls_field 3 .)" = "$USER_UID" ] || exit 1
    fi
    made=$(mktemp -d ./.update-helper.XXXXXX 2>/dev/null) || exit 1
    cd "$made" 2>/dev/null && private_here || exit 1
    place="../${2##*/}"
    placed=1
    if (umask 022 && set -C && cat "$1" >./new) 2>/dev/null && ln ./new ./own 2>/dev/null &&
      mv -f ./new "$place" 2>/dev/null; then
      if [ ! -L "$place" ] && [ "$place" -ef ./own ] && [ "$(ls_field 2 ./own)" = 2 ]; then
        # The marker matters more than its owner: the user may remove it either way.
        chown -h "$REAL_USER:$REAL_GROUP" ./own 2>/dev/null
        placed=0
      else
        : >./own
      fi
    fi
    rm -f ./new ./own 2>/dev/null
    cd .. && rmdir "${made#./}" 2>/dev/null
    exit "$placed"
  )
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
  if ! place_file "$MARKER_TEXT" "$PENDING_MARKER"; then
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
