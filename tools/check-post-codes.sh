#!/usr/bin/env bash
# Fails when a post code is written as a bare number instead of its PostCode name. The codes are
# listed once, in engine/post_codes.h; this looks for numbers in their span (502..1079) where code
# reads a post's code: case labels, comparisons and assignments of `code`, code arithmetic, the
# code argument of a post call, and kPost constants. Comments and string literals are ignored.
# Outside the tests, a post is also never built by position (send_post, send_post_4value): product code
# names its fields through the structs of engine/post_fields.h, which are checked against the table.
# The editor's own command ids, element types and layout values are checked by check-gui-ids.sh,
# run from here when the editor is among the folders.
# Usage: tools/check-post-codes.sh [DIR...] (default: processor engine editor tests)
set -euo pipefail
cd "$(dirname "$0")/.."

dirs=("$@")
[ ${#dirs[@]} -ne 0 ] || dirs=(processor engine editor tests)

files=()
while IFS= read -r f; do
  [ -f "$f" ] && files+=("$f")
done < <(git ls-files --cached --others --exclude-standard -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}" |
  grep -v -e '\.gen\.' -e '^engine/post_codes\.h$')
gui_ids=0
for d in "${dirs[@]}"; do
  [ "${d%/}" = editor ] && gui_ids=1
done

[ ${#files[@]} -ne 0 ] || exit 0

perl -e '
  my $bad = 0;
  my $positional = 0;
  my $n = qr/(?<![\w.])(50[2-9]|5[1-9]\d|[6-9]\d\d|10[0-7]\d)(?![\w.])/;
  for my $file (@ARGV) {
    my $product = $file !~ m{^tests/} && $file !~ m{^engine/command_post\.(?:h|cpp)$};
    open(my $fh, "<", $file) or die "$file: $!";
    my $in_block = 0;
    while (my $line = <$fh>) {
      my $code = $line;
      if ($in_block) {
        if ($code =~ s{^.*?\*/}{}) { $in_block = 0; } else { next; }
      }
      $code =~ s{"(?:[^"\\]|\\.)*"}{""}g;
      $code =~ s{/\*.*?\*/}{}g;
      if ($code =~ s{/\*.*$}{}) { $in_block = 1; }
      $code =~ s{//.*$}{};
      my $hit =
        $code =~ /\bcase\s+$n\s*:/ ||
        $code =~ /\bcode\s*(?:==|!=|<=|>=|<|>|=|-|\+|,)\s*$n/ ||
        $code =~ /$n\s*(?:==|!=|<=|>=|<|>)\s*[\w.>-]*\bcode\b/ ||
        $code =~ /\b\w*(?:POST|post|Post)\w*\s*\(\s*(?:[^,()]+,\s*)?$n/ ||
        $code =~ /\bkPost\w*\s*=\s*$n/;
      if ($hit) {
        print "$file:$.: $line";
        $bad = 1;
      }
      if ($product && $code =~ /\b_send_post(?:_4VALUE)?\s*\(/) {
        print "$file:$.: (positional post) $line";
        $bad = 1;
        $positional = 1;
      }
    }
    close($fh);
  }
  print STDERR "check-post-codes: build posts by name, with the structs of engine/post_fields.h\n" if $positional;
  exit $bad;
' "${files[@]}" || {
  echo "check-post-codes: name these post codes with PostCode (engine/post_codes.h) instead of numbers" >&2
  exit 1
}

if [ $gui_ids -eq 1 ]; then
  bash tools/check-gui-ids.sh editor
fi
