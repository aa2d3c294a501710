# Sourced by the picture shell tests once they set top and bin (not a test
# itself: ctest runs *.sh): Wine's environment ($WINE), the picture dumper
# ($dump) and the comparison ($compare).
source "$top/scripts/wine-env.sh"
dump="$bin/tests/picture_dump.exe"
compare="$top/tests/scripts/picture_compare.py"

# picture_setup <test name> <paths that must exist>...: stops the test naming
# what is missing; sets work (a folder of this run's own under the prefix's
# C: drive, where everything the Windows side reads is copied) and win (its
# Windows path).
picture_setup() {
    local test=$1 need
    shift
    for need in "$@"; do
        [ -n "$need" ] && [ -e "$need" ] || { echo "$test: missing ${need:-a tool}"; exit 1; }
    done
    name="$test-$$-$RANDOM"
    work="$WINEPREFIX/drive_c/bwtest/$name"
    win="C:\\bwtest\\$name"
    rm -rf "$work"
}

# picture_seed <default>: sets seed, from which every random picture the test
# makes is drawn (ImageMagick's -seed, the Python tool's random), so that
# each run makes the same inputs. BW_PICTURE_SEED overrides the default to
# try others; the seed is printed so that a failed run can be replayed.
picture_seed() {
    seed=${BW_PICTURE_SEED:-$1}
    [[ $seed =~ ^[0-9]{1,9}$ ]] || { echo "BW_PICTURE_SEED must be a number below 10^9, not '$seed'"; exit 1; }
    seed=$((10#$seed))
    echo "== random pictures from seed $seed (replay: BW_PICTURE_SEED=$seed)"
}

# run <set> [type] [frame]: decodes <work>/<set>/in into <work>/<set>/out. A
# dumper that ends with another code than 0 (a crash) is said, with the files
# it wrote no result for (the one it stopped at among them), and sets status=1;
# the comparisons after it name those files too.
run() {
    mkdir -p "$work/$1/out"
    local code=0 results="$work/$1/out/results.txt" missing
    "$WINE" "$dump" "$win\\$1\\in" "$win\\$1\\out" "${2:-0}" "${3:-0}" </dev/null || code=$?
    [ "$code" = 0 ] && return 0
    missing=$(find "$work/$1/in/" -maxdepth 1 -type f -printf '%f\n' | sort |
        awk -v r="$results" 'BEGIN { while ((getline l < r) > 0) { split(l, f, " "); done[f[1]] = 1 } }
                             !($0 in done) { if (++n <= 5) printf "%s%s", (n > 1 ? " " : ""), $0 }
                             END { if (n > 5) printf " (%d in all)", n }')
    echo "FAIL $1: picture_dump ended with $code; no result for: ${missing:-none}"
    status=1
}
