#!/usr/bin/env bash
# The editor names its command ids, element types and layout values (tools/check-gui-ids.sh): the
# tree passes, and in a small tree every bare number in a place that handles one is reported, by
# kind, while comments, strings, named values and unrelated numbers (loop bounds, times) are left
# alone.
set -euo pipefail
root=$1
check="$root/tools/check-gui-ids.sh"
bash "$check" || { echo "FAIL: the editor writes bare ids, element types or layout values" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/editor"
cat > "$work/editor/bad.cpp" <<'CODE'
void f(int id, FFX_Element* e)
{
    switch (id)
    {
        case 5007:
            break;
    }
    if (id == 5012 || 5090 != id)
        post_to_parent(5078);
    const int k = std::min(id, 5012) - base + (id - 5061);
    return from_state == 0 ? 5014 : 5015;
    if (e->type == 23 || 9 != e.type)
        return e->params[48] + *(e->params + 25);
}
static constexpr int id_sort = 5107;
constexpr int bar_autosave = 5121;
static const Kind kKinds[] = { { "COPY", 5040, 14 } };
bool in_lock(const Cmd& c) { return c.id >= 5115 && 5118 >= c.id; }
CODE
cat > "$work/editor/good.cpp" <<'CODE'
// posts 5000 on a press, see 5012
/* 5033 .. 5039 */
void g(int id, FFX_Element* e)
{
    const char* text = "id == 5000";
    const float sample_rate = 5000.0f;
    startTimer(40);
    if (id == GuiCommand::tool_block_editor && e->type == ElementType::button)
        post_to_parent(GuiCommand::panel_value_changed);
    const float s = e->params[layout::step_setting];
    const int width = 5200 / 2;
    for (int i = 0; i < 5000 && waited <= 5200; ++i)
        make_file(i);
}
CODE
if bash "$check" "$work/editor" > "$work/out" 2>&1; then
  echo "FAIL: bare numbers passed" >&2
  exit 1
fi
expected="bad.cpp:5: (GUI command id)
bad.cpp:8: (GUI command id)
bad.cpp:9: (GUI command id)
bad.cpp:10: (GUI command id)
bad.cpp:11: (GUI command id)
bad.cpp:12: (element type)
bad.cpp:13: (layout value)
bad.cpp:15: (GUI command id)
bad.cpp:16: (GUI command id)
bad.cpp:17: (GUI command id)
bad.cpp:18: (GUI command id)"
got=$(grep '^/' "$work/out" | sed -e "s|^$work/editor/||" -e 's/\(([a-zA-Z ]*)\).*/\1/' | sort -t: -k2 -n)
[ "$got" = "$expected" ] || { cat "$work/out" >&2; echo "FAIL: reported lines differ from the bare ones" >&2; exit 1; }
# Reporting only: the same tree passes with --warn.
bash "$check" --warn "$work/editor" > /dev/null 2>&1 || { echo "FAIL: --warn failed" >&2; exit 1; }
echo "gui ids: ok"
