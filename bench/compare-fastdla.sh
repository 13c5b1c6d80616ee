#!/usr/bin/env bash
# Unbounded lattice growth against fastDLA (github.com/mathsjames/fastDLA, off-lattice, one
# thread): the whole command of each, the same number of particles, in turns on one core.
#
# Each round runs frostmoss-cli grow --mode unbounded (one worker, no --size: the canvas grows
# with the cluster) and then fastDLA with the same count and seed, both pinned to the core given
# by --cpu (default 0); the wall time and peak memory of each come from /usr/bin/time. fastDLA is
# not part of this project: build it from its repository and give its executable with --fastdla.
#
#   bench/compare-fastdla.sh --fastdla PATH [--build DIR] [--particles N] [--rounds N] [--cpu N]
set -euo pipefail

build="$(cd "$(dirname "$0")/.." && pwd)/build"
fastdla=""
particles=1000000
rounds=3
cpu=0
while (($#)); do
  case "$1" in
    --fastdla) fastdla="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --particles) particles="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "compare-fastdla.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
tool="$build/tools/cli/frostmoss-cli"
[[ -x "$tool" ]] || { echo "compare-fastdla.sh: $tool is not built" >&2; exit 1; }
[[ -x "$fastdla" ]] || { echo "compare-fastdla.sh: give fastDLA's executable with --fastdla" >&2; exit 1; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

printf '%-6s %-10s %10s %10s\n' round program seconds "peak MB"
for ((round = 1; round <= rounds; round++)); do
  /usr/bin/time -f '%e %M' -o "$out/time" taskset -c "$cpu" \
    "$tool" grow --mode unbounded --particles "$particles" --rng-seed "$round" --out "$out/frostmoss.png" >/dev/null
  read -r seconds kb <"$out/time"
  printf '%-6s %-10s %10s %10d\n' "$round" frostmoss "$seconds" $((kb / 1024))
  /usr/bin/time -f '%e %M' -o "$out/time" taskset -c "$cpu" "$fastdla" "$particles" "$out/fastdla.dat" "$round" >/dev/null
  read -r seconds kb <"$out/time"
  printf '%-6s %-10s %10s %10d\n' "$round" fastDLA "$seconds" $((kb / 1024))
  rm -f "$out/frostmoss.png" "$out/fastdla.dat"
done
