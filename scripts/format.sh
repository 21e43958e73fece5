#!/usr/bin/env bash
# Formats the C++ sources with clang-format and the rules in .clang-format.
#
#   scripts/format.sh                  formats every C++ file git tracks, in place
#   scripts/format.sh --check          lists the tracked files that differ from their formatted
#                                      form and fails if there is one (CI runs this)
#   scripts/format.sh --check FILE...  the same for the files named
#
# Each clang-format release lays some code out its own way, so the tree is kept in the form of
# one release: the one Debian 12 ships (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=14

check=0
if [[ ${1:-} == --check ]]; then check=1; shift; fi
command -v clang-format >/dev/null || { echo "clang-format not found: run scripts/deps.sh" >&2; exit 2; }
have=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [[ $have != "$wanted" ]]; then
  echo "clang-format $wanted is needed (this one is ${have:-of unknown version}): the tree is kept in its form" >&2
  exit 2
fi

files=("$@")
if ((${#files[@]} == 0)); then
  # Crowded.cpp is laid out wrongly on purpose: the check's own test shows it is refused.
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' ':!:Tests/Style/Fixtures/Crowded.cpp')
fi

if ((!check)); then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" clang-format -i --style=file
  exit 0
fi

# clang-format's dry run names each place that differs; the listing keeps the first three of a file.
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 50 -P "$(nproc)" clang-format --dry-run -Werror --style=file 2>&1 |
  sed -n 's/^\(.*\):\([0-9]*\):[0-9]*: error: code should be clang-formatted.*/\1 \2/p' | sort -k1,1 -k2,2n -u || true)
if [[ -n $report ]]; then
  echo "Not formatted (scripts/format.sh formats them):"
  awk '{ if ($1 != f) { if (f != "") print "  " f ": line " lines; f = $1; n = 0; lines = "" }
         if (++n <= 3) lines = lines (n > 1 ? ", " : "") $2 }
       END { print "  " f ": line " lines }' <<<"$report"
  exit 1
fi
echo "${#files[@]} files formatted"
