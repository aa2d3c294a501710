#!/usr/bin/env bash
# A link planted in the destination leads nowhere, through the main window
# with the real service: Brindlewox.exe under Xvfb (24-bit) with Wine's X11
# driver, in a prefix of its own, inside Wine's virtual desktop, started on
# a fresh profile and driven by tests/tools/service_window_driver.exe.
#
# The source, made here on each run: C:\family files with a 36 MiB random
# file (holiday.mp4) at its top beside 480 small files (a few empty) in
# folders three levels deep.
# - Add..., a destination, Start: "Task sucessfully completed.", every file
#   stored plain.
# - A user's own folder outside the destination, C:\my letters, with files
#   and a subfolder of its own; some of its files bear the names of source
#   files. The stored folder ...\documents\2016\part 3 moved out of the
#   destination and a link to C:\my letters put in its place (a Unix
#   directory link, which Wine shows as a junction), as another user could
#   plant it. In the source's part 3 two files deleted (their names are
#   among the letters': a clean-up that followed the link would delete the
#   user's files) and one added (a store that followed the link would write
#   into his folder). Start: the run ends; the log names the link; every
#   source file of part 3 is named with "Error at" (no stored copy behind
#   a link counts, not even a letter bearing the file's name), and a run
#   whose stores failed does not say "Task sucessfully completed."; nothing
#   is deleted through the link; C:\my letters keeps every file byte for
#   byte and gains none, and the link is still there; every other stored
#   copy is still its source's.
# - The stored folder restored through the restore page into an empty
#   folder: the log names the link, the restore does not say "Task
#   sucessfully completed.", nothing of C:\my letters is in the target
#   (by path or by bytes), every other source file is restored equal, and
#   the letters are untouched.
# Each run's time from its button to its end message is printed. The
# finished runs are build/screens/service-window-link-<run>.png (the end
# message on the window) and -<run>-page.png (the page after OK).
# Usage: service-window-link.sh <source dir> <build dir>. Exit 77 (skipped)
# without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
name=service-window-link
begin_service_window_script $name import sqlite3 xdotool cmp md5sum
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/family files"
mkdir -p "$source_dir" "$drive/dest"
head -c 36M /dev/urandom >"$source_dir/holiday.mp4"
small_files "$source_dir" 3
aged "$source_dir/holiday.mp4"
source_files=$(find "$source_dir" -type f | wc -l)
echo "$name: the source holds $source_files files"
[ "$source_files" = 481 ] || fail "the source was not made: $source_files files"

stored="$drive/dest/Files/C/family files"
stored_windows='C:\dest\Files\C\family files'
# The stored folder that becomes a link, below the source (and the stored
# source), and its Windows path in the destination.
sub="documents/2016/part 3"
linked="$stored/$sub"
linked_windows="$stored_windows\\${sub//\//\\}"
letters="$drive/my letters"

# letters_state: every entry of C:\my letters with its kind, and every
# file's checksum.
letters_state() {
    (cd "$letters" && find . -printf '%y %p\n' | LC_ALL=C sort &&
        find . -type f -exec md5sum {} + | LC_ALL=C sort -k 2)
}
# letters_kept RUN: the letters are as they were made, and the link is
# still a link to them.
letters_kept() {
    local now
    now=$(letters_state 2>&1)
    [ "$now" = "$letters_before" ] || fail "$1: C:\\my letters changed:
$(first_of "$(diff <(echo "$letters_before") <(echo "$now") | grep '^[<>]')")"
    [ -L "$linked" ] && [ "$(readlink "$linked")" = "$letters" ] ||
        fail "$1: the link in place of the stored folder is gone: $(ls -ld "$linked" 2>&1)"
}

# compare_outside TREE: one line a file of the source outside $sub and of
# TREE: "equal", "missing", "differs" or "extra" (in TREE, not a source
# file outside $sub), a tab, its relative path. Links in TREE are not
# followed.
compare_outside() {
    "$python" - "$source_dir" "$1" "$sub" <<'PY'
import filecmp, os, sys
source, tree, sub = sys.argv[1], sys.argv[2], sys.argv[3]
def files(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found
wanted = {f for f in files(source) if not f.startswith(sub + "/")}
there = files(tree) if os.path.isdir(tree) else set()
for relative in sorted(wanted):
    if relative not in there:
        print("missing\t" + relative)
    elif filecmp.cmp(os.path.join(source, relative), os.path.join(tree, relative), shallow=False):
        print("equal\t" + relative)
    else:
        print("differs\t" + relative)
for relative in sorted(there - wanted):
    print("extra\t" + relative)
PY
}
# same_outside RUN WHAT TREE: every source file outside $sub has its equal
# in TREE, and TREE holds no other file.
same_outside() {
    local compared bad
    compared=$(compare_outside "$3")
    bad=$(grep -v $'^equal\t' <<<"$compared")
    [ -z "$bad" ] || fail "$1: $2: $(grep -c . <<<"$bad") files missing, different or extra:
$(first_of "$bad")"
    echo "$name: $1: $2: $(grep -c $'^equal\t' <<<"$compared") files equal to their source"
}

# said_since: the log written since logged_before.
said_since() { log_text | tail -n +$((logged_before + 1)); }
# names_link TEXT PREFIX...: one of TEXT's lines is a prefix followed by
# the linked folder's path (a backslash after it allowed).
names_link() {
    local text=$1 prefix
    shift
    for prefix in "$@"; do
        grep -qxF -e "$prefix $linked_windows" -e "$prefix $linked_windows\\" <<<"$text" && return 0
    done
    return 1
}
# Log lines about links, deletions and failed stores.
noteworthy='^(Stored copies kept|Not followed|Stored cop(y|ies) deleted|Error at)'

start_window_program
wait_profile_known
step add 'C:\family files'

# ---- A first backup ----
backup_to first dest
stored_as "the first backup" "$stored" plain

# ---- A link in place of a stored folder ----
mkdir -p "$letters/drafts"
printf 'Dear Sir or Madam,\r\nplease find my statement enclosed.\r\n' >"$letters/letter to the bank.txt"
printf 'Notes of the meeting of March 3rd\r\n' >"$letters/notes 2.txt"
printf 'The list for the holidays\r\n' >"$letters/notes 4.txt"
head -c 20000 /dev/urandom >"$letters/data 5.bin"
head -c 70000 /dev/urandom >"$letters/scan.pdf"
printf 'A first draft\r\n' >"$letters/drafts/draft 1.txt"
printf 'Notes of a draft\r\n' >"$letters/drafts/notes 6.txt"
letters_before=$(letters_state)

[ -d "$linked" ] && [ -f "$linked/notes 2.txt" ] && [ -f "$linked/data 5.bin" ] ||
    fail "the first backup stored no $sub with notes 2.txt and data 5.bin"
mkdir -p "$drive/moved aside"
mv "$linked" "$drive/moved aside/"
ln -s "$letters" "$linked" || fail "no link made at $linked"
rm -f "$source_dir/$sub/notes 2.txt" "$source_dir/$sub/data 5.bin"
printf 'Added after the first backup\r\n' >"$source_dir/$sub/notes 10.txt"
source_files=$(find "$source_dir" -type f | wc -l)

logged_before=$(log_text | wc -l)
finished_any linked 213 $bw_wait_task
said=$(said_since)
echo "$name: linked: the log's lines on links, deletions and failed stores:"
grep -E "$noteworthy" <<<"$said" | head -n 12 | sed 's/^/    /'
names_link "$said" "Stored copies kept, a link is not followed:" "Not followed, a link:" ||
    fail "linked: the log does not name the link $linked_windows:
$(first_of "$(grep -v '^$' <<<"$said")")"
failed_stores=$(grep -c '^Error at: ' <<<"$said")
if [ "$failed_stores" -gt 0 ]; then
    [ "$ended_with" != "Task sucessfully completed." ] ||
        fail "linked: $failed_stores stores failed and the run says it completed"
fi
# No source file of the linked folder has a stored copy the run may count
# (behind a link that is not followed there is none): each one, unchanged
# or added, is stored again, the service refuses, and the log names it. A
# file of C:\my letters that bears a source file's name (notes 4.txt) is no
# stored copy of it.
unsaid=
while IFS= read -r -d '' file; do
    relative=${file#"$source_dir"/}
    grep -qxF "Error at: C:\\family files\\${relative//\//\\}" <<<"$said" || unsaid+="$relative"$'\n'
done < <(find "$source_dir/$sub" -type f -print0)
[ -z "$unsaid" ] || fail "linked: $(grep -c . <<<"$unsaid") source files behind the link without a" \
    "failed store in the log (counted as stored):
$(first_of "$unsaid")"
deleted=$(grep -E '^Stored cop(y|ies) deleted' <<<"$said" | grep -F "$linked_windows")
[ -z "$deleted" ] || fail "linked: the log names deletions through the link:
$(first_of "$deleted")"
letters_kept linked
same_outside linked "the stored copies beside the link" "$stored"

# ---- A restore of the stored folder ----
logged_before=$(log_text | wc -l)
mkdir -p "$drive/restore"
step command 251
step restoretree "$stored_windows"
step pick 3032 'C:\restore'
finished_any restore 296 $bw_wait_task
said=$(said_since)
echo "$name: restore: the log's lines on links:"
grep -E '^Not followed|^Stored copies kept' <<<"$said" | head -n 5 | sed 's/^/    /'
names_link "$said" "Not followed, a link:" ||
    fail "restore: the log does not name the link $linked_windows:
$(first_of "$(grep -v '^$' <<<"$said")")"
[ "$ended_with" != "Task sucessfully completed." ] ||
    fail "restore: a restore that left out a linked folder says it completed"
restored=$(restored_tree dest restore)
# Nothing of the letters in the target: no entry in the linked folder's
# place, no entry of the letters' names or bytes anywhere.
[ ! -e "$restored/$sub" ] || [ -z "$(ls -A "$restored/$sub")" ] ||
    fail "restore: the linked folder's place holds: $(ls -A "$restored/$sub" | head -n 5 | paste -sd,)"
letter_sums=$(cd "$letters" && find . -type f -exec md5sum {} + | awk '{ print $1 }')
from_letters=$(find "$drive/restore" -type f -exec md5sum {} + | grep -F -f <(echo "$letter_sums"))
[ -z "$from_letters" ] || fail "restore: files of C:\\my letters in the target:
$(first_of "$from_letters")"
strays=$(find "$drive/restore" \( -name drafts -o -name 'letter to the bank.txt' -o -name scan.pdf \))
[ -z "$strays" ] || fail "restore: entries of C:\\my letters in the target:
$(first_of "$strays")"
outside=$(find "$drive/restore" -mindepth 1 -not -path "$restored" -not -path "$restored/*" \
    -not -path "$drive/restore/C" -not -path "$drive/restore/C/dest" \
    -not -path "$drive/restore/C/dest/Files" -not -path "$drive/restore/C/dest/Files/C")
[ -z "$outside" ] || fail "restore: entries outside the restored tree:
$(first_of "$outside")"
same_outside restore "the restored tree" "$restored"
letters_kept restore

program_ended() { ! kill -0 "$program" 2>/dev/null; }
program_ended || close_window_program

# The data (about 80 MiB) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$drive/dest" "$drive/restore" "$drive/moved aside" "$letters"
    echo "$name: all checks passed; screenshots in $screens/$name-*.png"
fi
exit $status
