#!/usr/bin/env bash
# Every post the editor sends to the engine, and every shape command, sent with the editor and the
# shape editor (on the main LFO) open in tessmar-editor-host started under the counting allocator
# (tests/support/alloc_probe.h): the audio thread allocates and frees nothing for any of them, the
# preset save included. Each row's counts are started afresh before its post and read once its
# answers (the writer's included) are in; the log lists them. Rows that send more than one post say
# why in their note.
#   every_post_alloc_test.sh EDITOR_HOST XVFB_TEST ALLOC_PROBE
# shellcheck source=host_test_setup.sh
. "$(dirname "$0")/host_test_setup.sh"
probe=$3

host() { XVFB_SCREEN=1920x1080x24 "$xvfb" "$tool" --size 1200x800 "$@"; }

cat > layout.script << 'SCRIPT'
wait 500
dump layout.txt
SCRIPT
host --script layout.script --log layout.log || fail "the layout session failed"
read -r lv sg < <(awk '$1 == "element" && $4 == 10 && $14 == "id" && /Main morphing LFO/ { print $15, $16; exit }' layout.txt)
[ -n "${sg:-}" ] || fail "the layout dump names no main LFO"
presets="$HOME/.config/TORV Audio/TORV Tessmar/Presets"
lfo="a=0 b=$lv c=0 d=$sg"

# One row a line: the code, the fields of its post (lfo: the main LFO's identity; shape=N, generator=copy,
# order=reversed and presets=one are the payloads the editor attaches), the wait in ms for its answers,
# and a note. Every code of engine/post_codes.h that travels editor -> engine has a row. A note that
# starts with "known:" names a command that still takes the heap in the callback: its counts are
# listed, not required to be 0.
rows=$(cat << ROWS
1002|$lfo v2=1|400|open the shape editor (again, on the generator it shows)
1003|$lfo v2=1|400|open it in pencil mode
1072||300|resend the elements, the masters in step with their generators (before the shape commands)
1006|$lfo|400|open the shape browser
1004|$lfo|400|close the shape browser: after the row before, which opened it
1005|e=13 f=0|600|a preference (fast animation), written by the writer
1009||300|push every value to the host
1011|e=1 text="$presets/Table save.txt"|600|save a preset
1012|$lfo e=0 shape=0|300|insert a morph
1013|$lfo e=1 shape=0|300|remove a morph
1014|$lfo shape=1|300|start with a morph
1015|$lfo|300|reverse the shapes
1016|$lfo v1=0.8 v2=0.5|300|apply a range to the shapes
1017|$lfo e=2|300|a morph template
1018|$lfo e=1|300|a retime template
1019|presets=one|300|hand over the preset list
1020|e=1 f=1|300|MIDI learn on
1021|e=0 g=1|300|arm a host parameter for MIDI learn
1022||300|forget what was learned
1023|e=1|300|keep MIDI learn
1024|e=1|300|a MIDI option flag
1025|e=3|300|a MIDI option value
1026||600|store the default MIDI map, written by the writer
1027|v1=-1 e=0 f=0 g=200 h=100|300|reset the visualisers
1028||300|report the visualisers
1029|e=1|300|an editor display option
1030|text="Table"|300|set the preset name
1031|e=1|300|the third current-preset flag
1032|e=1|300|the fourth current-preset flag
1033|e=3|300|the current-preset number
1034|e=1|300|the edited mark
1035|e=1|300|the favourite mark
1036||300|refresh the elements
1037|e=1|300|set the lock mode
1038|e=500|300|set the editor height
1039|e=0 f=1|300|a master's manual value
1040|$lfo e=0 shape=0|300|commit a drawn shape
1041|$lfo|300|refresh the morph
1042|$lfo e=1 f=8 shape=0|300|replace a shape, chopped on a grid
1043|$lfo|400|optimise the shapes
1044|$lfo|400|simplify the shapes
1045|$lfo generator=copy|400|load a morph set
1046|$lfo|300|resend the shapes
1047|$lfo e=0|300|add a copy of the current shape
1048|$lfo e=0 shape=0|300|push the current shape
1049|$lfo shape=0|300|append a shape
1050|$lfo e=1 f=1|300|delete a shape, kept for undo
1051|$lfo|300|undo the multi-shape command
1052|$lfo|300|clear the multi-shape undo
1053|$lfo order=reversed|300|reorder the shapes
1054|$lfo e=0|300|select a shape
1055|$lfo|300|a flash
1056|$lfo|300|a flash with reselection
1057|e=0|300|flush a knob
1058|e=0|300|resend a value text
1059|e=0 v1=0.4|300|store a master value
1060|e=0 v1=0.4|300|store a knob value
1061|e=0 v1=0.5|300|overwrite a knob value
1062||300|knob undo
1063||300|knob redo
1064|$lfo f=3|300|a unit code
1065|$lfo e=1|300|the morph mode
1066|$lfo e=2|300|the pencil mode
1067|$lfo e=8|300|grid x
1068|$lfo e=4|300|grid y
1069|$lfo e=1|300|grid link
1070|$lfo e=1|300|grid snap
1071||1500|write the missing factory presets, by the writer
1073|$lfo e=0 v1=0.3|300|turn an input knob
1074|$lfo e=0 f=0|300|known: connecting a modulator rebuilds the tree's structure in the callback
1075|$lfo e=0|300|release the input knob
1076|$lfo e=2|300|a shape speed
1077||300|resend every text
1078||300|wake the knob refresh
1079|e=1 text="$presets/INIT.txt"|300|the file an auto-save session would save into
1010|text="$presets/INIT.txt"|1500|load a preset from the bar
1007|$lfo|400|close the shape editor
ROWS
)

# Every code that travels editor -> engine has a row.
codes=$(awk '/TESSMAR_POSTS_TO_ENGINE/ { on = 1 } on && match($0, /X\([a-z_0-9]+, *[0-9]+/) { split(substr($0, RSTART, RLENGTH), f, ","); gsub(/ /, "", f[2]); print f[2] }' "$here/../../engine/post_codes.h" | sort -u)
for code in $codes; do
  grep -q "^$code|" <<< "$rows" || fail "no row sends code $code"
done

{
  echo "wait 1000"
  echo "allocs"
  echo "post engine 1002 $lfo v2=1"
  echo "wait shape-editor"
  echo "wait 300"
  while IFS='|' read -r code fields wait note; do
    [ -n "$code" ] || continue
    echo "allocs reset"
    echo "post engine $code $fields"
    echo "wait $wait"
    echo "allocs"
  done <<< "$rows"
} > table.script
TESSMAR_ALLOC_PROBE_OUT="$PWD/probe" LD_PRELOAD="$probe" host --script table.script --log table.log ||
  { grep -v "^ring" table.log | tail -20 >&2; fail "the session failed"; }
grep -q "^ring engine->editor code=508 .*Table save" table.log || fail "the preset save was not answered"
[ -f "$presets/Table save.txt" ] || fail "the preset save wrote no file"

# The first count covers the opening; then each row logs the count its reset starts from and the
# count after its post.
mapfile -t counts < <(grep "^allocs " table.log)
n=$(grep -c . <<< "$rows")
[ "${#counts[@]}" = "$((2 * n + 1))" ] || fail "the log has ${#counts[@]} counts for $n rows"
[ "${counts[0]}" = "allocs 0 frees 0" ] || fail "opening the editor made the audio thread allocate or free: ${counts[0]}"
bad=0
i=0
while IFS='|' read -r code fields wait note; do
  [ -n "$code" ] || continue
  got=${counts[$((2 * i + 2))]}
  printf '%s %-22s %s\n' "$code" "${got#allocs }" "$note" >&2
  [ "$got" = "allocs 0 frees 0" ] || [ "${note#known:}" != "$note" ] || bad=$((bad + 1))
  i=$((i + 1))
done <<< "$rows"
[ "$bad" = 0 ] || fail "$bad posts made the audio thread allocate or free (the list above)"
echo "every_post_alloc_test: passed ($i rows, every code sent)"
