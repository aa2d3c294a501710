#!/usr/bin/env bash
# Backups cut off, records lost or brought from elsewhere, copies rolled
# back: what a restore gives afterwards, through the main window with the
# real service. Brindlewox.exe under Xvfb (24-bit) with Wine's X11 driver,
# in a prefix of its own, inside Wine's virtual desktop, started on a fresh
# profile and driven by tests/tools/service_window_driver.exe.
#
# The source, made here on each run: a 40 MiB random file (camera.raw) and
# a 40 MiB text (ledger.csv) at its top beside 1120 small files (a few
# empty) in folders three levels deep. Each restore goes through the
# restore page into an empty folder, and every file it leaves is compared
# with its source; a file not restored must have its line in the log, and
# nothing may be restored that differs from its source or that the source
# does not hold. A process is killed as a power cut would end it: held
# (SIGSTOP) while the destination is looked at, then, when it is in the
# state sought, killed (kill -9) without running another instruction, so
# that what was seen is what the kill left.
# - A first backup cut off: Compress on, Start, and the Wine process of
#   Brindlewox.exe killed once copies are in place, some with their check
#   in the destination's record of forms (Settings\Forms.prb), some whose
#   store is still in flight there (written ahead, no check yet), and some
#   files not stored at all. Started again, Compress clicked off (the
#   profile now says plain), the restore: "Task sucessfully completed.",
#   every file with a stored copy back equal to its source, and one line
#   "Restored without a check" for exactly the copies whose store was in
#   flight. Compress on again, Start: completed, the log says "The last
#   backup was cut off", no store is left in flight in the record and every
#   copy is a bzip2 stream of its source; restored, every file is back.
# - A copy rolled back: ledger.csv and three small files changed and backed
#   up again into that destination, then their stored copies replaced by
#   those of the backup before (cp -p, their times with them). The restore
#   ends "Task failed.", with one "Restored an older version" line for each
#   of them and their older bytes written, every other file equal; the next
#   backup stores them again (their copies' times are not their rows'), and
#   the restore after it gives every file back.
# - Changed files cut off: Compress off, a plain backup into another
#   destination; every file but ledger.csv changed (bytes appended), Start,
#   and the Wine process of BrindlewoxSrv.exe killed once some copies hold
#   the new bytes and some the old, with stores in flight in the record. The
#   service started again as the scripts start it, the restore: completed,
#   every file restored, each one equal to the bytes of its copy, which
#   are its new or its old ones. Then a backup, completed; every file but
#   ledger.csv changed again, and the same with Brindlewox.exe killed.
# - A record damaged while an item is unchecked: a second folder added,
#   both items backed up with Compress on; the first unchecked, Compress
#   clicked off, Settings\Forms.prb overwritten with random bytes, Start:
#   the log says the record was set aside (the file is kept, byte for byte)
#   and made again from its copy, the run ends "Task sucessfully
#   completed." or "Errors found: N" (printed), the second item is stored
#   plain. The restore of the unchecked item's stored folder must give
#   every file back, decoded by its row, not by the profile's plain form.
# - A record from another machine: both items backed up with Compress and
#   Encrypt...; BRINDLEWOX_WINE_OWNERS (under Wine, the stand-in for the
#   owners Wine does not keep) gives the destination's Forms.prb,
#   FormsCopy.prb and Cache.prb an account this machine does not know, and
#   the first destination's record BUILTIN\Users, an account it knows. The
#   program ended, a fresh profile, the program started again, Encrypt...
#   with the same password and Compress off: the restore gives every file
#   back; the restore from the first destination writes nothing and ends
#   "Task failed." with the line that its record belongs to another user.
#   The source added again, Start: completed, the record and the cache are
#   the same files as before (nothing in Settings set aside, no line that
#   says so), every copy now encrypted only, and a restore gives every file
#   back.
# Each run's time from its button to its end message is printed. The
# finished runs are build/screens/service-window-cutoff-<run>.png (the end
# message on the window) and -<run>-page.png (the page after OK).
# Usage: service-window-cutoff.sh <source dir> <build dir>. Exit 77
# (skipped) without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
name=service-window-cutoff
begin_service_window_script $name import sqlite3 xdotool bunzip2 cmp
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/cutoff data"
large_source "$source_dir" 7 1122
second_dir="$drive/second data"

# held PROCESS: every thread of the process is stopped, or ending (a
# thread in a system call, an fsync say, stops when the call returns).
held() {
    local task state
    for task in /proc/"$1"/task/*/stat; do
        state=$(sed 's/.*) //' "$task" 2>/dev/null | cut -d' ' -f1)
        case "$state" in
        T | t | Z | X) ;;
        *) return 1 ;;
        esac
    done
}

# record_look DEST: what the destination's record of forms and stored tree
# hold now, read from a copy of the record and of its journal (as a run, or
# a killed one, left them) in out/, so that the look changes nothing that
# the product will find: one line, "<rows in flight> <copies in place whose
# row is in flight> <copies in place with their check> <copies in place>",
# or "unreadable" when the copy cannot be read (taken while a commit wrote
# it). The Windows paths of the copies in place whose row is in flight
# land in out/in-flight.txt.
record_look() {
    "$python" - "$drive/$1" "C:\\$1\\" "$deploy/out" <<'PY'
import os, shutil, sqlite3, sys
dest, windows, out = sys.argv[1:4]
copy = os.path.join(out, "record")
shutil.rmtree(copy, ignore_errors=True)
os.makedirs(copy)
for suffix in ("", "-journal", "-wal", "-shm"):
    try:
        shutil.copy(os.path.join(dest, "Settings", "Forms.prb" + suffix), copy)
    except OSError:
        pass
try:
    db = sqlite3.connect(os.path.join(copy, "Forms.prb"))
    rows = db.execute("SELECT path, ahead_compress IS NOT NULL, checksum IS NOT NULL "
                      "FROM stored_copy;").fetchall()
    db.close()
except sqlite3.Error:
    print("unreadable")
    sys.exit(0)
placed = set()
for folder, _, names in os.walk(os.path.join(dest, "Files")):
    for name in names:
        if not (name.startswith("~bw") and name.endswith(".tmp")):
            placed.add(os.path.relpath(os.path.join(folder, name), dest).replace("/", "\\").lower())
flight = sorted(path for path, ahead, _ in rows if ahead and path.lower() in placed)
checked = [path for path, ahead, check in rows if not ahead and check and path.lower() in placed]
with open(os.path.join(out, "in-flight.txt"), "w") as f:
    f.writelines(windows + path + "\n" for path in flight)
print(sum(1 for row in rows if row[1]), len(flight), len(checked), len(placed))
PY
}

# copies_of DEST OLD: the plain copies of the changed files of the stored
# source, told by their length: "<of the source as it is> <of OLD, the
# source before its change>".
copies_of() {
    "$python" - "$(stored_in "$1")" "$source_dir" "$2" <<'PY'
import os, sys
stored, source, old = sys.argv[1:4]
new = before = 0
for folder, _, names in os.walk(source):
    for name in names:
        relative = os.path.relpath(os.path.join(folder, name), source)
        now = os.path.getsize(os.path.join(source, relative))
        then = os.path.getsize(os.path.join(old, relative))
        try:
            size = os.path.getsize(os.path.join(stored, relative))
        except OSError:
            continue
        if now != then and size == now:
            new += 1
        elif now != then and size == then:
            before += 1
print(new, before)
PY
}

# change_files: every source file but ledger.csv gets bytes appended (64
# KiB of random ones for camera.raw, a line for the others): each changes
# its length, and its time is now.
change_files() {
    "$python" - "$source_dir" <<'PY' || fail "the source was not changed"
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        if name == "ledger.csv":
            continue
        with open(os.path.join(folder, name), "ab") as f:
            f.write(os.urandom(65536) if name == "camera.raw" else b"changed %d\r\n" % len(name))
PY
}

# kill_when RUN FILE LOOK ARG...: Start, and the Wine process of FILE
# (found before Start) held again and again while LOOK looks at the
# destination, until LOOK finds what it seeks: then killed. LOOK sets
# run_over when the run went past that state without it. Says how long
# after Start. False when the run did not get there.
run_over=
kill_when() {
    local run=$1 file=$2 process begun
    shift 2
    process=$(wine_process "$file")
    if [ -z "$process" ] || [ "$(wc -w <<<"$process")" != 1 ]; then
        fail "$run: no one Wine process of $file in this prefix: '$process'"
        return 1
    fi
    run_over=
    looked() {
        kill -STOP "$process" || return 1
        if wait_until $bw_wait_step held "$process" && "$@"; then
            return 0
        fi
        kill -CONT "$process"
        return 1
    }
    step command 213
    begun=$EPOCHREALTIME
    if ! wait_until $bw_wait_task looked "$@" || [ -n "$run_over" ]; then
        kill -CONT "$process"
        fail "$run: the run did not get where it was to be cut off: $look_said"
        return 1
    fi
    kill -9 "$process"
    echo "$name: $run: $file (process $process) killed" \
        "$(( (${EPOCHREALTIME/./} - ${begun/./}) / 1000 )) ms after Start: $look_said"
    process_gone() { ! kill -0 "$1" 2>/dev/null; }
    wait_until $bw_wait_end process_gone "$process" || fail "$run: process $process did not end"
}

# first_stores DEST: a first backup is where it is cut off: copies in
# place with their check recorded, others whose row is still in flight,
# and files not stored yet.
look_said=
first_stores() {
    local flight flight_placed checked placed
    read -r flight flight_placed checked placed < <(record_look "$1")
    look_said="$flight rows in flight, $flight_placed copies in place in flight, $checked"
    look_said+=" with their check, $placed copies in place"
    [ "$flight" != unreadable ] || return 1
    if [ "$placed" -ge "$source_files" ]; then
        run_over=1
        return 0
    fi
    [ "$flight_placed" -ge 1 ] && [ "$checked" -ge 1 ]
}

# changed_stores DEST OLD: a backup of changed files is where it is cut
# off: some copies hold the new bytes, some the old (OLD: the source
# before), and the record has stores in flight.
changed_stores() {
    local flight flight_placed checked placed new before
    read -r flight flight_placed checked placed < <(record_look "$1")
    read -r new before < <(copies_of "$1" "$2")
    look_said="$flight rows in flight, $flight_placed copies in place in flight, $new copies"
    look_said+=" of the new source, $before of the old"
    [ "$flight" != unreadable ] || return 1
    if [ "$before" = 0 ]; then
        run_over=1
        return 0
    fi
    [ "$flight" -ge 1 ] && [ "$new" -ge 1 ]
}

# lines_naming START: the stored paths that the log's lines since
# logged_before that begin with START name (after their "): "), sorted,
# in lower case (names compare without regard to case).
lines_naming() {
    said_since | awk -v start="$1" 'index($0, start) == 1' | sed 's/^[^(]*([^)]*): //' |
        tr '[:upper:]' '[:lower:]' | LC_ALL=C sort
}

# same_paths RUN WHAT GOT WANTED: the two lists of paths are the same.
same_paths() {
    local missing unasked
    missing=$(LC_ALL=C comm -13 <(echo "$3") <(echo "$4") | grep .)
    unasked=$(LC_ALL=C comm -23 <(echo "$3") <(echo "$4") | grep .)
    [ -z "$missing" ] || fail "$1: $(grep -c . <<<"$missing") files without a line \"$2\":
$(first_of "$missing")"
    [ -z "$unasked" ] || fail "$1: $(grep -c . <<<"$unasked") lines \"$2\" for other files:
$(first_of "$unasked")"
}

# windows_paths DEST RELATIVE...: the stored copies' Windows paths, lower
# case, sorted, one a line.
windows_paths() {
    local dest=$1 relative
    shift
    for relative in "$@"; do
        echo "$(stored_windows "$dest")\\${relative//\//\\}"
    done | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort
}

# in_flight_after RUN DEST: the record keeps no store in flight.
in_flight_after() {
    local flight rest
    read -r flight rest < <(record_look "$2")
    [ "$flight" = 0 ] || fail "$1: the record keeps $flight stores in flight"
}

# said_cut_off RUN: the log since logged_before says the last backup was
# cut off; prints the line.
said_cut_off() {
    local line
    line=$(said_since | grep -m 1 '^The last backup was cut off')
    if [ -n "$line" ]; then
        echo "$name: $1: $line"
    else
        fail "$1: the log does not say that the last backup was cut off:
$(first_of "$(said_since | grep -v '^$' | head -n 20)")"
    fi
}

# old_source: a copy of the source as it is, in out/old source.
old_source="$deploy/out/old source"
keep_old_source() {
    rm -rf "$old_source"
    cp -a "$source_dir" "$old_source" || fail "the source was not copied"
}

mkdir -p "$drive/dest 1" "$drive/dest 2" "$drive/dest 3" "$drive/dest 4"
start_window_program
wait_profile_known
step add 'C:\cutoff data'

# ---- A first backup cut off ----
step command 248
step click 3030
wait_settings "1|0|"
step pick 212 'C:\dest 1'
if kill_when first-killed Brindlewox.exe first_stores "dest 1"; then
    # The service lets go of the killed program's stores: their temporary
    # files go.
    wait_until $bw_wait_end none_left "dest 1" ||
        fail "temporary files stay in the destination after the program's end:
$(first_of "$(temporary_in "dest 1")")"
    echo "$name: first-killed: after the kill $(record_look "dest 1") (rows in flight, copies" \
        "in place in flight, with their check, in place)"
    unchecked=$(tr '[:upper:]' '[:lower:]' <"$deploy/out/in-flight.txt" | LC_ALL=C sort)
    start_window_program open
    step command 248
    step click 3030
    wait_settings "0|0|"
    logged_before=$(log_text | wc -l)
    restore_any first-restored "dest 1" "restore 1"
    compared first-restored "dest 1" "restore 1"
    all_back first-restored stored
    [ "$unstored" -ge 1 ] || fail "first-restored: the killed run had stored every file"
    same_paths first-restored "Restored without a check" \
        "$(lines_naming 'Restored without a check, ')" "$unchecked"
    echo "$name: first-restored: $(grep -c . <<<"$unchecked") restored without a check"
fi
step command 248
step click 3030
wait_settings "1|0|"
logged_before=$(log_text | wc -l)
backup_to after-first-killed "dest 1"
said_cut_off after-first-killed
in_flight_after after-first-killed "dest 1"
stored_as "stored after the cut-off" "$(stored_in "dest 1")" packed
logged_before=$(log_text | wc -l)
restore_any first-whole "dest 1" "restore 1b"
compared first-whole "dest 1" "restore 1b"
all_back first-whole

# ---- A copy rolled back ----
rolled=("ledger.csv" "documents/2016/part 3/notes 2.txt" "photos/2018/part 6/data 5.bin"
    "documents/2021/part 1/data 9.bin")
earlier="$deploy/out/earlier copies"
rm -rf "$earlier"
keep_old_source
for relative in "${rolled[@]}"; do
    mkdir -p "$(dirname "$earlier/$relative")"
    cp -p "$(stored_in "dest 1")/$relative" "$earlier/$relative" ||
        fail "no stored copy of $relative"
    printf '%08d;changed after the backup\r\n' 99999999 >>"$source_dir/$relative"
done
backup_to rolled-stored "dest 1"
for relative in "${rolled[@]}"; do
    bunzip2 -c "$(stored_in "dest 1")/$relative" 2>/dev/null | cmp -s - "$source_dir/$relative" ||
        fail "rolled-stored: the copy of the changed $relative was not stored again"
    cp -p "$earlier/$relative" "$(stored_in "dest 1")/$relative"
done
logged_before=$(log_text | wc -l)
restore_any rolled-back "dest 1" "restore 5"
compared rolled-back "dest 1" "restore 5" "$old_source"
[ "$ended_with" = "Task failed." ] ||
    fail "rolled-back: \"$ended_with\" instead of \"Task failed.\" after older versions were written"
[ "$refused" = 0 ] || fail "rolled-back: $refused files with a stored copy not restored"
mapfile -t written_older <"$deploy/out/older.txt"
same_paths rolled-back "restored with their older bytes" \
    "$(windows_paths "dest 1" "${written_older[@]}")" "$(windows_paths "dest 1" "${rolled[@]}")"
same_paths rolled-back "Restored an older version" \
    "$(lines_naming 'Restored an older version: ')" "$(windows_paths "dest 1" "${rolled[@]}")"
backup_to after-rolled-back "dest 1"
stored_as "stored after the roll-back" "$(stored_in "dest 1")" packed
logged_before=$(log_text | wc -l)
restore_any rolled-whole "dest 1" "restore 5b"
compared rolled-whole "dest 1" "restore 5b"
all_back rolled-whole

# ---- Changed files cut off: the service killed, then the program ----
step command 248
step click 3030
wait_settings "0|0|"
backup_to plain-second "dest 2"
stored_as "stored plain" "$(stored_in "dest 2")" plain
keep_old_source
change_files
if kill_when service-killed BrindlewoxSrv.exe changed_stores "dest 2" "$old_source"; then
    ended_after_service_kill service-killed
    start_deployed_service || fail "the service did not start again: state '$(state)'"
    program_ended && start_window_program open
    logged_before=$(log_text | wc -l)
    restore_any service-killed-restored "dest 2" "restore 2"
    compared service-killed-restored "dest 2" "restore 2" "$old_source" plain
    all_back service-killed-restored
    echo "$name: service-killed-restored: $(lines_naming 'Restored without a check, ' | grep -c .)" \
        "restored without a check"
fi
logged_before=$(log_text | wc -l)
backup_to after-service-killed "dest 2"
said_since | grep -m 1 '^The last backup was cut off' | sed "s/^/$name: after-service-killed: /"
in_flight_after after-service-killed "dest 2"
stored_as "stored after the service's kill" "$(stored_in "dest 2")" plain
keep_old_source
change_files
if kill_when program-killed Brindlewox.exe changed_stores "dest 2" "$old_source"; then
    wait_until $bw_wait_end none_left "dest 2" ||
        fail "temporary files stay in the destination after the program's end:
$(first_of "$(temporary_in "dest 2")")"
    start_window_program open
    logged_before=$(log_text | wc -l)
    restore_any program-killed-restored "dest 2" "restore 2b"
    compared program-killed-restored "dest 2" "restore 2b" "$old_source" plain
    all_back program-killed-restored
    echo "$name: program-killed-restored: $(lines_naming 'Restored without a check, ' | grep -c .)" \
        "restored without a check"
fi

# ---- A record damaged while an item is unchecked ----
small_files "$second_dir" 1
second_files=$(find "$second_dir" -type f | wc -l)
step add 'C:\second data'
items() { query "SELECT value1 || '=' || checked FROM backup_what ORDER BY id_backup_what;" | paste -sd' '; }
items_are() { [ "$(items)" = "$1" ]; }
wait_until $bw_wait_step items_are 'C:\cutoff data=1 C:\second data=1' ||
    fail "the profile's items: $(items)"
step command 248
step click 3030
wait_settings "1|0|"
backup_to two-items "dest 3"
stored_as "stored compressed" "$(stored_in "dest 3")" packed
step command 248
step check 0
wait_until $bw_wait_step items_are 'C:\cutoff data=0 C:\second data=1' ||
    fail "the first item was not unchecked: $(items)"
step click 3030
wait_settings "0|0|"
record="$drive/dest 3/Settings/Forms.prb"
head -c 48K /dev/urandom >"$record"
damaged=$(md5sum <"$record")
logged_before=$(log_text | wc -l)
step command 248
finished_any record-damaged 213 $bw_wait_task
case "$ended_with" in
"Task sucessfully completed." | "Errors found: "*) ;;
*) fail "record-damaged: the backup ended \"$ended_with\"" ;;
esac
said_since | grep -q '^The record of stored forms could not be read and was set aside as .*; it is made again from its copy' ||
    fail "record-damaged: the log does not say the record was set aside and made again:
$(first_of "$(said_since | grep -v '^$' | head -n 20)")"
aside=$(for file in "$drive/dest 3/Settings"/*; do
    [ "$file" != "$record" ] && [ "$(md5sum <"$file")" = "$damaged" ] && echo "${file##*/}"
done)
[ -n "$aside" ] && echo "$name: record-damaged: the damaged record is kept as $aside" ||
    fail "record-damaged: the damaged record is not kept in Settings: $(ls "$drive/dest 3/Settings")"
kept_source=$source_dir
kept_files=$source_files
source_dir=$second_dir
source_files=$second_files
stored_as "the checked item stored plain" "$(stored_in "dest 3")" plain
source_dir=$kept_source
source_files=$kept_files
logged_before=$(log_text | wc -l)
restore_any unchecked-restored "dest 3" "restore 3"
compared unchecked-restored "dest 3" "restore 3"
all_back unchecked-restored

# ---- A record from another machine ----
step command 248
step check 0
wait_until $bw_wait_step items_are 'C:\cutoff data=1 C:\second data=1' ||
    fail "the first item was not checked again: $(items)"
step click 3030
wait_settings "1|0|"
step encrypt "far pw"
wait_settings "1|1|far pw"
backup_to sealed-packed "dest 4"
stored_as "stored compressed and encrypted" "$(stored_in "dest 4")" sealed
unknown=S-1-5-21-3623811015-3361044348-30300820-1013
known=S-1-5-32-545
export BRINDLEWOX_WINE_OWNERS="C:\\dest 4\\Settings\\Forms.prb=$unknown|C:\\dest 4\\Settings\\FormsCopy.prb=$unknown|C:\\dest 4\\Settings\\Cache.prb=$unknown|C:\\dest 1\\Settings\\Forms.prb=$known|C:\\dest 1\\Settings\\FormsCopy.prb=$known"
close_window_program
# The log of the runs so far goes with the profile's folder: kept in out/.
log_text >"$deploy/out/log before the fresh profile.txt"
fresh_profile "$name"
start_window_program
wait_profile_known
logged_before=0
step command 248
step encrypt "far pw"
wait_settings "0|1|far pw"
restore_any far-restored "dest 4" "restore 4"
compared far-restored "dest 4" "restore 4"
all_back far-restored
logged_before=$(log_text | wc -l)
restore_any known-owner "dest 1" "restore 4x"
[ "$ended_with" = "Task failed." ] ||
    fail "known-owner: \"$ended_with\" from a record that belongs to another user"
said_since | grep -qF "The record of stored forms C:\\dest 1\\Settings\\Forms.prb belongs to another user of this machine: nothing is restored" ||
    fail "known-owner: the log does not say the record belongs to another user:
$(first_of "$(said_since | grep -v '^$' | head -n 20)")"
written=$(find "$drive/restore 4x" -type f | wc -l)
[ "$written" = 0 ] || fail "known-owner: $written files written from another user's record"
settings_of() {
    (cd "$drive/dest 4/Settings" && for file in Forms.prb Cache.prb; do
        echo "$file $(stat -c %i "$file")"
    done)
}
settings_before=$(settings_of)
step add 'C:\cutoff data'
logged_before=$(log_text | wc -l)
backup_to far-stored "dest 4"
[ "$(settings_of)" = "$settings_before" ] ||
    fail "far-stored: the record or the cache was replaced: $(settings_of) for $settings_before"
set_aside=$(ls "$drive/dest 4/Settings" | grep -E '\.(foreign|damaged)-')
[ -z "$set_aside" ] || fail "far-stored: files of Settings set aside: $set_aside"
said_since | grep -E 'set aside|kept as|made again|made anew' | grep -q . &&
    fail "far-stored: the log says a file of Settings was set aside:
$(first_of "$(said_since | grep -E 'set aside|kept as|made again|made anew')")"
stored_as "stored encrypted only" "$(stored_in "dest 4")" blocks
logged_before=$(log_text | wc -l)
restore_any far-whole "dest 4" "restore 4b"
compared far-whole "dest 4" "restore 4b"
all_back far-whole

program_ended || close_window_program

# The data (about 700 MiB) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$second_dir" "$drive"/dest\ ? "$drive"/restore\ * "$old_source" "$earlier"
    echo "$name: all checks passed; screenshots in $screens/$name-*.png"
fi
exit $status
