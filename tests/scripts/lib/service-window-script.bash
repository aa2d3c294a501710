# Sourced after in-xvfb.bash by the scripts that drive the main window with
# the real service (service-window.sh and its real-sized kin), with src and
# bin set: the prologue they share.
#
# begin_service_window_script NAME TOOL...: the tools checked (scripts/
# bootstrap installs them), a fresh Wine prefix of the script's own with
# the X11 driver, `fail` (which says what was seen), `screens`, `drive`,
# `deploy`, the programs and the driver deployed into C:\Brindlewox
# (with the files named in extra_deploy too), the service installed and
# started, and a fresh profile. Ends the script when the service does not
# start.
begin_service_window_script() {
    local name=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: no $tool (scripts/bootstrap installs it)"; exit 1; }
    done
    top=$src
    export BRINDLEWOX_WINEPREFIX="$bin/wine-$name"
    export BRINDLEWOX_DISPLAY=x11
    source "$src/scripts/wine-env.sh"
    # A fresh prefix each run: in a prefix booted before, the program started
    # through "explorer /desktop" was measured landing on the default desktop
    # (Wine 8), where the driver cannot find it.
    rm -rf "$WINEPREFIX"
    wine_up

    status=0
    fail() {
        echo "FAIL: $*"
        status=1
        say_what_was_seen
    }

    screens="$(dirname "$bin")/screens"
    mkdir -p "$screens"
    drive="$WINEPREFIX/drive_c"
    deploy="$drive/Brindlewox"
    source "$src/tests/scripts/lib/deployed-service.bash"
    source "$src/tests/scripts/lib/window-program.bash"
    deploy_files "$name" Brindlewox.exe BrindlewoxSrv.exe BrindlewoxMySqlDump.php \
        tests/service_window_driver.exe ${extra_deploy:-}

    trap stop_window_program EXIT
    start_deployed_service || { echo "FAIL: the service did not start: state '$(state)'"; exit 1; }
    fresh_profile "$name"
}
