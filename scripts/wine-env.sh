# Sourced by the scripts: the project's private Wine prefix and binaries.
top=${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${BRINDLEWOX_WINEPREFIX:-"$top/build/wine"}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# winedbg would take over a crashing test program; the crash-dump tests need
# the process to end on its own.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"winedbg.exe=d;mscoree=d;mshtml=d"}
# Wine's loader, without address-space randomisation (see scripts/wine64).
WINE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64
WINESERVER=/usr/lib/wine/wineserver

# Starts a persistent wineserver, or keeps the one already up for the prefix,
# and boots the prefix once. Every stdio of the boot goes to /dev/null:
# Wine's own services inherit the first process's handles, and anything
# waiting on those pipes (ctest) would wait for ever. When a step fails it
# says which in one line and returns 1.
wine_up() {
    mkdir -p "$WINEPREFIX"
    wine_server_up || return 1
    # The marker carries the set-up's version: a prefix set up by an older
    # form of these steps is set up again.
    if [ ! -f "$WINEPREFIX/.brindlewox-ready-2" ]; then
        "$WINE" wineboot -i </dev/null >/dev/null 2>&1 || { echo "wine: wineboot -i failed in $WINEPREFIX"; return 1; }
        # The null display driver: windows and dialogs work without X.
        [ "${BRINDLEWOX_DISPLAY:-null}" = null ] && "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
        # Wine's service manager gives a starting service 10 s to reach its
        # dispatcher (Windows 30 s) and reads the limit as a string; on a busy
        # machine a service start then fails as if the program were broken.
        "$WINE" reg add 'HKLM\System\CurrentControlSet\Control' /v ServicesPipeTimeout /t REG_SZ /d 60000 /f </dev/null >/dev/null 2>&1
        # The desktop process of the first boot already chose its driver:
        # start again so that every process sees the setting.
        "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
        "$WINESERVER" -w </dev/null >/dev/null 2>&1 || true
        wine_server_up || return 1
        "$WINE" wineboot </dev/null >/dev/null 2>&1 || { echo "wine: wineboot failed in $WINEPREFIX"; return 1; }
        touch "$WINEPREFIX/.brindlewox-ready-2"
    elif [ "$wine_server_kept" = 0 ]; then
        # A kept server's prefix booted when it started: a second wineboot
        # would also start the programs of the Run keys again, as a Windows
        # start does (the main program's "Run at Windows startup").
        "$WINE" wineboot </dev/null >/dev/null 2>&1 || { echo "wine: wineboot failed in $WINEPREFIX"; return 1; }
    fi
}

# A persistent wineserver for the prefix. wineserver -p ends at once with 2,
# without a word, when a server holds the prefix already (the persistent one
# of an earlier run, or one serving a program): that one is kept, and
# wine_server_kept says so.
wine_server_up() {
    local code=0
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || code=$?
    wine_server_kept=0
    [ $code = 2 ] && wine_server_kept=1
    if [ $code != 0 ] && [ $code != 2 ]; then
        echo "wine: wineserver -p ended with $code for $WINEPREFIX"
        return 1
    fi
}

wine_down() {
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
}

# run_wine_within SECONDS PROGRAM ARG...: the program under Wine, ended after
# that many seconds; its output on stdout without carriage returns; its exit
# status. The output goes through a file, never a pipe: a Wine process
# started on the way (a desktop's explorer.exe) inherits it and outlives the
# program, and a command substitution would wait for it for ever.
run_wine_within() {
    local limit=$1 out code
    shift
    out=$(mktemp "${TMPDIR:-/tmp}/bw-wine.XXXXXX")
    timeout "$limit" "$WINE" "$@" </dev/null >"$out" 2>&1
    code=$?
    tr -d '\r' <"$out"
    rm -f "$out"
    return $code
}
# run_wine PROGRAM ARG...: the same within 5 minutes.
run_wine() { run_wine_within 300 "$@"; }
