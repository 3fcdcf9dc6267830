#!/usr/bin/env bash
# Fails when the editor writes a GUI command id, an element type or a layout-value index as a bare
# number. The ids are listed once, in editor/gui_command_ids.h, the element types and layout values
# in editor/panel/element_kinds.h. This looks for numbers in the ids' span (5000..5299) where code
# handles an id: case labels, equality with any number, order comparisons with an id-like name (a
# loop bound or a time in that span is no id), assignments to id-like names, id arithmetic, arguments
# of post and command calls, ternary and returned ids and button tables; for element types,
# comparisons of `type` with a number; for layout values, `params[N]` and `params + N`. Comments and
# string literals are ignored.
# Usage: tools/check-gui-ids.sh [--warn] [DIR...] (default: editor and the tests that drive it, the
# tests/editor* folders; elsewhere in tests/ `type`, `params` and those numbers are the effects' and
# the engine's own). --warn reports without failing.
set -euo pipefail
cd "$(dirname "$0")/.."

warn=0
if [ "${1:-}" = "--warn" ]; then
  warn=1
  shift
fi
dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
  dirs=(editor)
  for d in tests/editor*/; do dirs+=("${d%/}"); done
fi

# Folders of the repository are listed by git; an absolute path (a test's own tree) by find.
list_files() {
  local d
  for d in "${dirs[@]}"; do
    if [ "${d#/}" != "$d" ]; then
      find "$d" -type f \( -name '*.cpp' -o -name '*.h' \)
    else
      git ls-files --cached --others --exclude-standard -- "$d/*.cpp" "$d/*.h"
    fi
  done
}

files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")
done < <(list_files | grep -v -e '\.gen\.' -e '^editor/gui_command_ids\.h$' -e '^editor/panel/element_kinds\.h$')
[ ${#files[@]} -ne 0 ] || exit 0

status=0
perl -e '
  my $bad = 0;
  my $n = qr/(?<![\w.])(5[0-2]\d\d)(?![\w.])/;
  my $cmp = qr/(?:==|!=|<=|>=|<|>)/;
  my $eq = qr/(?:==|!=)/;
  my $order = qr/(?:<=|>=|<|>)/;
  # A name that holds an id: id, ..._id, id_..., or one with Id, ID, command or message in it.
  my $idname = qr/(?:id|\w+_id|id_\w+|\w*(?:Id|ID|[Cc]ommand|[Mm]essage)\w*)/;
  for my $file (@ARGV) {
    open(my $fh, "<", $file) or die "$file: $!";
    my $in_block = 0;
    while (my $line = <$fh>) {
      my $code = $line;
      if ($in_block) {
        if ($code =~ s{^.*?\*/}{}) { $in_block = 0; } else { next; }
      }
      $code =~ s{"(?:[^"\\]|\\.)*"}{""}g;
      $code =~ s{\x27(?:[^\x27\\]|\\.)*\x27}{\x27\x27}g;
      $code =~ s{/\*.*?\*/}{}g;
      if ($code =~ s{/\*.*$}{}) { $in_block = 1; }
      $code =~ s{//.*$}{};
      my $what = "";
      if ($code =~ /\bcase\s+$n\s*:/ ||
          $code =~ /$eq\s*$n/ || $code =~ /$n\s*$eq/ ||
          $code =~ /\b$idname\s*$order\s*$n/ || $code =~ /$n\s*$order\s*(?:\w+(?:\.|->))*$idname\b/ ||
          $code =~ /\b$idname\s*=\s*$n/ ||
          $code =~ /\bconstexpr\b[^=;]*=\s*$n/ ||
          $code =~ /\b$idname\s*[-+]\s*$n/ || $code =~ /$n\s*[-+]\s*$idname\b/ ||
          $code =~ /\b\w*(?:post|Post|POST|command|Command|message|Message)\w*\s*\(\s*(?:[^,()]+,\s*)*$n/ ||
          $code =~ /\b(?:min|max)\s*\([^()]*$n/ ||
          $code =~ /\?\s*$n\s*:/ || $code =~ /:\s*$n\s*;/ || $code =~ /\breturn\s+$n\s*;/ ||
          $code =~ /\{\s*""\s*,\s*$n\s*,/) {
        $what = "GUI command id";
      } elsif ($code =~ /\btype\s*$cmp\s*-?\d+(?![\w.])/ || $code =~ /(?<![\w.])\d+\s*$cmp\s*[\w.>-]*\btype\b/) {
        $what = "element type";
      } elsif ($code =~ /\bparams\s*(?:\[\s*\d+\s*\]|\+\s*\d+)/) {
        $what = "layout value";
      }
      if ($what ne "") {
        print "$file:$.: ($what) $line";
        $bad = 1;
      }
    }
    close($fh);
  }
  exit $bad;
' "${files[@]}" || status=1

if [ $status -ne 0 ]; then
  echo "check-gui-ids: name these with GuiCommand (editor/gui_command_ids.h), ElementType and layout:: (editor/panel/element_kinds.h)" >&2
  [ $warn -eq 1 ] || exit 1
fi
exit 0
