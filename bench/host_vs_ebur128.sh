#!/usr/bin/env bash
# bench/host_vs_ebur128.sh [BUILD_DIR] [BUNDLE_DIR]
# Times `qlm-host measure` on a 10-minute stereo 48 kHz float WAV, as a whole
# process, beside the libebur128 reference program on the same file, and
# prints both times and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bundle_args=()
[ -n "${2:-}" ] && bundle_args=(--bundle "$2")
host="$build/tools/qlm-host"
ref="$build/bench/ebur128_ref"
for program in "$host" "$ref"; do
  [ -x "$program" ] || { echo "missing $program: build $build first" >&2; exit 2; }
done
file="$build/bench/ten_minutes_stereo_48k.wav"
[ -f "$file" ] || "$ref" --generate "$file" 600

best_time() {  # best wall-clock seconds of three runs
  local best=""
  for _ in 1 2 3; do
    local start end elapsed
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    elapsed=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$elapsed < $best" | bc -l)" = 1 ]; then best=$elapsed; fi
  done
  printf '%.3f' "$best"
}

echo "host:      $("$host" measure "$file" --json --no-progress --block 4096 "${bundle_args[@]}")"
echo "reference: $("$ref" "$file")"
host_time=$(best_time "$host" measure "$file" --no-progress --block 4096 "${bundle_args[@]}")
ref_time=$(best_time "$ref" "$file")
echo "qlm-host measure: ${host_time} s"
echo "libebur128 ref:   ${ref_time} s"
echo "ratio host/ref:   $(echo "scale=3; $host_time / $ref_time" | bc -l)"
