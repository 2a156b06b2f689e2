#!/bin/bash
# Our reader timed the way the peer tools are (whole process, /usr/bin/time, median of RUNS
# after a warm-up), beside the inflate floors and, with --peers, the peer readers of
# ../shared/peers/jobs.tsv, all in one run so that the figures share the machine's state.
# usage: bash bench/peers_ours.sh BUILD_DIR [--peers]      (data: ../shared/peers/make_data.sh)
set -u
B=${1:?build dir}
PEERS=${2:-}
D=${PEERDATA:-/tmp/peerdata}
P=$(cd "$(dirname "$0")/../../shared/peers" 2>/dev/null && pwd)
RUNS=${RUNS:-3}
export D P
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
job() {  # name, command...
  local name=$1; shift
  "$@" > /dev/null 2>&1
  local tf; tf=$(mktemp)
  for ((i = 0; i < RUNS; i++)); do /usr/bin/time -f '%e %U %S %M' -a -o "$tf" "$@" > /dev/null 2>&1; done
  local ok; ok=$(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "$tf")
  printf '%-28s %5d %9.2f %9.2f %9.0f\n' "$name" "$RUNS" "$(awk '{print $1}' <<<"$ok" | median)" \
    "$(awk '{print $2+$3}' <<<"$ok" | median)" "$(awk '{print $4/1024}' <<<"$ok" | median)"
  rm -f "$tf"
}
printf '%-28s %5s %9s %9s %9s\n' job runs wall_s cpu_s peak_MB
job floor_inflate_sheet1 sh -c "unzip -p '$D/big.xlsx' xl/worksheets/sheet1.xml > /dev/null"
job floor_inflate_sst sh -c "unzip -p '$D/big.xlsx' xl/sharedStrings.xml > /dev/null"
job ours_read_xlsx "$B/sheettool" read "$D/big.xlsx"
[ -f "$D/big.xls" ] && job ours_read_xls "$B/sheettool" read "$D/big.xls"
if [ "$PEERS" = --peers ] && [ -n "$P" ]; then
  while IFS=$'\t' read -r name runs cmd; do
    case "$name" in readxlsx_sheetjs) ;; *) continue ;; esac
    eval "set -- $cmd"
    job "$name" "$@"
  done < "$P/jobs.tsv"
fi
