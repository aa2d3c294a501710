#!/usr/bin/env bash
# scripts/run as a newcomer runs it, again and again, headless (Wine's null
# display driver) in a fresh prefix of its own:
# - The first run boots the prefix, installs and starts the service and
#   starts Brindlewox.exe: a start banner in the log; nothing said of the
#   tray. The service's stop ends the program, and the run with 0; the
#   prefix's persistent wineserver stays up.
# - The second run keeps that server, starts the service again and starts
#   the program: a second banner, and one line saying it opens in the tray.
# - A third run, the program running, says so and ends with 0: the running
#   program took the hand-over, and no banner was added.
# The prefix's wineserver -k ends everything the runs started.
set -uo pipefail
top=$1
bin=$2

unset DISPLAY BRINDLEWOX_DISPLAY
export BRINDLEWOX_WINEPREFIX="$bin/wine-scripts-run"
source "$top/scripts/wine-env.sh"
source "$top/tests/scripts/lib/waits.bash"
out=$(mktemp -d "${TMPDIR:-/tmp}/bw-run.XXXXXX")
runs=()
status=0
fail() {
    echo "$1"
    status=1
    for said in "$out"/*.txt; do
        [ -e "$said" ] && echo "--- $(basename "$said" .txt) run said:" && cat "$said"
    done
}
cleanup() {
    wine_down
    for run in "${runs[@]}"; do wait "$run"; done
    rm -rf "$out"
}
trap cleanup EXIT

# A newcomer's machine: no prefix yet.
wine_down
"$WINESERVER" -w </dev/null >/dev/null 2>&1
rm -rf "$WINEPREFIX"

# start_run NAME: scripts/run in the background, its output in NAME.txt and
# its exit status in NAME.code.
start_run() {
    (
        bash "$top/scripts/run" </dev/null >"$out/$1.txt" 2>&1
        echo $? >"$out/$1.code"
    ) &
    runs+=($!)
}
banners() {
    cat "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/"ORVANEL Brindlewox"/Log/LogFile_*.txt \
        2>/dev/null | grep -c '^= Brindlewox Tool'
}
# started NAME COUNT: COUNT banners in the log, or the run has ended.
started() { [ "$(banners)" -ge "$2" ] || [ -e "$out/$1.code" ]; }
settings='HKCU\Software\Orvanel\Brindlewox'
# The options' save of every 2 s writes it, once the window is up and its
# USER pipe is served.
saved() { "$WINE" reg query "$settings" /v CheckCompress </dev/null >/dev/null 2>&1; }

# A fresh prefix's boot and the service's start come before the program.
start_run first
wait_until $((bw_wait_program + bw_wait_service)) started first 1
# Without a program the later steps would only wait out their bounds.
[ "$(banners)" = 1 ] || { fail "the first run started no program (banners: $(banners))"; exit 1; }
grep -q 'tray' "$out/first.txt" && fail "the first run spoke of the tray"
wait_until $bw_wait_program saved || fail "the first run's program saved no options"
"$WINE" "$bin/BrindlewoxSrv.exe" -stop </dev/null >/dev/null 2>&1
wait_until $bw_wait_end test -e "$out/first.code"
[ "$(cat "$out/first.code" 2>/dev/null)" = 0 ] || fail "the program did not end with 0 at the service's stop"
"$WINE" reg delete "$settings" /v CheckCompress /f </dev/null >/dev/null 2>&1

start_run second
wait_until $((bw_wait_program + bw_wait_service)) started second 2
[ "$(banners)" = 2 ] || { fail "the second run started no program (banners: $(banners))"; exit 1; }
grep -q '^run: Brindlewox.exe opens in the tray' "$out/second.txt" ||
    fail "the second run did not say that the program opens in the tray"

wait_until $bw_wait_program saved || fail "the second run's program saved no options"
timeout $bw_wait_program bash "$top/scripts/run" </dev/null >"$out/third.txt" 2>&1
code=$?
[ $code = 0 ] || fail "the third run ended with $code"
grep -q '^run: Brindlewox.exe runs already' "$out/third.txt" ||
    fail "the third run did not say that the program runs already"
[ "$(banners)" = 2 ] || fail "the third run started a program of its own (banners: $(banners))"

[ $status = 0 ] && echo "scripts-run: three runs, two programs started, the third handed over"
exit $status
