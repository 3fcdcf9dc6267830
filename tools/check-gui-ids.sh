#!/usr/bin/env bash
# Fails when the editor writes a GUI command id, an element type or a layout-value index as a bare
# number. The ids are listed once, in editor/gui_command_ids.h, the element types and layout values
# in editor/panel/element_kinds.h. This looks for numbers in the ids' span (5000..5299) where code
# handles an id: case labels, comparisons, assignments to id-like names, id arithmetic, arguments of
# post and command calls, ternary and returned ids and button tables; for element types, comparisons
# of `type` with a number; for layout values, `params[N]` and `params + N`. Comments and string
# literals are ignored.
# Usage: tools/check-gui-ids.sh [--warn] [DIR...] (default: editor). --warn reports without failing.
set -euo pipefail
cd "$(dirname "$0")/.."

warn=0
if [ "${1:-}" = "--warn" ]; then
  warn=1
  shift
fi
dirs=("$@")
[ ${#dirs[@]} -ne 0 ] || dirs=(editor)

files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files --cached --others --exclude-standard -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}" |
  grep -v -e '\.gen\.' -e '^editor/gui_command_ids\.h$' -e '^editor/panel/element_kinds\.h$')
[ ${#files[@]} -ne 0 ] || exit 0

status=0
perl -e '
  my $bad = 0;
  my $n = qr/(?<![\w.])(5[0-2]\d\d)(?![\w.])/;
  my $cmp = qr/(?:==|!=|<=|>=|<|>)/;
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
          $code =~ /$cmp\s*$n/ || $code =~ /$n\s*$cmp/ ||
          $code =~ /\b\w*(?:id|Id|ID|command|Command|message|Message)\w*\s*=\s*$n/ ||
          $code =~ /\bconstexpr\b[^=;]*=\s*$n/ ||
          $code =~ /\b\w*(?:id|command|message)\s*[-+]\s*$n/ || $code =~ /$n\s*[-+]\s*\w*(?:id|command|message)\b/ ||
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
