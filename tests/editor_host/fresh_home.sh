# Sourced by the editor-host test scripts: the run gets a private home, removed at exit, as its
# current folder, so no test touches the real user folders.
work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME
trap 'rm -rf "$work"' EXIT
cd "$work"
