# Sourced by the shape-editor host tests after they define host() and fail(): one session dumps the
# element list and sets lv and sg to the first LFO display's level and number, which the engine's
# open command (post engine 1002) takes. Extra arguments go to host.
first_lfo_display() {
    printf 'wait 300\ndump elements.txt\n' > elements.script
    host "$@" --script elements.script --log elements.log || fail "the first session failed"
    read -r lv sg <<< "$(awk '$1 == "element" && $4 == 10 && $14 == "id" && /LFO/ { print $15, $16; exit }' elements.txt)"
    [ -n "$lv" ] || fail "no LFO display in the element dump"
}
