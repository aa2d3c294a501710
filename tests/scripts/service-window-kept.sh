#!/usr/bin/env bash
# What a backup keeps, through the main window with the real service:
# Brindlewox.exe under Xvfb (24-bit) with Wine's X11 driver, in a prefix of
# its own, inside Wine's virtual desktop, started on a fresh profile and
# driven by tests/tools/service_window_driver.exe.
#
# The source, made here on each run: C:\Projects with two 40 MiB random
# files at its top beside 400 small files in folders two levels down.
# - Add..., a destination, Start: "Task sucessfully completed.", every file
#   stored.
# - The folder renamed to C:\Projects-2026 (as a user tidies up), Start:
#   "Errors found: 1", and every stored copy still there, byte for byte;
#   the log says the copies were kept.
# - Named back, and stored trees placed in the destination of paths this
#   machine does not have (another machine's user folder on C:, a drive Q:),
#   Start: completed, and those trees still there.
# - Cache.prb replaced by a damaged file (a pulled disk) and one source file
#   changed, Start: completed, the changed file stored with its new bytes,
#   the damaged cache kept beside a new one that holds a row per entry.
# Each run's time from Start to its end message is printed. The finished
# runs are build/screens/service-window-kept-<run>.png (the end message on
# the window) and -<run>-page.png (the page after OK).
# Usage: service-window-kept.sh <source dir> <build dir>. Exit 77 (skipped)
# without Xvfb.
set -uo pipefail
src=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)

source "$src/tests/scripts/lib/in-xvfb.bash"
source "$src/tests/scripts/lib/service-window-script.bash"
name=service-window-kept
begin_service_window_script $name import sqlite3 xdotool cmp
source "$src/tests/scripts/lib/window-runs.bash"
rm -f "$screens/$name"-*.png

# ---- The source ----
source_dir="$drive/Projects"
dest="$drive/dest"
stored="$dest/Files/C/Projects"
mkdir -p "$source_dir" "$dest"
head -c 40M /dev/urandom >"$source_dir/video.mov"
head -c 40M /dev/urandom >"$source_dir/archive.zip"
"$python" - "$source_dir" <<'PY' || fail "the small files were not made"
import os, sys
n = 0
for project in ("alpha", "beta", "gamma", "delta"):
    for part in range(10):
        folder = os.path.join(sys.argv[1], project, "part %d" % part)
        os.makedirs(folder, exist_ok=True)
        for i in range(10):
            with open(os.path.join(folder, "file %d.dat" % i), "wb") as f:
                f.write(os.urandom((n * 4099 + i * 7919) % 32768 + 1))
        n += 1
PY
# Old times, each folder after its contents, so that nothing the test does
# later passes for a change by its time.
find "$source_dir" -depth -exec touch -d '2019-05-04 10:11:12' {} +
source_files=$(find "$source_dir" -type f | wc -l)
source_folders=$(find "$source_dir" -type d | wc -l)
echo "service-window-kept: the source holds $source_files files in $source_folders folders"
[ "$source_files" = 402 ] || fail "the source was not made: $source_files files"

# listing FOLDER: every file under the folder with its size, sorted.
listing() { (cd "$1" && find . -type f -printf '%p %s\n' | LC_ALL=C sort); }
# same_files WHAT FROM COPY: every file under FROM has its equal under COPY,
# and COPY holds no other file.
same_files() {
    local file relative bad=
    while IFS= read -r -d '' file; do
        relative=${file#"$2"/}
        cmp -s "$file" "$3/$relative" || bad+="$relative"$'\n'
    done < <(find "$2" -type f -print0)
    [ -z "$bad" ] || fail "$1: $(grep -c . <<<"$bad") files differ or are missing:
$(first_of "$bad")"
    [ "$(find "$3" -type f | wc -l)" = "$(find "$2" -type f | wc -l)" ] ||
        fail "$1: $(find "$3" -type f | wc -l) files for $(find "$2" -type f | wc -l)"
}

start_window_program
wait_profile_known

# ---- A first backup ----
step add 'C:\Projects'
step command 248
step pick 212 'C:\dest'
finished first 213 "Task sucessfully completed." $bw_wait_task
same_files "the first backup" "$source_dir" "$stored"
before=$(listing "$dest/Files")

# ---- The folder renamed ----
logged_before=$(log_text | wc -l)
mv "$source_dir" "$source_dir-2026"
finished renamed 213 "Errors found: 1" $bw_wait_task
[ "$(listing "$dest/Files")" = "$before" ] ||
    fail "the stored tree changed after the rename:
$(first_of "$(diff <(echo "$before") <(listing "$dest/Files") | grep '^[<>]')")"
same_files "the stored copies after the rename" "$source_dir-2026" "$stored"
said=$(log_text | tail -n +$((logged_before + 1)))
grep -qxF 'Error at: C:\Projects' <<<"$said" || fail "the log does not say the folder is missing:
$(first_of "$said")"
grep -qF 'Stored copies kept: C:\Projects is not there' <<<"$said" ||
    fail "the log does not say the copies were kept:
$(first_of "$said")"
deleted='^Stored copy deleted|^Stored copies deleted under'
if grep -Eq "$deleted" <<<"$said"; then
    fail "the log names deletions: $(grep -E "$deleted" <<<"$said" | head -n 3)"
fi
mv "$source_dir-2026" "$source_dir"

# ---- Trees of paths this machine does not have ----
elsewhere=("$dest/Files/C/Users/another machine's user/Documents" "$dest/Files/Q/Data/Reports")
for folder in "${elsewhere[@]}"; do
    mkdir -p "$folder"
    for i in 1 2 3; do
        head -c $((i * 1000)) /dev/urandom >"$folder/only copy $i.bin"
    done
done
kept_before=$(for folder in "${elsewhere[@]}"; do listing "$folder"; md5sum "$folder"/*; done)
finished elsewhere 213 "Task sucessfully completed." $bw_wait_task
kept_after=$(for folder in "${elsewhere[@]}"; do listing "$folder"; md5sum "$folder"/* 2>&1; done)
[ "$kept_after" = "$kept_before" ] || fail "the trees of paths this machine does not have changed:
$(first_of "$(diff <(echo "$kept_before") <(echo "$kept_after") | grep '^[<>]')")"
same_files "the stored copies beside them" "$source_dir" "$stored"

# ---- A damaged cache and a changed file ----
cache="$dest/Settings/Cache.prb"
[ -f "$cache" ] || fail "no cache after three runs"
rm -f "$cache-journal"
head -c 200000 /dev/urandom >"$cache"
cp "$cache" "$deploy/out/damaged.prb"
changed="$source_dir/beta/part 3/file 7.dat"
head -c 5000 /dev/urandom >"$changed"
finished damaged-cache 213 "Task sucessfully completed." $bw_wait_task
cmp -s "$changed" "$stored/beta/part 3/file 7.dat" || fail "the changed file was not stored"
same_files "the stored copies after the new cache" "$source_dir" "$stored"
aside=$(compgen -G "$cache.damaged-*" | grep -v -- '-journal$')
if [ "$(grep -c . <<<"$aside")" != 1 ]; then
    fail "the damaged cache is not kept beside the new one: $(ls "$dest/Settings")"
else
    cmp -s "$aside" "$deploy/out/damaged.prb" || fail "$aside is not the damaged cache"
fi
rows=$(sqlite3 "$cache" "SELECT count(*) FROM backup_cache;" 2>&1)
[ "$rows" = "$((source_files + source_folders))" ] ||
    fail "the new cache holds $rows rows for $((source_files + source_folders)) entries"
grep -qF "The cache C:\\dest\\Settings\\Cache.prb cannot be used" <<<"$(log_text)" ||
    fail "the log does not say why every file was stored again"

# The data (about 85 MiB twice) stays in the prefix only when a check failed.
if [ $status -eq 0 ]; then
    rm -rf "$source_dir" "$dest"
    echo "service-window-kept: all checks passed; screenshots in $screens/service-window-kept-*.png"
fi
exit $status
