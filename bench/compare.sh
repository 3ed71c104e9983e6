#!/usr/bin/env bash
# Whole-program comparison of pixolune-convert against two floors and a peer tool, on photo-like JPEGs of
# 300 x 300, 1920 x 1080 and 4000 x 3000 pixels:
#   decode floor   djpeg -outfile /dev/null (libjpeg-turbo alone, the least any converter must spend)
#   write floor    dd of as many bytes as the converter writes (page cache, and with fsync, since the
#                  converter's atomic output syncs the new file before renaming it)
#   peer           jp2a at one character per pixel (--size=WxH), plain and --html --colors
#   art size       pixolune-convert --columns 200 (the picture streamed through the resize as it decodes),
#                  also with --fast, against djpeg and jp2a --width=200
#   terminal art   -f ansi at full size against djpeg, and 200 columns wide beside chafa --size 200
#                  --format symbols and jp2a --colors --width=200
# and a batch of 64 pictures with -j 1, -j N/4 (the most workers whose stages still overlap) and -j N.
# Prints seconds (best of RUNS), ratios and peak memory; the two targets' ratios also from runs by turns
# with their floors (the median of RUNS rounds), which a shared machine's drift moves far less.
#
# Usage: bench/compare.sh [path/to/pixolune-convert]   (default: build/bin/pixolune-convert)
# Environment: RUNS (default 7), WORK (a scratch folder; default a new one under /tmp, removed at the end),
#              JOBS (default: the number of cores), SIZES (default "300x300 1920x1080 4000x3000"),
#              BASELINE (another pixolune-convert, say a build of the previous commit: each converter row
#              is then measured for both, run by turns so that a busy machine slows both alike).
# Needs: ImageMagick's convert (/usr/bin/convert), djpeg (libjpeg-turbo-progs), jp2a, GNU time and dd;
#        chafa for its rows (they are left out without it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
converter=${1:-$here/../build/bin/pixolune-convert}
baseline=${BASELINE:-}
runs=${RUNS:-7}
jobs=${JOBS:-$(nproc)}
sizes=${SIZES:-"300x300 1920x1080 4000x3000"}
magick=/usr/bin/convert  # the ImageMagick one, whatever else is first on PATH

for tool in "$converter" ${baseline:+"$baseline"} "$magick" djpeg jp2a /usr/bin/time dd; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 2; }
done

if [[ -n ${WORK:-} ]]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d /tmp/pixolune-compare.XXXXXX)
    trap 'rm -rf "$work"' EXIT
fi

# Outputs are written as new files: before every run, untimed, the previous output goes and the disk is
# synced. (Replacing an output also frees the old file's blocks, which on ext4 takes the rename as long
# as a fifth of the whole conversion; that is measured apart, as "replacing".)
fresh=()  # the outputs of the command being measured
clear_outputs() {
    ((${#fresh[@]} == 0)) && return
    local f
    for f in "${fresh[@]}"; do
        if [[ -d $f ]]; then find "$f" -mindepth 1 -delete; else rm -f "$f"; fi
    done
    sync
}

# best_of CMD...: the shortest wall time of $runs runs, in seconds (one warm-up run first).
best_of() {
    clear_outputs
    "$@" >/dev/null 2>&1
    local best="" start end t
    for ((i = 0; i < runs; i++)); do
        clear_outputs
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>&1
        end=$EPOCHREALTIME
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}

# once CMD...: the wall time of one run, in seconds.
once() {
    clear_outputs
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }'
}

# converter_best ARGS...: the best time of the converter with ARGS; with a baseline, "NEW BASE": both run
# by turns, each best of $runs.
converter_best() {
    if [[ -z $baseline ]]; then
        best_of "$converter" "$@"
        return
    fi
    clear_outputs
    "$converter" "$@" >/dev/null 2>&1
    clear_outputs
    "$baseline" "$@" >/dev/null 2>&1
    local bn="" bb="" t
    for ((i = 0; i < runs; i++)); do
        t=$(once "$converter" "$@")
        if [[ -z $bn ]] || awk -v t="$t" -v b="$bn" 'BEGIN { exit !(t < b) }'; then bn=$t; fi
        t=$(once "$baseline" "$@")
        if [[ -z $bb ]] || awk -v t="$t" -v b="$bb" 'BEGIN { exit !(t < b) }'; then bb=$t; fi
    done
    echo "$bn $bb"
}

# paired FLOOR -- CMD...: FLOOR (a command or a function of this script) and CMD run by turns $runs times,
# so that a machine that speeds up or slows down moves both alike; prints the median of CMD's time over
# FLOOR's time in each round, with the least and the most.
paired() {
    local -a floor=() cmd=()
    local seen=0 arg ta tb
    for arg; do
        if [[ $arg == -- && $seen == 0 ]]; then seen=1; elif ((seen)); then cmd+=("$arg"); else floor+=("$arg"); fi
    done
    local -a ratios=()
    "${floor[@]}" >/dev/null 2>&1
    for ((i = 0; i < runs; i++)); do
        ta=$(once "${floor[@]}")
        tb=$(once "${cmd[@]}")
        ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
    done
    printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
        m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "median %.2fx (%.2fx to %.2fx over %d rounds)", m, r[1], r[NR], NR }'
}

# The floor of the colour page: decoding, then writing as many bytes with fsync.
decode_and_write() {
    djpeg -outfile /dev/null "$1"
    dd if=/dev/zero of="$work/dd.out" bs=64K iflag=count_bytes count="$2" conv=fsync status=none
}

# first / second of a converter_best answer.
first() { echo "${1%% *}"; }
second() { [[ $1 == *" "* ]] && echo "${1#* }" || echo ""; }
# "  (baseline S s, R)" when there is a baseline time; R = its time over the first.
versus() {
    [[ -n $2 ]] && printf '   [baseline %s s: this takes %s of its time]' "$2" "$(ratio "$1" "$2")"
}

# peak_mib CMD...: the peak resident memory of one run, in MiB.
peak_mib() {
    /usr/bin/time -f "%M" -o "$work/time.out" "$@" >/dev/null 2>&1
    awk '{ printf "%.1f", $1 / 1024 }' "$work/time.out"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a + b }'; }

# write_floor N [fsync]: dd of N bytes of zeros to a file in the work folder.
write_floor() {
    local flags=()
    [[ ${2:-} == fsync ]] && flags=(conv=fsync)
    fresh=("$work/dd.out")
    best_of dd if=/dev/zero of="$work/dd.out" bs=64K iflag=count_bytes count="$1" "${flags[@]}" status=none
}

echo "pixolune-convert: $("$converter" --version)   cores: $(nproc)   runs: best of $runs"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo

for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    jpeg=$work/plasma-$size.jpg
    [[ -f $jpeg ]] || "$magick" -seed 7 -size "$size" plasma:fractal -quality 90 "$jpeg"
    decoded_mib=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.1f", w * h * 4 / 1048576 }')

    fresh=()
    decode=$(best_of djpeg -outfile /dev/null "$jpeg")
    fresh=("$work/out.txt")
    both_txt=$(converter_best -q --op 16 -f txt -o "$work/out.txt" "$jpeg")
    fresh=("$work/out.html")
    both_hi=$(converter_best -q --op 16 -f hi-html -o "$work/out.html" "$jpeg")
    # The same, each run replacing the output of the run before.
    fresh=()
    replace_txt=$(best_of "$converter" -q --op 16 -f txt -o "$work/out.txt" "$jpeg")
    replace_hi=$(best_of "$converter" -q --op 16 -f hi-html -o "$work/out.html" "$jpeg")
    txt=$(first "$both_txt")
    hi=$(first "$both_hi")
    txt_bytes=$(stat -c %s "$work/out.txt")
    hi_bytes=$(stat -c %s "$work/out.html")
    dd_txt=$(write_floor "$txt_bytes")
    dd_txt_sync=$(write_floor "$txt_bytes" fsync)
    dd_hi=$(write_floor "$hi_bytes")
    dd_hi_sync=$(write_floor "$hi_bytes" fsync)
    fresh=()
    jp2a_txt=$(best_of jp2a --size="${w}x${h}" "$jpeg")
    jp2a_html=$(best_of jp2a --size="${w}x${h}" --html --colors "$jpeg")

    fresh=("$work/out.txt")
    paired_txt=$(paired djpeg -outfile /dev/null "$jpeg" -- "$converter" -q --op 16 -f txt -o "$work/out.txt" "$jpeg")
    fresh=("$work/out.html" "$work/dd.out")
    paired_hi=$(paired decode_and_write "$jpeg" "$hi_bytes" -- \
        "$converter" -q --op 16 -f hi-html -o "$work/out.html" "$jpeg")
    fresh=()

    # Art 200 characters wide: the converter resizes while it decodes, jp2a after.
    fresh=("$work/cols.txt")
    cols=$(best_of "$converter" -q --op 16 -f txt --columns 200 -o "$work/cols.txt" "$jpeg")
    paired_cols=$(paired djpeg -outfile /dev/null "$jpeg" -- \
        "$converter" -q --op 16 -f txt --columns 200 -o "$work/cols.txt" "$jpeg")
    mem_cols=$(peak_mib "$converter" -q --op 16 -f txt --columns 200 -o "$work/cols.txt" "$jpeg")
    cols_fast=$(best_of "$converter" -q --op 16 -f txt --columns 200 --fast -o "$work/cols.txt" "$jpeg")
    fresh=()
    jp2a_cols=$(best_of jp2a --width=200 "$jpeg")
    mem_jp2a_cols=$(peak_mib jp2a --width=200 "$jpeg")

    mem_djpeg=$(peak_mib djpeg -outfile /dev/null "$jpeg")
    mem_txt=$(peak_mib "$converter" -q --op 16 -f txt -o "$work/out.txt" "$jpeg")
    mem_hi=$(peak_mib "$converter" -q --op 16 -f hi-html -o "$work/out.html" "$jpeg")
    base_mem=""
    [[ -n $baseline ]] && base_mem="; baseline $(peak_mib "$baseline" -q --op 16 -f txt -o "$work/out.txt" "$jpeg") MiB (txt)"
    # Terminal art: in full against the decode floor; 200 columns beside the terminal viewers.
    fresh=("$work/out.ans")
    ansi=$(first "$(converter_best -q -f ansi --colors 256 -o "$work/out.ans" "$jpeg")")
    ansi24=$(first "$(converter_best -q -f ansi --colors 24bit -o "$work/out.ans" "$jpeg")")
    ansi16=$(first "$(converter_best -q -f ansi --colors 16 -o "$work/out.ans" "$jpeg")")
    paired_ansi24=$(paired djpeg -outfile /dev/null "$jpeg" -- \
        "$converter" -q -f ansi --colors 24bit -o "$work/out.ans" "$jpeg")
    ansi24_bytes=$(stat -c %s "$work/out.ans")
    fresh=()
    fresh=("$work/out200.ans")
    ansi200=$(first "$(converter_best -q -f ansi --colors 256 --columns 200 -o "$work/out200.ans" "$jpeg")")
    fresh=()
    chafa200=""
    command -v chafa >/dev/null && chafa200=$(best_of chafa --size 200 --format symbols "$jpeg")
    jp2a200=$(best_of jp2a --colors --width=200 "$jpeg")
    mem_jp2a_txt=$(peak_mib jp2a --size="${w}x${h}" "$jpeg")
    mem_jp2a_html=$(peak_mib jp2a --size="${w}x${h}" --html --colors "$jpeg")

    echo "== $size plasma JPEG ($(stat -c %s "$jpeg") bytes; decoded picture $decoded_mib MiB)"
    printf '  %-44s %8s s  %7s MiB\n' "djpeg -outfile /dev/null (decode floor)" "$decode" "$mem_djpeg"
    printf '  %-44s %8s s   (%s bytes; %s s with fsync)\n' "dd, text's bytes" "$dd_txt" "$txt_bytes" "$dd_txt_sync"
    printf '  %-44s %8s s   (%s bytes; %s s with fsync)\n' "dd, hi-html's bytes" "$dd_hi" "$hi_bytes" "$dd_hi_sync"
    printf '  %-44s %8s s  %7s MiB  %s of decode%s\n' "pixolune-convert --op 16 -f txt" "$txt" "$mem_txt" \
        "$(ratio "$txt" "$decode")" "$(versus "$txt" "$(second "$both_txt")")"
    printf '  %-44s %8s s  %7s MiB  %s of decode+dd, %s of decode+dd(fsync)%s\n' \
        "pixolune-convert --op 16 -f hi-html" "$hi" "$mem_hi" "$(ratio "$hi" "$(sum "$decode" "$dd_hi")")" \
        "$(ratio "$hi" "$(sum "$decode" "$dd_hi_sync")")" "$(versus "$hi" "$(second "$both_hi")")"
    printf '  %-44s %s\n' "  txt by turns with djpeg, time over its" "$paired_txt"
    printf '  %-44s %s\n' "  hi-html by turns with djpeg + dd(fsync)" "$paired_hi"
    printf '  %-44s %8s s             %s of decode\n' "  txt, replacing its output" "$replace_txt" \
        "$(ratio "$replace_txt" "$decode")"
    printf '  %-44s %8s s             %s of decode+dd(fsync)\n' "  hi-html, replacing its output" "$replace_hi" \
        "$(ratio "$replace_hi" "$(sum "$decode" "$dd_hi_sync")")"
    printf '  %-44s %8s s  %7s MiB  %s of decode; converter is %s of it\n' "jp2a --size=${w}x${h}" "$jp2a_txt" \
        "$mem_jp2a_txt" "$(ratio "$jp2a_txt" "$decode")" "$(ratio "$txt" "$jp2a_txt")"
    printf '  %-44s %8s s  %7s MiB  %s of decode; converter is %s of it\n' "jp2a --size=${w}x${h} --html --colors" \
        "$jp2a_html" "$mem_jp2a_html" "$(ratio "$jp2a_html" "$decode")" "$(ratio "$hi" "$jp2a_html")"
    printf '  %-44s %8s s  %7s MiB  %s of decode; %s of jp2a --width=200\n' \
        "pixolune-convert --op 16 --columns 200 (txt)" "$cols" "$mem_cols" "$(ratio "$cols" "$decode")" \
        "$(ratio "$cols" "$jp2a_cols")"
    printf '  %-44s %s\n' "  --columns 200 by turns with djpeg" "$paired_cols"
    printf '  %-44s %8s s             %s of decode (approximate pixels)\n' "  the same with --fast" "$cols_fast" \
        "$(ratio "$cols_fast" "$decode")"
    printf '  %-44s %8s s  %7s MiB  %s of decode\n' "jp2a --width=200" "$jp2a_cols" "$mem_jp2a_cols" \
        "$(ratio "$jp2a_cols" "$decode")"
    printf '  %-44s %8s s             %s of decode\n' "pixolune-convert -f ansi --colors 256" "$ansi" \
        "$(ratio "$ansi" "$decode")"
    printf '  %-44s %8s s             %s of decode (%s bytes)\n' "  the same, --colors 24bit" "$ansi24" \
        "$(ratio "$ansi24" "$decode")" "$ansi24_bytes"
    printf '  %-44s %s\n' "  24-bit by turns with djpeg" "$paired_ansi24"
    printf '  %-44s %8s s             %s of decode\n' "  the same, --colors 16" "$ansi16" \
        "$(ratio "$ansi16" "$decode")"
    printf '  %-44s %8s s             %s of decode\n' "  the same, --columns 200" "$ansi200" \
        "$(ratio "$ansi200" "$decode")"
    [[ -n $chafa200 ]] && printf '  %-44s %8s s             %s of decode\n' "chafa --size 200 --format symbols" \
        "$chafa200" "$(ratio "$chafa200" "$decode")"
    printf '  %-44s %8s s             %s of decode\n' "jp2a --colors --width=200" "$jp2a200" \
        "$(ratio "$jp2a200" "$decode")"
    printf '  %-44s %8s MiB over the decoded picture (txt), %s MiB (hi-html)%s\n' "converter memory" \
        "$(awk -v m="$mem_txt" -v d="$decoded_mib" 'BEGIN { printf "%.1f", m - d }')" \
        "$(awk -v m="$mem_hi" -v d="$decoded_mib" 'BEGIN { printf "%.1f", m - d }')" "$base_mem"
    echo
done

# A batch of 64 pictures of 1920 x 1080: four different plasmas, sixteen copies of each.
batch=$work/batch
mkdir -p "$batch/in" "$batch/out"
for s in 1 2 3 4; do
    src=$batch/seed$s.jpg
    [[ -f $src ]] || "$magick" -seed "$s" -size 1920x1080 plasma:fractal -quality 90 "$src"
    for c in $(seq -w 1 16); do cp "$src" "$batch/in/p$s-$c.jpg"; done
done
batch_runs=$runs
((batch_runs > 3)) && batch_runs=3
runs_saved=$runs
runs=$batch_runs
half=$((jobs / 4))
((half < 1)) && half=1
fresh=("$batch/out")
one=$(converter_best -q --op 16 -f txt -j 1 -O "$batch/out" "$batch/in"/*.jpg)
mid=$(converter_best -q --op 16 -f txt -j "$half" -O "$batch/out" "$batch/in"/*.jpg)
many=$(converter_best -q --op 16 -f txt -j "$jobs" -O "$batch/out" "$batch/in"/*.jpg)
one_hi=$(converter_best -q --op 16 -f hi-html -j 1 -O "$batch/out" "$batch/in"/*.jpg)
many_hi=$(converter_best -q --op 16 -f hi-html -j "$jobs" -O "$batch/out" "$batch/in"/*.jpg)
fresh=()
djpeg_all=$(best_of bash -c 'for f in "$@"; do djpeg -outfile /dev/null "$f"; done' _ "$batch/in"/*.jpg)
# What the machine gives in parallel: as many djpeg at a time as the converter has workers.
djpeg_parallel=$(best_of bash -c 'printf "%s\0" "${@:2}" | xargs -0 -P "$1" -n 1 djpeg -outfile /dev/null' _ "$jobs" \
    "$batch/in"/*.jpg)
mem_many=$(peak_mib "$converter" -q --op 16 -f hi-html -j "$jobs" -O "$batch/out" "$batch/in"/*.jpg)
runs=$runs_saved
echo "== batch of 64 pictures of 1920x1080 (best of $batch_runs)"
printf '  %-44s %8s s\n' "djpeg of all 64, one after another" "$djpeg_all"
printf '  %-44s %8s s  speed-up %s: the machine'"'"'s own scaling\n' "djpeg of all 64, $jobs at a time" "$djpeg_parallel" \
    "$(ratio "$djpeg_all" "$djpeg_parallel")"
printf '  %-44s %8s s%s\n' "txt -j 1" "$(first "$one")" "$(versus "$(first "$one")" "$(second "$one")")"
printf '  %-44s %8s s  speed-up %s%s\n' "txt -j $half (stages overlap up to here)" "$(first "$mid")" "$(ratio "$(first "$one")" "$(first "$mid")")" \
    "$(versus "$(first "$mid")" "$(second "$mid")")"
printf '  %-44s %8s s  speed-up %s on %s cores, %s of the parallel decode floor%s\n' "txt -j $jobs" \
    "$(first "$many")" "$(ratio "$(first "$one")" "$(first "$many")")" "$(nproc)" \
    "$(ratio "$(first "$many")" "$djpeg_parallel")" "$(versus "$(first "$many")" "$(second "$many")")"
printf '  %-44s %8s s%s\n' "hi-html -j 1" "$(first "$one_hi")" "$(versus "$(first "$one_hi")" "$(second "$one_hi")")"
printf '  %-44s %8s s  speed-up %s on %s cores%s\n' "hi-html -j $jobs" "$(first "$many_hi")" \
    "$(ratio "$(first "$one_hi")" "$(first "$many_hi")")" "$(nproc)" \
    "$(versus "$(first "$many_hi")" "$(second "$many_hi")")"
printf '  %-44s %8s MiB with -j %s (%s MiB per worker)\n' "peak memory, hi-html" "$mem_many" "$jobs" \
    "$(awk -v m="$mem_many" -v j="$jobs" 'BEGIN { printf "%.1f", m / j }')"
