# Sourced after window-program.bash by the scripts that back up and restore
# real-sized data through the main window: the source with its times, the
# checks of stored and restored trees, and the runs themselves (a button,
# its end message, screenshots of both). The script sets `name` (the prefix
# of its screenshots), `source_dir` (the source's Unix path under drive_c),
# `source_files` once the source is made, `screens` and a fail function.

python=/usr/bin/python3
[ -x "$python" ] || python=python3

# aged PATH...: the next of a run of times, given to the paths: seconds
# since 1970 with milliseconds (SetFileTime keeps milliseconds under Wine),
# from 2012 on, an hour and a bit apart.
stamp=0
aged() {
    local time
    stamp=$((stamp + 1))
    printf -v time '@%d.%03d' $((1330000000 + stamp * 3671)) $((stamp * 37 % 1000))
    touch -d "$time" "$@"
}

# small_files FOLDER YEARS: in FOLDER/documents and FOLDER/photos, for each
# of the years 2015 on, eight folders three levels down with text, random
# bytes of up to 48 KiB and an empty file in every eighth folder; ten files
# a folder. Each folder is aged after its contents, as it keeps its time.
small_files() {
    local top_folder year part folder
    "$python" - "$1" "$2" <<'PY' || fail "the small files were not made"
import os, sys
n = 0
for top in ("documents", "photos"):
    for year in range(2015, 2015 + int(sys.argv[2])):
        for part in range(1, 9):
            folder = os.path.join(sys.argv[1], top, str(year), "part %d" % part)
            os.makedirs(folder, exist_ok=True)
            for i in range(10):
                if i == 0 and n % 8 == 0:
                    open(os.path.join(folder, "empty 0.dat"), "wb").close()
                elif i % 2 == 0:
                    with open(os.path.join(folder, "notes %d.txt" % i), "w", newline="\r\n") as f:
                        f.write("".join("%d\n" % k for k in range(n * 7 + i, n * 7 + 300 * (i + 1))))
                else:
                    with open(os.path.join(folder, "data %d.bin" % i), "wb") as f:
                        f.write(os.urandom((n * 4099 + i * 7919) % 49152 + 1))
            n += 1
PY
    for top_folder in documents photos; do
        for ((year = 2015; year < 2015 + $2; ++year)); do
            for part in 1 2 3 4 5 6 7 8; do
                folder="$1/$top_folder/$year/part $part"
                aged "$folder"/*
                aged "$folder"
            done
            aged "$1/$top_folder/$year"
        done
    done
}

# large_source FOLDER YEARS COUNT: a 40 MiB random camera.raw and a 40 MiB
# ledger.csv of text lines beside the small files of YEARS years, all
# aged; fails unless FOLDER then holds COUNT files. Sets source_files.
large_source() {
    mkdir -p "$1"
    head -c 40M /dev/urandom >"$1/camera.raw"
    "$python" - "$1/ledger.csv" <<'PY' || fail "the ledger was not made"
import sys
with open(sys.argv[1], "w", newline="\r\n") as f:
    n = 0
    while f.tell() < 40 << 20:
        f.write("%08d;account %d;%d.%02d\n" % (n, n % 997, n * 37 % 100000, n % 100))
        n += 1
PY
    small_files "$1" "$2"
    aged "$1/camera.raw" "$1/ledger.csv"
    source_files=$(find "$1" -type f | wc -l)
    echo "$name: the source holds $source_files files"
    [ "$source_files" = "$3" ] || fail "the source was not made: $source_files files"
}

# settings: the profile's stored form as the window saved it, "compress|
# encrypt|password"; wait_settings WANTED waits until it is WANTED.
settings() { query "SELECT compress, encrypt, encrypt_pwd FROM backup_settings;"; }
wait_settings() {
    saved() { [ "$(settings)" = "$1" ]; }
    wait_until $bw_wait_step saved "$1" || fail "the stored form in the profile: '$(settings)', wanted '$1'"
}

# first_of LIST: the first five lines of a list, indented.
first_of() { head -n 5 <<<"$1" | sed 's/^/    /'; }

# stored_as WHAT STORED FORM: every source file has a stored copy under
# STORED in the form: "packed" (bunzip2 gives the source), "plain" (the
# source's bytes), "sealed" (neither the source nor a bzip2 stream) or
# "blocks" (sealed, of the source's length: RC4 without compression); the
# tree holds no other file.
stored_as() {
    local what=$1 stored=$2 form=$3 file relative copy bad=
    while IFS= read -r -d '' file; do
        relative=${file#"$source_dir"/}
        copy="$stored/$relative"
        if [ ! -f "$copy" ]; then
            bad+="missing: $relative"$'\n'
        elif [ "$form" = packed ]; then
            bunzip2 -c "$copy" 2>/dev/null | cmp -s - "$file" || bad+="not the source: $relative"$'\n'
        elif [ "$form" = plain ]; then
            cmp -s "$copy" "$file" || bad+="not the source: $relative"$'\n'
        elif { [ -s "$file" ] && cmp -s "$copy" "$file"; } || head -c 3 "$copy" | grep -q '^BZh'; then
            bad+="readable: $relative"$'\n'
        elif [ "$form" = blocks ] && [ "$(stat -c %s "$copy")" != "$(stat -c %s "$file")" ]; then
            bad+="not of the source's length: $relative"$'\n'
        fi
    done < <(find "$source_dir" -type f -print0)
    [ -z "$bad" ] || fail "$what: $(grep -c . <<<"$bad") of $source_files files:
$(first_of "$bad")"
    [ "$(find "$stored" -type f | wc -l)" = "$source_files" ] ||
        fail "$what: $(find "$stored" -type f | wc -l) stored files for $source_files"
}

shot() {
    last_screenshot="$screens/$name-$1.png"
    import -window root -crop 1024x768+0+0 +repage "PNG24:$last_screenshot" || fail "no screenshot $1"
}

# finished RUN COMMAND TEXT SECONDS: the command (Start or Restore), then
# its end message with the text within the bound; says how long the run
# took, keeps a screenshot of the message on the window, presses OK and
# keeps one of the page with the run's figures. The time taken in ms lands
# in `took`; false when the message did not come.
took=
finished() {
    took=
    if ! driver timed "$2" "$3" "$4"; then
        fail "$1: no \"$3\""
        return 1
    fi
    took=$(sed -n 's/^message after \([0-9]*\) ms.*/\1/p' "$deploy/out/driver.txt")
    echo "$name: $1: \"$3\" $took ms after its button"
    shot "$1"
    step message "$3"
    shot "$1-page"
}

# finished_any RUN COMMAND SECONDS: as finished, for a run whose end
# message may be one of several: the command, any message within the
# bound, its text in `ended_with`; screenshots of the message and of the
# page after OK. False when no message came.
ended_with=
finished_any() {
    took=
    ended_with=
    if ! driver timedany "$2" "$3"; then
        fail "$1: no message came"
        return 1
    fi
    took=$(sed -n 's/^message after \([0-9]*\) ms.*/\1/p' "$deploy/out/driver.txt")
    ended_with=$(sed -n 's/^message: //p' "$deploy/out/driver.txt" | tr -d '\r')
    echo "$name: $1: \"$ended_with\" $took ms after its button"
    shot "$1"
    step message "$ended_with"
    shot "$1-page"
}

# backup_to RUN DEST: the backup page, a destination picked, Start,
# completed.
backup_to() {
    step command 248
    step pick 212 "C:\\$2"
    finished "$1" 213 "Task sucessfully completed." $bw_wait_task
}

# restore_into RUN DEST TARGET TEXT SECONDS: the stored source (its folder
# under C:\) and an empty target picked on the restore page, Restore, its
# end message.
restore_into() {
    mkdir -p "$drive/$3"
    step command 251
    step restoretree "C:\\$2\\Files\\C\\${source_dir##*/}"
    step pick 3032 "C:\\$3"
    finished "$1" 296 "$4" "$5"
}

# restored_tree DEST TARGET: where a restore of DEST's stored source into
# TARGET put it (a Unix path).
restored_tree() { echo "$drive/$2/C/$1/Files/C/${source_dir##*/}"; }

# restored_equal RUN DEST TARGET: the restored tree is the source, file
# for file.
restored_equal() {
    local restored
    restored=$(restored_tree "$2" "$3")
    diff -r "$source_dir" "$restored" >/dev/null 2>&1 ||
        fail "$1: the restored tree differs from the source: $(diff -rq "$source_dir" "$restored" 2>&1 | head -n 5)"
}

# log_text: the program's log, without carriage returns.
log_text() { cat "$userfolder"/Log/LogFile_*.txt 2>/dev/null | tr -d '\r'; }

# stored_in DEST: the stored source in the destination (a Unix path), and
# its Windows path.
stored_in() { echo "$drive/$1/Files/C/${source_dir##*/}"; }
stored_windows() { echo "C:\\$1\\Files\\C\\${source_dir##*/}"; }

# temporary_in DEST: the stores' temporary files left in the destination.
temporary_in() { find "$drive/$1" -name '~bw*.tmp' | sed "s|^$drive/|C:/|"; }
none_left() { [ -z "$(temporary_in "$1")" ]; }

# wine_process FILE: the Linux process id of this prefix's Wine process
# that runs the program file (its name), empty when there is none.
wine_process() {
    local proc first
    for proc in /proc/[0-9]*; do
        first=$({ tr '\0' '\n' <"$proc/cmdline"; } 2>/dev/null | head -n 1)
        [[ "${first,,}" == *"\\${1,,}" ]] || continue
        { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        echo "${proc#/proc/}"
    done
}

# restore_any RUN DEST TARGET: restore_into with finished_any.
restore_any() {
    mkdir -p "$drive/$3"
    step command 251
    step restoretree "$(stored_windows "$2")"
    step pick 3032 "C:\\$3"
    finished_any "$1" 296 $bw_wait_task
}

# program_ended: the program started last has ended.
program_ended() { ! kill -0 "$program" 2>/dev/null; }

# said_since: the log since logged_before.
said_since() { log_text | tail -n +$((logged_before + 1)); }

# compared RUN DEST TARGET [OLD [plain]]: the restore of DEST's stored
# source into TARGET, file by file. Every source file that has a stored
# copy is restored equal to its source (or, with OLD, to its bytes there:
# the source before a change), or is not there and the log since
# logged_before names its stored copy; with "plain", each one restored is
# equal to its copy. None that has no copy is restored, none differs, none
# is there that the source does not hold. The numbers land in restored,
# older (equal to OLD only; their paths in out/older.txt), refused and
# unstored (without a copy, not restored).
restored=0
older=0
refused=0
unstored=0
compared() {
    local run=$1 tree said stored list relative wrong extra unsaid=
    tree=$(restored_tree "$2" "$3")
    said=$(said_since)
    stored=$(stored_windows "$2")
    # One line a file: a word, a tab, its relative path: "equal", "older",
    # "missing" (a copy, not restored), "unstored" (no copy, not restored),
    # "differs" (with both sizes), "uncopied" (restored without a copy),
    # "notcopy" (not its plain copy's bytes) or "extra" (no source).
    list=$("$python" - "$source_dir" "$tree" "$(stored_in "$2")" "${4:-}" "${5:-}" <<'PY'
import filecmp, os, sys
source, tree, stored, old, plain = sys.argv[1:6]
def files(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found
def same(a, b):
    return os.path.isfile(a) and filecmp.cmp(a, b, shallow=False)
restored = files(tree) if os.path.isdir(tree) else set()
copies = {r for r in files(stored)
          if not (os.path.basename(r).startswith("~bw") and r.endswith(".tmp"))}
sources = files(source)
for relative in sorted(sources):
    there = os.path.join(tree, relative)
    if relative not in restored:
        print(("missing\t" if relative in copies else "unstored\t") + relative)
        continue
    if relative not in copies:
        print("uncopied\t" + relative)
    elif plain == "plain" and not same(os.path.join(stored, relative), there):
        print("notcopy\t" + relative)
    if same(os.path.join(source, relative), there):
        print("equal\t" + relative)
    elif old and same(os.path.join(old, relative), there):
        print("older\t" + relative)
    else:
        print("differs\t%s (%d bytes for %d)" % (relative, os.path.getsize(there),
                                                  os.path.getsize(os.path.join(source, relative))))
for relative in sorted(restored - sources):
    print("extra\t" + relative)
PY
)
    restored=$(grep -c $'^equal\t' <<<"$list")
    older=$(grep -c $'^older\t' <<<"$list")
    refused=$(grep -c $'^missing\t' <<<"$list")
    unstored=$(grep -c $'^unstored\t' <<<"$list")
    sed -n $'s/^older\t//p' <<<"$list" >"$deploy/out/older.txt"
    wrong=$(grep -E $'^(differs|uncopied|notcopy)\t' <<<"$list" | tr '\t' ' ')
    extra=$(sed -n $'s/^extra\t//p' <<<"$list")
    while IFS= read -r relative; do
        [ -n "$relative" ] || continue
        grep -qF "$stored\\${relative//\//\\}" <<<"$said" || unsaid+="$relative"$'\n'
    done < <(sed -n $'s/^missing\t//p' <<<"$list")
    echo "$name: $run: $restored files restored equal to their source, $older to their" \
        "older bytes, $refused not restored, $unstored without a stored copy"
    [ -z "$wrong" ] || fail "$run: $(grep -c . <<<"$wrong") restored files are wrong:
$(first_of "$wrong")"
    [ -z "$unsaid" ] || fail "$run: $(grep -c . <<<"$unsaid") files not restored without a line in the log:
$(first_of "$unsaid")
  the log of the restore:
$(first_of "$(grep -v '^$' <<<"$said")")"
    [ -z "$extra" ] || fail "$run: $(grep -c . <<<"$extra") restored files the source does not hold:
$(first_of "$extra")"
}

# all_back RUN [stored]: the restore checked by compared gave back every
# file (with "stored": every file that has a stored copy) and said so.
all_back() {
    [ "$ended_with" = "Task sucessfully completed." ] ||
        fail "$1: \"$ended_with\" instead of \"Task sucessfully completed.\"; the log of the restore:
$(first_of "$(said_since | grep -v '^$' | head -n 20)")"
    [ "$refused" = 0 ] || fail "$1: $refused files with a stored copy not restored"
    [ "${2:-}" = stored ] || [ "$unstored" = 0 ] || fail "$1: $unstored files have no stored copy"
}

# ended_after_service_kill RUN: the run whose service was killed ends with a
# message other than "Task sucessfully completed." (its text in
# `ended_with`, screenshots of it and of the page after OK), or the program
# ends with its service (`ended_with` empty).
ended_after_service_kill() {
    ended_with=
    if driver anymessage $bw_wait_task; then
        ended_with=$(sed -n 's/^message: //p' "$deploy/out/driver.txt" | tr -d '\r')
        echo "$name: $1: the run ended \"$ended_with\""
        shot "$1"
        step message "$ended_with"
        shot "$1-page"
    elif program_ended; then
        echo "$name: $1: the program ended with its service"
    else
        fail "$1: the run did not end after its service's end"
    fi
    [ "$ended_with" != "Task sucessfully completed." ] ||
        fail "$1: a run whose service was killed says it completed"
}
