#!/usr/bin/env bash
# bench/host_vs_ebur128.sh [BUILD_DIR] [BUNDLE_DIR]
# Times `qlm-host measure` on a 10-minute stereo 48 kHz float WAV, as whole
# processes side by side, against two references on the same file:
#   - bench/ebur128_ref, reading momentary and short-term loudness every
#     100 ms (the slowest update a meter may have);
#   - ffmpeg's ebur128 filter with true peak (installed from Debian when
#     missing).
# Prints the best wall-clock time of three runs and the peak resident memory
# of each program, then the two ratios.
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
if ! command -v ffmpeg >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends ffmpeg >&2
fi
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 2; }
file="$build/bench/ten_minutes_stereo_48k.wav"
[ -f "$file" ] || "$ref" --generate "$file" 600

# "SECONDS PEAK_KB" of the best of three runs (peak memory is the largest seen).
measure() {
  local best="" peak=0 line seconds kb
  for _ in 1 2 3; do
    line=$(/usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -n 1)
    read -r seconds kb <<<"$line"
    if [ -z "$best" ] || [ "$(echo "$seconds < $best" | bc -l)" = 1 ]; then best=$seconds; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

line() {  # NAME SECONDS PEAK_KB
  printf '%-28s %7.3f s  peak %6.1f MB\n' "$1" "$2" "$(echo "$3 / 1024" | bc -l)"
}

echo "host:      $("$host" measure "$file" --json --no-progress --block 4096 "${bundle_args[@]}")"
echo "reference: $("$ref" --interval 100 "$file")"
read -r host_time host_kb <<<"$(measure "$host" measure "$file" --no-progress --block 4096 "${bundle_args[@]}")"
read -r ref_time ref_kb <<<"$(measure "$ref" --interval 100 "$file")"
read -r ff_time ff_kb <<<"$(measure ffmpeg -nostdin -hide_banner -nostats -i "$file" -af ebur128=peak=true -f null -)"
line "qlm-host measure" "$host_time" "$host_kb"
line "libebur128 ref (100 ms)" "$ref_time" "$ref_kb"
line "ffmpeg ebur128 peak=true" "$ff_time" "$ff_kb"
printf 'ratio host/libebur128:       %.3f (goal at most 0.5)\n' "$(echo "$host_time / $ref_time" | bc -l)"
printf 'ratio host/ffmpeg:           %.3f (goal at most 0.5)\n' "$(echo "$host_time / $ff_time" | bc -l)"
