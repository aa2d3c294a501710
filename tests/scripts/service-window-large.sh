#!/usr/bin/env bash
# Backups and restores of a real-sized folder through the main window, with
# the real service: Brindlewox.exe under Xvfb (24-bit) with Wine's X11
# driver, in a prefix of its own, inside Wine's virtual desktop, started on
# a fresh profile and driven by tests/tools/service_window_driver.exe.
#
# The source, made here on each run: two 64 MiB random files at its top
# and 800 small files (a few empty) in folders three levels deep, one
# folder empty; every folder, the files of each folder and each large file
# with an old time of its own (touch -d, each folder after its contents, so
# it keeps its time).
# - Add..., Compress, a destination, Start: "Task sucessfully completed.",
#   and every file of the source has its stored copy, a bzip2 stream that
#   bunzip2 turns into the source.
# - The restore page: the stored folder restored into an empty folder:
#   "Task sucessfully completed.", every file equal to its source.
# - Encrypt... with a password, a new destination, Start: completed, every
#   file stored, none plain nor a readable bzip2 stream; restored equal.
# - In the stored trees and in both restores every folder's and file's
#   last-write time equals its source's, and so does the creation time when
#   Wine keeps one (tests/tools/file_times.exe reads the times as Windows
#   gives them out, and finds out whether a creation time set is kept).
# - The service stopped (the program ends with it) and the program started
#   again while it is down: a restore ends "Task failed." within 30 s of
#   Restore, and the log gets one line that starts "The Brindlewox service
#   does not answer" and counts the entries not restored: every one of the
#   stored tree.
# Each run's time from its button to its end message is printed. The
# finished runs are build/screens/service-window-large-<run>.png (the end
# message on the window) and -<run>-page.png (the page after OK).
# Usage: service-window-large.sh <source dir> <build dir>. Exit 77 (skipped)
# without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
extra_deploy="tests/file_times.exe"
name=service-window-large
begin_service_window_script $name import sqlite3 xdotool bunzip2
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/real data"
mkdir -p "$source_dir"
make_source() {
    # The two large files beside two folders at the top: a run's workers
    # each open a connection to the service for their first entries, so at
    # least one large file is the first request on its connection.
    head -c 64M /dev/urandom >"$source_dir/holiday.mov"
    head -c 64M /dev/urandom >"$source_dir/backup.zip"
    mkdir -p "$source_dir/documents/old stuff/empty"
    small_files "$source_dir" 5
    # Each folder after its contents.
    aged "$source_dir/documents/old stuff/empty"
    aged "$source_dir/documents/old stuff"
    aged "$source_dir/documents" "$source_dir/photos"
    aged "$source_dir/holiday.mov"
    aged "$source_dir/backup.zip"
    aged "$source_dir"
}
make_source
source_files=$(find "$source_dir" -type f | wc -l)
source_folders=$(find "$source_dir" -type d | wc -l)
echo "service-window-large: the source holds $source_files files in $source_folders folders"
[ "$source_files" = 802 ] || fail "the source was not made: $source_files files"

# What Wine does with a creation time set through SetFileTime decides
# whether creation times are compared.
tool() { run_wine_within $bw_wait_tool 'C:\Brindlewox\file_times.exe' "$@"; }
# The fields of file_times' lines compared: the kind, the last-write time
# and the path, and the creation time too when Wine keeps it.
time_fields=1,3-
mkdir -p "$drive/probe"
said=$(tool keeps-creation 'C:\probe')
case $? in
0) time_fields=1,2,3- ;;
3) echo "service-window-large: $said; last-write times compared" ;;
*) fail "file_times: $said" ;;
esac

# same_times WHAT SOURCE COPY (Windows paths): every entry under the copy
# has its source's times, and there is no other entry.
same_times() {
    local from to differ
    from=$(tool list "$2") || { fail "$1: $from"; return; }
    to=$(tool list "$3") || { fail "$1: $to"; return; }
    differ=$(diff <(cut -d' ' -f"$time_fields" <<<"$from") <(cut -d' ' -f"$time_fields" <<<"$to") |
        grep '^[<>]')
    [ -z "$differ" ] && return
    fail "$1: $(grep -c '^< D' <<<"$differ") folders and $(grep -c '^< F' <<<"$differ") files" \
        "of the source's $(wc -l <<<"$from") entries have no copy with their times" \
        "(< the source, > the copy: kind, times, path):
$(first_of "$(grep '^<' <<<"$differ")")
$(first_of "$(grep '^>' <<<"$differ")")"
}

mkdir -p "$drive/dest packed" "$drive/dest sealed"
start_window_program
wait_profile_known

# ---- Compressed ----
step add 'C:\real data'
# The box as a user clicks it; the window saves the profile on its click.
step click 3030
compressed() { [ "$(query "SELECT compress, encrypt FROM backup_settings;")" = "1|0" ]; }
wait_until $bw_wait_step compressed ||
    fail "Compress is not in the profile: '$(query "SELECT compress, encrypt FROM backup_settings;")'"
backup_to packed-backup "dest packed"
stored_as "stored compressed" "$drive/dest packed/Files/C/real data" packed
same_times "the compressed tree" 'C:\real data' 'C:\dest packed\Files\C\real data'
restore_into packed-restore "dest packed" "restore packed" "Task sucessfully completed." $bw_wait_task
restored_equal packed-restore "dest packed" "restore packed"
same_times packed-restore 'C:\real data' 'C:\restore packed\C\dest packed\Files\C\real data'

# ---- Compressed and encrypted ----
step command 248
step encrypt "pw'2 large"
settings=$(query "SELECT compress, encrypt, encrypt_pwd FROM backup_settings;")
[ "$settings" = "1|1|pw'2 large" ] || fail "the stored form in the profile: '$settings'"
backup_to sealed-backup "dest sealed"
stored_as "stored compressed and encrypted" "$drive/dest sealed/Files/C/real data" sealed
same_times "the encrypted tree" 'C:\real data' 'C:\dest sealed\Files\C\real data'
restore_into sealed-restore "dest sealed" "restore sealed" "Task sucessfully completed." $bw_wait_task
restored_equal sealed-restore "dest sealed" "restore sealed"
same_times sealed-restore 'C:\real data' 'C:\restore sealed\C\dest sealed\Files\C\real data'

# ---- A restore while the service is down ----
# The service's stop notice ends the program; started again, it finds no
# service.
srv -stop
stopped() { [ "$(state)" = STOPPED ]; }
wait_until $bw_wait_service stopped || fail "the service did not stop: state '$(state)'"
program_ended() { ! kill -0 "$program" 2>/dev/null; }
wait_until $bw_wait_end program_ended || fail "the program did not end with the service"
logged_before=$(log_text | wc -l)
start_window_program open
# The product's bound is 30 s; the wait gives it more, so that a late end
# is measured rather than cut off.
restore_ended=
if restore_into service-down "dest sealed" "restore down" "Task failed." $bw_wait_end; then
    restore_ended=1
    [ "$took" -le 30000 ] || fail "the restore without the service took $took ms (more than 30 s)"
fi
said=$(log_text | tail -n +$((logged_before + 1)) | grep '^The Brindlewox service does not answer')
[ "$(grep -c . <<<"$said")" = 1 ] ||
    fail "the log's lines on the missing service, wanted one:
$(first_of "${said:-(none)}")"
# Nothing could be restored: the line counts every entry of the stored
# tree, each folder and file.
grep -qw -- "$((source_files + source_folders))" <<<"$said" ||
    fail "the log's line does not count the $((source_files + source_folders)) entries not restored: $said"

# A restore still under way is ended with the program at the exit.
[ -n "$restore_ended" ] && close_window_program

# The data (about 650 MiB) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$drive/dest packed" "$drive/dest sealed" "$drive/restore packed" \
        "$drive/restore sealed" "$drive/restore down"
    echo "service-window-large: all checks passed; screenshots in $screens/service-window-large-*.png"
fi
exit $status
