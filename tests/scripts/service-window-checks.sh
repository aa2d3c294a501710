#!/usr/bin/env bash
# A restore writes only what it has checked, through the main window with
# the real service: Brindlewox.exe under Xvfb (24-bit) with Wine's X11
# driver, in a prefix of its own, inside Wine's virtual desktop, started on
# a fresh profile and driven by tests/tools/service_window_driver.exe.
#
# The source, made here on each run: a 40 MiB random file (camera.raw) and
# a 40 MiB text at its top beside 1120 small files (a few empty) in folders
# three levels deep. Each restore goes through the restore page into an
# empty folder, and every file it leaves is compared with its source.
# - The program killed: a plain backup, completed; Compress clicked on,
#   Start, and the Wine process of Brindlewox.exe killed (kill -9) once the
#   run is halfway: copies already bzip2 streams beside others still plain,
#   camera.raw's among them, and the destination's record of forms holding
#   rows for some of the streams but not yet for all. The program started
#   again, and before any other run the stored folder restored: "Task
#   sucessfully completed.", every file back, equal to its source.
# - The service killed: Compress on, a backup into another destination,
#   completed; Encrypt... with a password, Start, and the Wine process of
#   BrindlewoxSrv.exe killed once the run is halfway in the same sense
#   (encrypted copies beside bzip2 streams); the run ends with a message
#   other than "Task sucessfully completed.". The service started again as
#   the scripts start it, the restore: completed, every file back, equal.
#   In both, a file that is not restored must have its line in the log
#   (refused, never written wrong), and nothing may be restored that the
#   source does not hold: a store's temporary file (~bw*.tmp) that the
#   killed service left in the destination is said, and never restored.
# - A copy cut short: a plain backup, the copy of camera.raw truncated, a
#   file of other bytes put where the restore would write it: the restore
#   ends "Task failed.", the log names that copy as damaged, the file there
#   is untouched, and every other file is restored equal.
# - Passwords changed: Encrypt... with a password, Start; a source file
#   deleted, Start (its stored copy goes with the clean-up); Encrypt... with
#   another password, Start; the restore: "Task sucessfully completed.",
#   every file equal.
# Each run's time from its button to its end message is printed. The
# finished runs are build/screens/service-window-checks-<run>.png (the end
# message on the window) and -<run>-page.png (the page after OK).
# Usage: service-window-checks.sh <source dir> <build dir>. Exit 77
# (skipped) without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
name=service-window-checks
begin_service_window_script $name import sqlite3 xdotool bunzip2 cmp truncate
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/checks data"
large_source "$source_dir" 7 1122

# forms_in STORED: "<bzip2 streams> <other copies> <temporary files>" in the
# stored tree: copies that begin as a bzip2 stream, the other copies that
# are not empty (plain ones here), and the stores' temporary files
# (~bw*.tmp) not yet put in place.
forms_in() {
    "$python" - "$1" <<'PY'
import os, sys
streams = others = temporary = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        if name.startswith("~bw") and name.endswith(".tmp"):
            temporary += 1
            continue
        try:
            with open(os.path.join(folder, name), "rb") as f:
                head = f.read(3)
        except OSError:
            continue
        if head == b"BZh":
            streams += 1
        elif head:
            others += 1
print(streams, others, temporary)
PY
}

# record_rows DEST WHERE: the number of rows of the destination's record
# of forms that match the SQL condition, read from a copy of the record
# and of its journal (as a run, or a killed one, left them) in out/, so
# that the look changes nothing that the product will find; empty when
# the copy cannot be read (taken while a commit wrote it).
record_rows() {
    local copy="$deploy/out/record"
    rm -rf "$copy"
    mkdir -p "$copy"
    cp "$drive/$1/Settings/Forms.prb"* "$copy/" 2>/dev/null
    sqlite3 "$copy/Forms.prb" "SELECT count(*) FROM stored_copy WHERE $2;" 2>/dev/null
}

# halfway DEST NEW WHERE: a run that changes the copies' form is under way
# in the destination's stored tree: copies in the new form (NEW: streams or
# others, as forms_in counts them) are there beside others still in the
# old one, among them the copy of camera.raw, the slowest to store (its
# first bytes are still those kept in out/old-head before Start); the
# record has rows of the new form (WHERE), committed since Start, but
# fewer than there are such copies: some wait for the next commit.
halfway() {
    local streams others temporary rows new
    cmp -s <(head -c 16 "$(stored_in "$1")/camera.raw") "$deploy/out/old-head" || return 1
    read -r streams others temporary < <(forms_in "$(stored_in "$1")")
    [ "$streams" -ge 1 ] && [ "$others" -ge 1 ] || return 1
    rows=$(record_rows "$1" "$3")
    [ "$2" = streams ] && new=$streams || new=$others
    [ -n "$rows" ] && [ "$rows" -ge 1 ] && [ "$rows" -lt "$new" ]
}

# kill_halfway RUN DEST NEW WHERE FILE: Start, and once the run is halfway
# (above), the Wine process of FILE killed (found before Start); says how
# long after Start, what the tree held then and how many of its copies in
# the new form the record had rows for. False when the run did not get
# there.
kill_halfway() {
    local run=$1 stored process begun streams others temporary
    stored=$(stored_in "$2")
    process=$(wine_process "$5")
    if [ -z "$process" ] || [ "$(wc -w <<<"$process")" != 1 ]; then
        fail "$run: no one Wine process of $5 in this prefix: '$process'"
        return 1
    fi
    head -c 16 "$stored/camera.raw" >"$deploy/out/old-head"
    step command 213
    begun=$EPOCHREALTIME
    if ! wait_until $bw_wait_task halfway "$2" "$3" "$4"; then
        fail "$run: the run never had copies of both forms, camera.raw's still old, and some" \
            "in the new form without their row: $(forms_in "$stored") (bzip2 streams, others," \
            "temporary files), $(record_rows "$2" "$4") rows of the new form"
        return 1
    fi
    kill -9 "$process"
    echo "$name: $run: $5 (process $process) killed" \
        "$(( (${EPOCHREALTIME/./} - ${begun/./}) / 1000 )) ms after Start"
    process_gone() { ! kill -0 "$1" 2>/dev/null; }
    wait_until $bw_wait_end process_gone "$process" || fail "$run: process $process did not end"
    read -r streams others temporary < <(forms_in "$stored")
    echo "$name: $run: the tree holds $streams bzip2 streams, $others other copies," \
        "$temporary temporary files; the record $(record_rows "$2" "$4") rows of the new form;" \
        "camera.raw's copy $(cmp -s <(head -c 16 "$stored/camera.raw") "$deploy/out/old-head" &&
            echo "is still the old one" || echo "was stored again")"
}

mkdir -p "$drive/dest 1" "$drive/dest 2" "$drive/dest 3" "$drive/dest 4"
start_window_program
wait_profile_known
step add 'C:\checks data'

# ---- The program killed while copies change form ----
backup_to plain-first "dest 1"
stored_as "stored plain" "$(stored_in "dest 1")" plain
step click 3030
wait_settings "1|0|"
if kill_halfway program-killed "dest 1" streams "compress = 1" Brindlewox.exe; then
    # The service lets go of the killed program's stores: their temporary
    # files go.
    wait_until $bw_wait_end none_left "dest 1" ||
        fail "temporary files stay in the destination after the program's end:
$(first_of "$(temporary_in "dest 1")")"
    logged_before=$(log_text | wc -l)
    start_window_program open
    restore_any after-program-killed "dest 1" "restore 1"
    compared after-program-killed "dest 1" "restore 1"
    all_back after-program-killed
fi

# ---- The service killed while copies change form ----
backup_to packed-second "dest 2"
stored_as "stored compressed" "$(stored_in "dest 2")" packed
step command 248
step encrypt "service pw"
wait_settings "1|1|service pw"
if kill_halfway service-killed "dest 2" others "encrypt = 1" BrindlewoxSrv.exe; then
    ended_after_service_kill service-killed
    # A store killed after its temporary file stopped being deleted on
    # close and before its rename leaves that file, whole, in the new form
    # (seen in this script's runs when the kill lands there): it must never
    # come back as a file of the source. When this kill left none, one is
    # put where such a store leaves it, beside its copy.
    left=$(temporary_in "dest 2")
    if [ -n "$left" ]; then
        echo "$name: service-killed: the killed service left $(grep -c . <<<"$left")" \
            "temporary files in the destination: $(head -n 3 <<<"$left" | paste -sd' ')"
    else
        stored=$(stored_in "dest 2")
        copy=$(find "$stored" -type f -size +0 -size -100k -print0 |
            while IFS= read -r -d '' file; do
                [ "$(head -c 3 "$file")" = BZh ] || { echo "$file"; break; }
            done)
        if [ -n "$copy" ] && cp -p "$copy" "${copy%/*}/~bw0B5E77A1.tmp"; then
            echo "$name: service-killed: the killed service left no temporary file; one put" \
                "beside ${copy#"$stored"/} as a store killed before its rename leaves it"
        else
            fail "service-killed: no encrypted copy to leave a temporary file of"
        fi
    fi
    start_deployed_service || fail "the service did not start again: state '$(state)'"
    program_ended && start_window_program open
    logged_before=$(log_text | wc -l)
    restore_any after-service-killed "dest 2" "restore 2"
    compared after-service-killed "dest 2" "restore 2"
    all_back after-service-killed
fi

# ---- A stored copy cut short ----
step command 248
step click 3030
wait_settings "0|1|service pw"
step click 3031
wait_settings "0|0|service pw"
backup_to plain-fourth "dest 4"
stored_as "stored plain" "$(stored_in "dest 4")" plain
truncate -s 17M "$(stored_in "dest 4")/camera.raw"
there="$(restored_tree "dest 4" "restore 4")/camera.raw"
mkdir -p "${there%/*}"
head -c 3M /dev/urandom >"$there"
before=$(md5sum <"$there")
logged_before=$(log_text | wc -l)
restore_into cut-short "dest 4" "restore 4" "Task failed." $bw_wait_task
said=$(log_text | tail -n +$((logged_before + 1)))
grep -qxF "Stored copy damaged, not restored: $(stored_windows "dest 4")\\camera.raw" <<<"$said" ||
    fail "cut-short: the log does not name the copy as damaged:
$(first_of "$(grep -v '^$' <<<"$said")")"
[ "$(md5sum <"$there" 2>&1)" = "$before" ] || fail "cut-short: the file at the target was changed"
mv "$there" "$deploy/out/there.raw"
compared cut-short "dest 4" "restore 4"
[ "$refused" = 1 ] || fail "cut-short: $refused files not restored, wanted the one cut short"

# ---- Passwords changed, a file deleted between ----
step command 248
step encrypt "first pw"
wait_settings "0|1|first pw"
backup_to sealed-first "dest 3"
stored_as "stored encrypted" "$(stored_in "dest 3")" blocks
gone="documents/2017/part 4/notes 2.txt"
[ -f "$source_dir/$gone" ] || fail "no $gone in the source"
rm -f "$source_dir/$gone"
source_files=$((source_files - 1))
backup_to after-delete "dest 3"
[ ! -e "$(stored_in "dest 3")/$gone" ] || fail "the stored copy of the deleted $gone is still there"
step command 248
step click 3031
wait_settings "0|0|first pw"
step encrypt "other pw"
wait_settings "0|1|other pw"
backup_to sealed-other "dest 3"
stored_as "stored encrypted again" "$(stored_in "dest 3")" blocks
logged_before=$(log_text | wc -l)
restore_any passwords-changed "dest 3" "restore 3"
compared passwords-changed "dest 3" "restore 3"
all_back passwords-changed

program_ended || close_window_program

# The data (about 500 MiB) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$drive"/dest\ ? "$drive"/restore\ ?
    echo "$name: all checks passed; screenshots in $screens/$name-*.png"
fi
exit $status
