#!/usr/bin/env bash
# A backup and restore through the main window as a user makes them, with
# the real service: Brindlewox.exe under Xvfb (24-bit) with Wine's X11
# driver, in a prefix of its own, inside Wine's virtual desktop, started
# on a fresh profile. tests/tools/service_window_driver.exe presses Add...,
# types a folder with a blank and an apostrophe into the path field and
# presses OK; picks the destination in the selection dialog's tree; presses
# Start and waits for the end message; on the restore page selects the
# stored folder in the tree and the target through "..."; presses Restore.
# Checked here, natively: the restored tree equals the source byte for
# byte, and sqlite3 shows the row as stored. Then Encrypt... with "pw1"
# twice: the profile holds encrypt 1 and the password, and a second round
# trip into a new destination stores the files encrypted and restores them
# equal. Defragment Registry with the real service ends in "Task failed."
# and leaves the tools usable. The screenshot of page 0 after the first run
# is build/screens/service-window-page-0.png.
# Usage: service-window.sh <source dir> <build dir>. Exit 77 (skipped)
# without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
begin_service_window_script service-window import sqlite3 xdotool

# The source: a folder with a blank and an apostrophe in its name, text,
# binary and empty files, a sub-folder with a blank.
source_dir="$drive/it's here"
rm -rf "$source_dir" "$drive/bw dest" "$drive/bw dest2" "$drive/bw restore" "$drive/bw restore2"
mkdir -p "$source_dir/sub dir" "$drive/bw dest" "$drive/bw dest2" "$drive/bw restore" "$drive/bw restore2"
printf 'first line\r\nsecond line\r\n' >"$source_dir/notes.txt"
head -c 200000 /dev/urandom >"$source_dir/random.bin"
seq 1 50000 >"$source_dir/sub dir/numbers.txt"
: >"$source_dir/sub dir/empty.dat"

start_window_program
wait_profile_known

# ---- A plain backup and restore ----
step add "C:\\it's here"
step pick 212 'C:\bw dest'
row=$(query "SELECT * FROM backup_what;")
[ "$row" = "1|0|0|C:\\it#245#s here|:|||||||1" ] || fail "the stored row: '$row'"
where=$(query "SELECT backup_where FROM backup_settings;")
[ "$where" = 'C:\bw dest\' ] || fail "the stored destination: '$where'"

# backup_to DEST: the destination picked, Start, the end message.
backup_to() {
    step pick 212 "C:\\$1"
    step command 213
    step message "Task sucessfully completed."
}
# restore_from DEST TARGET: the stored folder and the target picked on the
# restore page, Restore, the end message; the restored tree compared with
# the source, natively.
restore_from() {
    step command 251
    step restoretree "C:\\$1\\Files\\C\\it's here"
    step pick 3032 "C:\\$2"
    step command 296
    step message "Task sucessfully completed."
    diff -r "$source_dir" "$drive/$2/C/$1/Files/C/it's here" >/dev/null 2>&1 ||
        fail "the tree restored from $1 differs from the source"
}

backup_to "bw dest"
cmp -s "$source_dir/random.bin" "$drive/bw dest/Files/C/it's here/random.bin" ||
    fail "the stored plain copy differs"
# The message step ends once the window under the message has painted.
last_screenshot="$screens/service-window-page-0.png"
import -window root -crop 1024x768+0+0 +repage "PNG24:$last_screenshot" || fail "no screenshot"
restore_from "bw dest" "bw restore"

# ---- The encryption password, and an encrypted round trip ----
step command 248
step encrypt pw1
settings=$(query "SELECT encrypt, encrypt_pwd FROM backup_settings;")
[ "$settings" = "1|pw1" ] || fail "encryption in the profile: '$settings'"
backup_to "bw dest2"
stored2="$drive/bw dest2/Files/C/it's here"
[ -f "$stored2/random.bin" ] || fail "nothing stored in the second destination"
cmp -s "$source_dir/notes.txt" "$stored2/notes.txt" && fail "the second run stored plain text"
restore_from "bw dest2" "bw restore2"

# A registry tool against the real service: Wine has no hives to compact
# (no System32\Config, RegSaveKeyA refused): "Task failed.", and the tools
# can be used again.
step command 258
step command 3022
step message "Task failed."
for id in 3022 3024; do
    driver enabled "$id" || fail "registry tool button $id stays disabled"
done
status_text=$(driver text 877 && tr -d '\r' <"$deploy/out/driver.txt")
[ "$(tail -1 <<<"$status_text")" = "Finished" ] || fail "registry status line: '$status_text'"

close_window_program

[ $status -eq 0 ] && echo "service-window: all checks passed; screenshot in $screens/service-window-page-0.png"
exit $status
