#!/bin/sh
# Hand-over after an update. The updater starts this script without parameters, in the working
# folder, once it has checked the downloads in temp/ against the signed release, and ends. The
# new updater that it checked, temp/aktualizator, then puts both programs in place of the ones
# beside this script, all or nothing (see "aktualizator --hand-over" in aktualizator(1)); it
# waits for the old updater to end first. "recover" passed on only finishes or undoes a swap
# that was cut short.
step=temp/aktualizator
if [ -L "$step" ] || [ ! -f "$step" ] || [ ! -s "$step" ]; then
  echo "No usable download of aktualizator; the programs are left as they were."
  exit 1
fi
exec "./$step" --hand-over "$(dirname -- "$0")" "$@"
