#!/usr/bin/env bash
# Chat log rendering speed: lmarkup (RichTextParser, HTML out, one message per line) against aha
# (ANSI to HTML) on the same generated log of 1,000,000 lines. The log mixes colour tags, ANSI
# escape codes, bold/italic/underline tags, fades, links, font tags and smileys; aha gets the same
# lines with the markup turned into ANSI colour codes.
#
# usage: bench/markup-vs-aha/markup-vs-aha.sh [LINES]
#   LMARKUP   the lmarkup program (default: build/tools/lmarkup/lmarkup, then build-*/...)
#   KEEP=1    keep the generated logs (their folder is printed)
set -euo pipefail

lines=${1:-1000000}
repo=$(cd "$(dirname "$0")/../.." && pwd)
lmarkup=${LMARKUP:-}
if [[ -z $lmarkup ]]; then
  for candidate in "$repo/build/tools/lmarkup/lmarkup" "$repo"/build*/tools/lmarkup/lmarkup; do
    if [[ -x $candidate ]]; then lmarkup=$candidate; break; fi
  done
fi
[[ -n $lmarkup && -x $lmarkup ]] || { echo "lmarkup not found: build it or set LMARKUP" >&2; exit 1; }
command -v aha >/dev/null || { echo "aha not found (Debian package aha)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/markup-vs-aha.XXXXXX")
if [[ ${KEEP:-0} != 1 ]]; then trap 'rm -rf "$work"' EXIT; else echo "logs in $work"; fi

printf ':)\tsmile\n:(\tsad\n;)\twink\n:D\tgrin\n<3\theart\n(y)\tyes\n' > "$work/smileys.txt"

# One pass writes both forms of every line. Fixed seed: the same log every run.
awk -v lines="$lines" -v markup="$work/chat.markup" -v ansi="$work/chat.ansi" 'BEGIN {
  srand(20261213); E = sprintf("%c", 27)
  n = split("hello there how are you doing today fine thanks see the new pictures & tell me about <it> ok bye", words, " ")
  split("red green blue orange purple", cname, " "); split("31 32 34 33 35", ccode, " ")
  for (i = 1; i <= lines; i++) {
    m = "<b>user" int(rand() * 500) "</b>: "; a = E "[1muser" substr(m, 8, index(m, "</b>") - 8) E "[22m: "
    pieces = 3 + int(rand() * 6)
    for (p = 0; p < pieces; p++) {
      w = words[1 + int(rand() * n)]; r = rand()
      if (r < 0.12) { c = 1 + int(rand() * 5); m = m "<" cname[c] ">" w " "; a = a E "[" ccode[c] "m" w " " }
      else if (r < 0.22) { d = int(rand() * 8); m = m E "[1;3" d "m" w E "[0m "; a = a E "[1;3" d "m" w E "[0m " }
      else if (r < 0.28) { m = m "<i>" w "</i> "; a = a E "[3m" w E "[23m " }
      else if (r < 0.32) { m = m "<u>" w "</u> "; a = a E "[4m" w E "[24m " }
      else if (r < 0.37) { m = m "<fade #ff0000,#0000ff>" w "</fade> "; a = a E "[35m" w E "[39m " }
      else if (r < 0.40) { m = m E "[lmwww.example.org/" w E "[xlm "; a = a E "[4;34mwww.example.org/" w E "[0m " }
      else if (r < 0.43) { m = m "<font face=\"Times New Roman\" size=12>" w " "; a = a w " " }
      else if (r < 0.50) { s = (rand() < 0.5) ? ":)" : "<3"; m = m w " " s " "; a = a w " " s " " }
      else if (r < 0.53) { m = m "<#" sprintf("%06X", int(rand() * 16777215)) ">" w " "; a = a E "[36m" w " " }
      else { m = m w " "; a = a w " " }
    }
    print m > markup; print a E "[0m" > ansi
  }
}'

bytes_markup=$(wc -c < "$work/chat.markup"); bytes_ansi=$(wc -c < "$work/chat.ansi")

seconds() { # runs "$@" with output to a file, prints the elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" > "$work/out" 2>/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

t_lmarkup=$(seconds "$lmarkup" --each --to html --smileys "$work/smileys.txt" --specials "$work/chat.markup")
out_lmarkup=$(wc -c < "$work/out")
t_aha=$(seconds aha -n -f "$work/chat.ansi")
out_aha=$(wc -c < "$work/out")

awk -v n="$lines" -v tl="$t_lmarkup" -v ta="$t_aha" -v bm="$bytes_markup" -v ba="$bytes_ansi" \
    -v ol="$out_lmarkup" -v oa="$out_aha" 'BEGIN {
  rl = n / tl; ra = n / ta
  printf "lines                  %d (markup %.1f MB, ANSI %.1f MB)\n", n, bm / 1e6, ba / 1e6
  printf "lmarkup --each --to html   %8.3f s  %12.0f lines/s  (%.1f MB of HTML)\n", tl, rl, ol / 1e6
  printf "aha -n                     %8.3f s  %12.0f lines/s  (%.1f MB of HTML)\n", ta, ra, oa / 1e6
  printf "ratio lmarkup/aha          %8.2f\n", rl / ra
}'
