# Sourced by the scripts that drive a program in a real terminal through tmux. Without tmux such
# a script is skipped: it exits with QV_SKIP_STATUS, which ctest reports as skipped. Under
# QV_REQUIRE_TMUX=1 (set by CI) a missing tmux is a failure instead, so that the terminal checks
# can never be skipped unseen.

QV_SKIP_STATUS=77

# 0 when tmux is there. Otherwise: under QV_REQUIRE_TMUX=1 prints a failure and exits 1; else
# prints that the terminal checks are skipped and returns 1.
tmux_available() {
    command -v tmux >/dev/null 2>&1 && return 0
    if [ "${QV_REQUIRE_TMUX:-0}" = 1 ]; then
        echo "FAIL: tmux not found, and QV_REQUIRE_TMUX=1 requires the terminal checks"
        exit 1
    fi
    echo "SKIPPED: tmux not found, terminal checks not run"
    return 1
}

# For a script that is all terminal checks: skips it (or fails it) without tmux.
require_tmux() {
    tmux_available || exit "$QV_SKIP_STATUS"
}
