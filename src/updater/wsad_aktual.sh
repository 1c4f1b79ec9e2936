#!/bin/sh
# Hand-over after an update: puts the programs that the updater downloaded and checked into
# "temp/" in place of the ones in the working directory. The updater starts this script without
# parameters, from the working directory, and ends at once without waiting for it.
#
#   wsad_aktual.sh           install temp/brinkmoor and temp/aktualizator together
#   wsad_aktual.sh recover   only finish or undo a hand-over that was cut short (the updater
#                            runs this at its start when it finds one)
#
# All or nothing: the next start finds either both old programs or both new ones, even when this
# script is killed at any moment.
# - The downloads are moved (never copied through a link) into a staging folder that mktemp
#   makes in the working directory, with the mode of the programs they replace; the old programs
#   get a second name there. Only then is the record of the swap written (".wsad_aktual.journal",
#   by a rename), and only then are the programs renamed into place.
# - A run that finds a record finishes that swap, or undoes it when it had been turned back.
#   Staging folders without a record are runs that stopped before the swap: they are removed,
#   and nothing of them was installed.
# - It first waits (at most WAIT_SECONDS) until no process runs the updater of this folder. When
#   the updater still runs then, or a program cannot be replaced (as on a system that locks
#   running programs), it gives up and leaves both old programs.
# - The previous programs are kept as "<name>.old", one generation.
# - A lock (".wsad_aktual.lock") keeps two runs from working at once; a lock whose run has died
#   is taken over.
# - Every file of its own starts with ".wsad_aktual." and is removed before it ends.
# - It never removes a folder with what is in it. A folder that is not its own, standing at a
#   name it uses (a user's "brinkmoor.old", say), is left as it is and the script says so: the
#   previous program is then not kept, or, at a name the swap cannot do without, nothing is
#   installed.
# Exit status: 0 when both programs were installed (or, for "recover", nothing was left to do or
# it was done); 1 otherwise.

# The wait can be set through the environment, so that a test of the give-up need not take 30 s.
WAIT_SECONDS=${BRINKMOOR_HAND_OVER_WAIT_SECONDS:-30}
case $WAIT_SECONDS in '' | *[!0-9]*) WAIT_SECONDS=30 ;; esac
PROGRAMS="brinkmoor aktualizator"
PREFIX=".wsad_aktual."
# Every name a staging folder may hold: the record being written, the staged programs, the old
# programs' second names, and the marks of programs that were not there.
STAGE_NAMES="journal"
for name in $PROGRAMS; do STAGE_NAMES="$STAGE_NAMES $name $name.old $name.none"; done

say() {
  printf '%s\n' "$*"
}

dir=$(pwd -P) || exit 1
LOCK="$dir/${PREFIX}lock"
JOURNAL="$dir/${PREFIX}journal"
# Nothing this script makes is for anyone else's eyes until it is installed.
umask 077

case ${1:-install} in
install | recover) task=${1:-install} ;;
*)
  say "Usage: $0 [recover]"
  exit 2
  ;;
esac

# True when the file name exists at all (a link to nothing included).
present() {
  [ -e "$1" ] || [ -L "$1" ]
}

# True while a process runs the updater file of this folder. One listing of the processes'
# program links a poll; processes that cannot be inspected (other users', or systems without
# /proc) do not count.
updater_running() {
  target=$(readlink -f "$dir/aktualizator" 2>/dev/null) || return 1
  [ -n "$target" ] || return 1
  ls -l /proc/[0-9]*/exe 2>/dev/null | TARGET="$target" awk '
    BEGIN { target = ENVIRON["TARGET"] }
    { at = index($0, " -> "); if (at > 0 && substr($0, at + 4) == target) found = 1 }
    END { exit found ? 0 : 1 }'
}

# True when the process holding the lock still works: it exists and runs this script (a number
# the system has since given to another program does not count).
holder_alive() {
  case $1 in '' | *[!0-9]*) return 1 ;; esac
  kill -0 "$1" 2>/dev/null || return 1
  if [ -r "/proc/$1/cmdline" ]; then
    tr '\000' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q 'wsad_aktual' || return 1
  fi
  return 0
}

# True when the folder holds nothing but files of the given names, as a folder this script made
# does; a folder of anyone else's that happens to bear one of its names holds other things.
holds_only() {
  held_in=$1
  shift
  for entry in "$held_in"/* "$held_in"/.[!.]* "$held_in"/..?*; do
    present "$entry" || continue
    if [ -d "$entry" ] && [ ! -L "$entry" ]; then return 1; fi
    case " $* " in
    *" ${entry##*/} "*) ;;
    *) return 1 ;;
    esac
  done
  return 0
}

# mkdir either makes the lock or fails, and never follows a link in its place. 1 while another
# run holds the lock; 2 when a folder that is no lock of this script's stands at its name (it is
# left as it is, and nothing can be done).
take_lock() {
  if mkdir "$LOCK" 2>/dev/null; then
    echo "$$" >"$LOCK/pid"
    return 0
  fi
  holder=
  if [ -d "$LOCK" ] && [ ! -L "$LOCK" ] && [ -f "$LOCK/pid" ]; then
    holder=$(cat "$LOCK/pid" 2>/dev/null)
  fi
  holder_alive "$holder" && return 1
  # Left by a run that was killed (its folder holds the pid file at most), or a link or a file
  # at the lock's name.
  if [ -L "$LOCK" ] || [ ! -d "$LOCK" ]; then
    rm -f "$LOCK"
  elif holds_only "$LOCK" pid; then
    rm -f "$LOCK/pid"
    rmdir "$LOCK" 2>/dev/null || return 1
  else
    say "${PREFIX}lock is a folder that is not the hand-over's lock; it is left as it is, and nothing is installed while it is there."
    return 2
  fi
  mkdir "$LOCK" 2>/dev/null || return 1
  echo "$$" >"$LOCK/pid"
}

release_lock() {
  rm -f "$LOCK/pid"
  rmdir "$LOCK" 2>/dev/null
}

# Removes a staging folder: its own files, then the folder itself. A folder at such a name that
# holds anything else is not this script's and is left as it is; a link or a file there goes.
remove_stage() {
  if [ -L "$1" ] || [ ! -d "$1" ]; then
    rm -f "$1"
    return 0
  fi
  # shellcheck disable=SC2086 # one argument a name
  if ! holds_only "$1" $STAGE_NAMES; then
    say "${1##*/} is a folder that holds what the hand-over did not put there; it is left as it is."
    return 1
  fi
  for held in $STAGE_NAMES; do rm -f "$1/$held"; done
  rmdir "$1"
}

# The permission bits of the program being replaced, for chmod, with execution allowed wherever
# reading is (the new file must run for whoever could run the old one); special bits are not
# carried over. 755 when there is no regular file to take them from.
program_mode() {
  if [ -f "$1" ] && [ ! -L "$1" ]; then
    ls -ld "$1" 2>/dev/null | awk '{
      p = substr($1, 2, 9); mode = ""
      for (i = 0; i < 3; i++) {
        r = substr(p, 3 * i + 1, 1) == "r"
        w = substr(p, 3 * i + 2, 1) == "w"
        x = substr(p, 3 * i + 3, 1) ~ /[xst]/
        mode = mode (4 * r + 2 * w + ((r || x) ? 1 : 0))
      }
      print mode }'
  else
    echo 755
  fi
}

# The record of a swap: the staging folder and the direction ("forward" installs, "back"
# undoes). Written beside the staged files and renamed into place, so it is whole or absent.
write_journal() {
  # -T: the record replaces what has its name (a link included) or fails at a folder, and is
  # never moved into one.
  printf 'stage %s\nstate %s\n' "$stage_name" "$1" >"$stage/journal" &&
    mv -fT "$stage/journal" "$JOURNAL"
}

# Sets stage_name, stage and state from the record; false when it is not a record of ours.
read_journal() {
  stage_name=
  state=
  [ -f "$JOURNAL" ] && [ ! -L "$JOURNAL" ] || return 1
  while read -r key value; do
    case $key in
    stage) stage_name=$value ;;
    state) state=$value ;;
    esac
  done <"$JOURNAL"
  case $stage_name in
  */* | "") return 1 ;;
  "${PREFIX}stage."*) ;;
  *) return 1 ;;
  esac
  stage="$dir/$stage_name"
  [ -d "$stage" ] && [ ! -L "$stage" ]
}

# Renames the staged programs into place; a program already renamed is no longer staged. Each
# rename replaces the name at once, so every name always holds a whole program.
swap_in() {
  for name in $PROGRAMS; do
    if present "$stage/$name"; then
      mv -f "$stage/$name" "$dir/$name" || return 1
    fi
  done
}

# Puts the old programs back where the new ones were renamed in (their staged file is gone);
# a program never swapped is not touched, as it may be the one that cannot be replaced.
swap_back() {
  for name in $PROGRAMS; do
    present "$stage/$name" && continue
    if present "$stage/$name.old"; then
      mv -f "$stage/$name.old" "$dir/$name" || return 1
    elif [ -e "$stage/$name.none" ]; then
      rm -f "$dir/$name" || return 1
    fi
  done
}

# After a swap: the replaced programs become "<name>.old", replacing the generation before.
keep_old_programs() {
  for name in $PROGRAMS; do
    present "$stage/$name.old" || continue
    if [ -d "$dir/$name.old" ] && [ ! -L "$dir/$name.old" ]; then
      say "$name.old is a folder; it is left as it is, and the previous $name is not kept."
      continue
    fi
    # -T: a link at the name is replaced, never followed, and a folder that appeared meanwhile
    # makes the rename fail rather than take the file in.
    mv -fT "$stage/$name.old" "$dir/$name.old" 2>/dev/null ||
      say "Cannot keep the previous $name as $name.old."
  done
}

# Removes the record, then the staging folder: from here on nothing is left to finish.
end_swap() {
  rm -f "$JOURNAL"
  remove_stage "$stage"
}

# Finishes or undoes a swap that was cut short, and removes staging folders of runs that never
# got to their swap. False when a program could not be put in place; the record then stays for
# the next run.
recover() {
  if [ -d "$JOURNAL" ] && [ ! -L "$JOURNAL" ]; then
    say "${PREFIX}journal is a folder; it is left as it is, and nothing is installed while it is there."
    return 1
  fi
  if present "$JOURNAL"; then
    if read_journal; then
      if [ "$state" = back ]; then
        swap_back || {
          say "An interrupted update cannot be finished now; it will be tried again."
          return 1
        }
        say "An interrupted update was undone; the previous programs are in place."
      elif swap_in; then
        keep_old_programs
        say "An interrupted update was completed."
      else
        write_journal back && swap_back || {
          say "An interrupted update cannot be finished now; it will be tried again."
          return 1
        }
        say "An interrupted update could not be completed and was undone."
      fi
    fi
    rm -f "$JOURNAL"
  fi
  for leftover in "$dir/${PREFIX}stage."*; do
    if present "$leftover"; then remove_stage "$leftover"; fi
  done
  return 0
}

# Moves both downloads into a new staging folder with their modes and gives the current
# programs a second name there. False (nothing installed) when a download is unusable.
prepare() {
  for name in $PROGRAMS; do
    download="$dir/temp/$name"
    if [ -L "$download" ] || [ ! -f "$download" ] || [ ! -s "$download" ]; then
      say "No usable download of $name; the programs are left as they were."
      return 1
    fi
    if [ -d "$dir/$name" ]; then
      say "$name is a folder; the programs are left as they were."
      return 1
    fi
  done
  stage=$(mktemp -d "$dir/${PREFIX}stage.XXXXXX") || {
    say "Cannot make a staging folder; the programs are left as they were."
    return 1
  }
  stage_name=${stage##*/}
  for name in $PROGRAMS; do
    mode=$(program_mode "$dir/$name")
    mv -f "$dir/temp/$name" "$stage/$name" || return 1
    # What was moved is whatever had the name at that moment: only a regular file goes on.
    if [ -L "$stage/$name" ] || [ ! -f "$stage/$name" ] || [ ! -s "$stage/$name" ]; then
      say "No usable download of $name; the programs are left as they were."
      return 1
    fi
    chmod "$mode" "$stage/$name" || return 1
    if present "$dir/$name"; then
      # A second name keeps the old program whole for the undo and for "<name>.old".
      if ! ln -P "$dir/$name" "$stage/$name.old" 2>/dev/null; then
        [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ] &&
          cp -p "$dir/$name" "$stage/$name.old" || return 1
      fi
    else
      : >"$stage/$name.none"
    fi
  done
}

# Leaves after a refusal: the staging folder goes, the programs stay as they were.
give_up() {
  [ -n "${stage:-}" ] && remove_stage "$stage"
  release_lock
  exit 1
}

take_lock
locked=$?
if [ "$locked" -eq 1 ]; then
  if [ "$task" = recover ]; then
    # Another run is at work and will leave things whole itself.
    exit 0
  fi
  deadline=$(($(date +%s) + WAIT_SECONDS))
  while [ "$locked" -eq 1 ]; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
      say "Another hand-over is at work; the programs are left as they were."
      exit 1
    fi
    sleep 0.2 2>/dev/null || sleep 1
    take_lock
    locked=$?
  done
fi
[ "$locked" -eq 0 ] || exit 1

if ! recover; then
  release_lock
  exit 1
fi
if [ "$task" = recover ]; then
  release_lock
  exit 0
fi

if updater_running; then
  say "Waiting for the updater to end."
  deadline=$(($(date +%s) + WAIT_SECONDS))
  while updater_running && [ "$(date +%s)" -lt "$deadline" ]; do
    sleep 0.2 2>/dev/null || sleep 1
  done
  if updater_running; then
    say "The updater is still running; the programs are left as they were."
    give_up
  fi
fi

stage=
prepare || give_up
write_journal forward || give_up
if ! swap_in; then
  # Back to both old programs before the record goes; a kill meanwhile leaves "back" on record.
  if write_journal back && swap_back; then
    end_swap
    say "A program cannot be replaced now; the programs are left as they were."
  else
    say "A program cannot be replaced now; the next run puts the previous programs back."
  fi
  release_lock
  exit 1
fi
keep_old_programs
end_swap
release_lock
say "brinkmoor and aktualizator updated."
exit 0
