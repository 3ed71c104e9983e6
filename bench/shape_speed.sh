#!/usr/bin/env bash
# Shape-matched art of a 4000 x 3000 photo-like JPEG against djpeg decoding it, run by turns (a shared
# machine's drift moves both alike): 200-column art in 24-bit colour and in ASCII, and full-size art,
# through the converter's own conversion with its stages overlapped and the art in bands
# (build/bench/art_quality --pipeline --converter, the symbol set given in the export settings). Prints
# the median seconds of RUNS rounds, the ratios to djpeg and peak memory.
#
# Usage: bench/shape_speed.sh [path/to/art_quality [path/to/another/art_quality]]
# Environment: RUNS (default 9), WORKERS (default 6), MODES (default: all three, by name).
# With a second driver (another build, such as one of main), each round runs it too, right after the
# first, and its medians and ratios are printed on a row of their own: before and after, by turns.
# Prints the load average before and after. Needs: ImageMagick's convert (/usr/bin/convert), djpeg
# (libjpeg-turbo-progs), GNU time, bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=${1:-$here/../build/bench/art_quality}
other=${2:-}
runs=${RUNS:-9}
workers=${WORKERS:-6}
work=$(mktemp -d /tmp/pixolune-shape-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
jpeg=$work/photo.jpg
/usr/bin/convert -seed 7 -size 4000x3000 plasma:fractal -quality 90 "$jpeg"

# seconds CMD...: wall time of one run.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A modes=(
    [ansi-24bit-200]="--columns 200 --colors 24bit --symbols all"
    [txt-ascii-200]="--columns 200 --form txt --symbols ascii"
    [ansi-24bit-full]="--columns 0 --colors 24bit --symbols all"
)
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| art | seconds (median of %s) | × djpeg | peak MiB |\n|---|---|---|---|\n' "$runs"
# row NAME DRIVER FILE: the medians and peak memory of one driver's runs.
row() {
    local d a peak run
    run=("$2" --pipeline "$workers" --converter --source-size 4000x3000 "${args[@]}" "$jpeg" "$work/art")
    d=$(median < "$work/d")
    a=$(median < "$3")
    peak=$(/usr/bin/time -f %M "${run[@]}" 2>&1 >/dev/null | tail -1)
    printf '| %s | %.3f (djpeg %.3f) | %.2f | %.1f |\n' "$1" "$a" "$d" "$(echo "$a / $d" | bc -l)" \
        "$(echo "$peak / 1024" | bc -l)"
}
for name in ${MODES:-ansi-24bit-200 txt-ascii-200 ansi-24bit-full}; do
    read -r -a args <<< "${modes[$name]}"
    run=("$driver" --pipeline "$workers" --converter --source-size 4000x3000 "${args[@]}" "$jpeg" "$work/art")
    : > "$work/d" && : > "$work/a" && : > "$work/b"
    for ((i = 0; i < runs; i++)); do
        seconds djpeg -outfile /dev/null "$jpeg" >> "$work/d"
        seconds "${run[@]}" >> "$work/a"
        if [[ -n $other ]]; then
            seconds "$other" --pipeline "$workers" --converter --source-size 4000x3000 "${args[@]}" "$jpeg" \
                "$work/art" >> "$work/b"
        fi
    done
    row "$name" "$driver" "$work/a"
    [[ -z $other ]] || row "$name (second driver)" "$other" "$work/b"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
