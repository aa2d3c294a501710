#!/usr/bin/env bash
# Restores that give back what was stored whatever the profile says now,
# through the main window with the real service: Brindlewox.exe under Xvfb
# (24-bit) with Wine's X11 driver, in a prefix of its own, inside Wine's
# virtual desktop, started on a fresh profile and driven by
# tests/tools/service_window_driver.exe.
#
# The source, made here on each run: a 40 MiB random file and a 40 MiB
# text at its top beside 480 small files (a few empty) in folders three
# levels deep. Into one destination:
# - Compress, Start: every stored copy a bzip2 stream of its source.
# - Compress clicked off (nothing changed in the source), Start: every file
#   stored again, plain; the restore page: restored equal to the source.
# - Encrypt... with a password, Start: every file stored again, encrypted
#   (neither plain nor a stream, of its source's length); restored equal.
# - Encrypt clicked off and on with another password, which no file was
#   stored with: the restore ends "Task failed.", the log has one line that
#   says the password is not the one the files were stored with, and
#   nothing is written into the target.
# The finished runs are build/screens/service-window-forms-<run>.png (the
# end message on the window) and -<run>-page.png (the page after OK).
# Usage: service-window-forms.sh <source dir> <build dir>. Exit 77 (skipped)
# without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
name=service-window-forms
begin_service_window_script $name import sqlite3 xdotool bunzip2
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/forms data"
large_source "$source_dir" 3 482

dest="forms dest"
stored="$drive/$dest/Files/C/forms data"
mkdir -p "$drive/$dest"
start_window_program
wait_profile_known

# ---- Compressed ----
step add 'C:\forms data'
step click 3030
wait_settings "1|0|"
backup_to packed "$dest"
stored_as "stored compressed" "$stored" packed

# ---- Compress off: stored again, plain ----
step click 3030
wait_settings "0|0|"
backup_to plain "$dest"
stored_as "stored plain after Compress was clicked off" "$stored" plain
restore_into plain-restore "$dest" "restore plain" "Task sucessfully completed." $bw_wait_task
restored_equal plain-restore "$dest" "restore plain"

# ---- Encrypt... on: stored again, encrypted ----
step command 248
step encrypt "first pw"
wait_settings "0|1|first pw"
backup_to sealed "$dest"
stored_as "stored encrypted" "$stored" blocks
restore_into sealed-restore "$dest" "restore sealed" "Task sucessfully completed." $bw_wait_task
restored_equal sealed-restore "$dest" "restore sealed"

# ---- Another password in the profile: nothing restored ----
step command 248
step click 3031
wait_settings "0|0|first pw"
step encrypt "other pw"
wait_settings "0|1|other pw"
logged_before=$(log_text | wc -l)
restore_into wrong-password "$dest" "restore wrong" "Task failed." $bw_wait_task
said=$(log_text | tail -n +$((logged_before + 1)) | grep -i 'password')
[ "$(grep -c . <<<"$said")" = 1 ] ||
    fail "the log's lines on the password, wanted one:
$(first_of "${said:-(none)}")"
grep -q "^Files not restored: $source_files\. The password of the profile is not the one they were stored with" <<<"$said" ||
    fail "the log's line does not say why and how many: $said"
written=$(find "$drive/restore wrong" -mindepth 1 | head -n 5)
[ -z "$written" ] || fail "written into the target although nothing was restored:
$(first_of "$written")"

close_window_program

# The data (about 120 MiB) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$drive/$dest" "$drive/restore plain" "$drive/restore sealed" \
        "$drive/restore wrong"
    echo "$name: all checks passed; screenshots in $screens/$name-*.png"
fi
exit $status
