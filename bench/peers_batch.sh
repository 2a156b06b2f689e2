#!/bin/bash
# The program's batch verbs timed as whole processes beside the peer tools doing the same jobs
# on the same data, in one run: the merge of the peers' 300 workbooks (SheetJS, pandas), the
# lookup of A.xlsx in B.xlsx, 100,000 x 100,000 rows (pandas), the extraction of C6 from 1,000
# workbooks (a short Python script with openpyxl and xlrd, bench/peers/). Every job is run
# once as a warm-up, then RUNS rounds, each round running every job once in turn, so that ours
# and the peers share whatever else the machine is doing. Prints, per job, the median wall
# seconds, median user+sys seconds and median peak RSS (/usr/bin/time, largest single
# process), then how many times faster ours is than each peer, and the machine's load.
#
# usage: bash bench/peers_batch.sh BUILD_DIR [REGEX]     (only jobs whose name matches REGEX)
# Data: sh ../shared/peers/make_data.sh (into $PEERDATA, default /tmp/peerdata); the tree of
# 1,000 workbooks is made on first use by bench/peers/make_extract_tree.py into $D/extract.
# Needs (scripts/install-deps.sh bench): /usr/bin/time, python3-openpyxl, python3-xlrd,
# python3-pandas, python3-xlsxwriter, python3-xlwt, node with SheetJS in $D/node.
set -u
B=$(cd "${1:?build dir}" && pwd)
PAT=${2:-.}
HERE=$(cd "$(dirname "$0")" && pwd)
P=$(cd "$HERE/../../shared/peers" 2>/dev/null && pwd)
D=${PEERDATA:-/tmp/peerdata}
O=$D/out/batch
RUNS=${RUNS:-5}
PY=/usr/bin/python3
export D P PEERDATA=$D
mkdir -p "$O"
[ -x "$B/marrowin" ] || { echo "no $B/marrowin" >&2; exit 2; }
[ -n "$P" ] || { echo "no ../shared/peers beside the project" >&2; exit 2; }
for f in "$D/merge/unit_001_工资表.xlsx" "$D/A.xlsx" "$D/B.xlsx"; do
  [ -f "$f" ] || { echo "missing $f: sh $P/make_data.sh first" >&2; exit 2; }
done
$PY "$HERE/peers/make_extract_tree.py" "$D/extract" || exit 2

# name, then the command (one shell word list); the pairs compared are listed below.
JOBS=(
  "ours_merge|$B/marrowin merge '$D/merge' --template '$D/merge/unit_001_工资表.xlsx' --label-row 4 --data-row 6 -o '$O/merge_ours.xlsx'"
  "merge_sheetjs|node '$P/jobs/merge_sheetjs.js' '$D/merge' '$O/merge_sheetjs.xlsx'"
  "merge_pandas|$PY '$P/jobs/merge_pandas.py' '$D/merge' '$O/merge_pandas.xlsx'"
  "ours_lookup|$B/marrowin lookup '$D/A.xlsx' '$D/B.xlsx' --a-key 身份证号 --b-key 身份证号 --return 姓名,银行账号,开户行,实发金额,发放日期,状态 --policy all --b-rows 1,2 -o '$O/lookup_ours.xlsx'"
  "lookup_pandas|$PY '$P/jobs/lookup_pandas.py' '$D/A.xlsx' '$D/B.xlsx' '$O/lookup_pandas.xlsx'"
  "ours_extract|$B/marrowin extract '$D/extract' --cells C6 -o '$O/extract_ours.xlsx'"
  "extract_python|$PY '$HERE/peers/extract_openpyxl_xlrd.py' '$D/extract' '$O/extract_python.xlsx' C6"
)
PAIRS="ours_merge:merge_sheetjs ours_merge:merge_pandas ours_lookup:lookup_pandas ours_extract:extract_python"

median() { sort -g | awk '{a[NR]=$1} END {if (NR) print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
declare -A CMD TF
NAMES=()
for j in "${JOBS[@]}"; do
  n=${j%%|*}
  [[ "$n" =~ $PAT ]] || continue
  NAMES+=("$n"); CMD[$n]=${j#*|}; TF[$n]=$(mktemp)
done
run() {  # name, time file ("" for the warm-up)
  local name=$1 tf=$2 rc
  eval "set -- ${CMD[$name]}"
  if [ -z "$tf" ]; then "$@" > /dev/null 2>&1; rc=$?
  else /usr/bin/time -f '%e %U %S %M' -a -o "$tf" "$@" > /dev/null 2>&1; rc=$?; fi
  [ $rc = 0 ] || echo "  $name: exit $rc" >&2
}
echo "load before: $(uptime)"
for n in "${NAMES[@]}"; do run "$n" ""; done
for ((i = 0; i < RUNS; i++)); do
  for n in "${NAMES[@]}"; do run "$n" "${TF[$n]}"; done
done
echo "load after:  $(uptime)"
declare -A WALL CPU MEM
printf '%-16s %5s %9s %9s %9s\n' job runs wall_s cpu_s peak_MB
for n in "${NAMES[@]}"; do
  ok=$(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "${TF[$n]}")
  WALL[$n]=$(awk '{print $1}' <<<"$ok" | median)
  CPU[$n]=$(awk '{print $2+$3}' <<<"$ok" | median)
  MEM[$n]=$(awk '{print $4/1024}' <<<"$ok" | median)
  printf '%-16s %5d %9.3f %9.3f %9.0f\n' "$n" "$(grep -c . <<<"$ok")" "${WALL[$n]:-0}" "${CPU[$n]:-0}" "${MEM[$n]:-0}"
  rm -f "${TF[$n]}"
done
echo
printf '%-30s %11s %11s %16s\n' "ours vs peer" wall_ratio cpu_ratio "peak_MB ours/peer"
for p in $PAIRS; do
  a=${p%%:*}; b=${p#*:}
  [ -n "${WALL[$a]:-}" ] && [ -n "${WALL[$b]:-}" ] || continue
  awk -v n="$a vs $b" -v wa="${WALL[$a]}" -v wb="${WALL[$b]}" -v ca="${CPU[$a]}" -v cb="${CPU[$b]}" \
      -v ma="${MEM[$a]}" -v mb="${MEM[$b]}" 'function r(x, y) { return x > 0 ? y / x : 0 }
      BEGIN { printf "%-30s %10.1fx %10.1fx %8.0f/%-7.0f\n", n, r(wa, wb), r(ca, cb), ma, mb }'
done
# What each job wrote (the last run's workbook), read back by our reader: the same rows for the
# same job (pandas leaves a lookup's unmatched cells empty where ours writes the not-found text;
# the Python extraction lists each file's name beside its cell).
if [ -x "$B/sheettool" ]; then
  echo
  for n in "${NAMES[@]}"; do
    f=$(grep -oE "'$O/[^']+\.xlsx'" <<<"${CMD[$n]}" | tr -d "'")
    [ -n "$f" ] && printf '%-16s %s\n' "$n" "$("$B/sheettool" read "$f" 2>&1 | head -1)"
  done
fi
