#!/usr/bin/env bash
# Does frostmoss-cli grow as fast as the engine grows in BM_Grow?
#
# Both grow the same cluster (a point seed on 1024 x 1024, 20000 particles, one worker, random
# seed 2024), so any gap is overhead of the tool. The two are run in turns, ROUNDS times per
# mode, because the speed of a shared machine drifts over minutes; the median of the ratios is
# the figure to read. On a virtual machine whose cores differ in speed, pin both to one core
# with --cpu.
#
#   bench/compare-cli.sh [--build DIR] [--rounds N] [--cpu N] [MODE...]
#
# MODE is uniform, boundary, circular-true or circular-fast (all four when none is given).
set -euo pipefail

build="$(cd "$(dirname "$0")/.." && pwd)/build"
rounds=7
pin=()
modes=()
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --cpu) pin=(taskset -c "$2"); shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare-cli.sh: unknown option $1" >&2; exit 2 ;;
    *) modes+=("$1"); shift ;;
  esac
done
((${#modes[@]})) || modes=(uniform boundary circular-true circular-fast)

bench="$build/bench/frostmoss_bench"
tool="$build/tools/cli/frostmoss-cli"
for exe in "$bench" "$tool"; do
  [[ -x "$exe" ]] || { echo "compare-cli.sh: $exe is not built" >&2; exit 1; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

# The value of one numeric JSON key, from a stream that holds it once.
json_number() {
  grep -o "\"$1\": *[0-9.e+-]*" | head -n 1 | sed 's/.*: *//'
}

printf '%-14s %12s %12s %10s\n' mode "BM_Grow/s" "tool/s" "tool/bench"
for mode in "${modes[@]}"; do
  ratios=()
  for ((round = 1; round <= rounds; round++)); do
    b=$("${pin[@]}" "$bench" --benchmark_filter="^BM_Grow/${mode//-/_}/threads:1/" \
          --benchmark_min_time=0.01 --benchmark_format=json 2>/dev/null | json_number items_per_second)
    t=$("${pin[@]}" "$tool" grow --size 1024x1024 --mode "$mode" --particles 20000 --rng-seed 2024 \
          --out "$out/grown.bmp" --json | json_number particles_per_second)
    ratio=$(awk -v t="$t" -v b="$b" 'BEGIN { printf "%.3f", t / b }')
    ratios+=("$ratio")
    printf '%-14s %12.0f %12.0f %10s\n' "$mode" "$b" "$t" "$ratio"
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
  printf '%-14s %36s\n\n' "$mode" "median $median"
done
