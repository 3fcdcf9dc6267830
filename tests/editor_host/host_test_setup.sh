# Sourced first by the editor-host test scripts, called as SCRIPT EDITOR_HOST XVFB_TEST [MORE...]:
# strict mode, tool and xvfb from the first two arguments, here (this folder) and fail(). The run
# gets a private home, removed at exit, as its current folder, so no test touches the real user
# folders.
set -euo pipefail
tool=$1
xvfb=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# With DEBUG_DIR set, a failing run leaves its dumps, pictures and logs there.
fail() { echo "FAIL: $*" >&2; [ -n "${DEBUG_DIR:-}" ] && cp ./*.txt ./*.png ./*.log "$DEBUG_DIR" 2>/dev/null; exit 1; }
work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME
trap 'rm -rf "$work"' EXIT
cd "$work"

# Script lines that stop the audio and go over to the hand clock once the editor has taken over the
# stopped engine: the first advance ends the opening and hover fades and starts the editor's silent
# blocks; the first block's posts (the playhead's place, moved once) arrive with the second, and the
# third paints the still playhead away. Pictures after them differ only where the script changes something.
stopped_on_hand_clock() {
    printf 'audio pause\nwait 300\nclock manual\nadvance 3000\nadvance 100\nadvance 100\n'
}
