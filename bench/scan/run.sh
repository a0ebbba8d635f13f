#!/bin/bash
# Ten 300-dpi colour A4 pages from SANE's test backend's document feeder: our manager
# module with its window, each page transferred and stored as a page image as the
# scanner page does, written by its worker (build/ledgerly-scanbench), side by side
# with scanimage --batch --format=tiff on the same options. Both sides are timed the
# same way: as whole processes from outside (/usr/bin/time: elapsed and user seconds,
# peak memory), and by their page files' modification times (pages a second from the
# first page file to the last). Prints the medians over ROUNDS rounds with their
# ranges, the page files' bytes, then the longest block of the user-interface thread
# while the scan runs (a second run of ours, two batches, the second measured).
# Then the page store alone (build/ledgerly-storebench) on synthetic 300-dpi Letter
# gray and colour pages: pages a second when fed as fast as it writes, and at a fast
# document scanner's 2 pages a second whether it kept up, with its peak memory.
# With --inline as third argument the pages are written on the user-interface thread,
# as the page did before it had a worker, for comparison.
#
#   bench/scan/run.sh [BUILD_DIR] [ROUNDS] [--inline]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
mode=${3:-}
bench="$build/ledgerly-scanbench"
storebench="$build/ledgerly-storebench"
[[ -x $bench && -x $storebench && -f $build/libTWAIN_32.so ]] ||
    { echo "missing $bench, $storebench or $build/libTWAIN_32.so: build ledgerly-scanbench ledgerly-storebench" >&2; exit 1; }
command -v scanimage >/dev/null || { echo "scanimage missing (Debian package sane-utils)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-scanbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The test backend: colour pattern pages, geometry up to 400 mm so that A4 fits.
mkdir -p "$work/sane"
echo test > "$work/sane/dll.conf"
cat > "$work/sane/test.conf" <<'CONF'
number_of_devices 1
test-picture "Color pattern"
geometry_min 0.0
geometry_max 400.0
geometry_quant 1.0
CONF
export SANE_CONFIG_DIR="$work/sane"

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
range() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }
# Runs a command as a whole process under /usr/bin/time, its output to $work/out;
# prints "elapsed user peak-kB" and fails when the command failed.
timed() {
    timeout 60 /usr/bin/time -o "$work/time" -f '%e %U %M' "$@" >"$work/out" 2>/dev/null || return 1
    tail -1 "$work/time"
}
# Pages a second of a folder's page files by their modification times (first to last
# written), and their bytes in all.
files() {
    local folder=$1
    stat -c '%.9Y %s' "$folder"/* | sort -g |
        awk '{t[NR] = $1; bytes += $2} END { span = t[NR] - t[1]; printf "%.2f %d\n", (span > 0 ? (NR - 1) / span : 0), bytes }'
}
# The test backend kills its reader thread asynchronously on cancel; now and then the
# thread dies holding a lock and the next one hangs (scanimage as well as us). A run that
# hangs is stopped after a minute and taken again.
scanimage_run() {
    rm -rf "$work/scanimage" && mkdir -p "$work/scanimage"
    timed scanimage -d test:0 --source "Automatic Document Feeder" --mode Color --depth 8 --resolution 300 \
        -l 0 -t 0 -x 210 -y 297 --batch="$work/scanimage/p%d.tiff" --format=tiff
}

ourRun() {
    rm -rf "$work/ours" && mkdir -p "$work/ours"
    timed "$bench" "$work/ours" 300 $mode "$@"
}

declare -a siTime siUser siPeak siRate siBytes ourTime ourUser ourPeak ourRate ourBytes ratio
declare -a gaps own stores perPage
for ((r = 0; r < rounds; r++)); do
    sync
    if ! t=$(scanimage_run) || [[ $(ls "$work/scanimage" | wc -l) != 10 ]]; then
        echo "scanimage hung or failed; round taken again" >&2
        ((r--)) || true
        continue
    fi
    read -r siE siU siM <<<"$t"
    read -r siR siB <<<"$(files "$work/scanimage")"
    sync
    # One batch, the whole process timed as scanimage's is.
    if ! t=$(ourRun --batches=1) || [[ $(ls "$work/ours" | wc -l) != 10 ]]; then
        echo "ledgerly-scanbench hung or failed; round taken again" >&2
        ((r--)) || true
        continue
    fi
    read -r oE oU oM <<<"$t"
    read -r oR oB <<<"$(files "$work/ours")"
    # The user-interface thread: the second batch of a run is measured (the first
    # warms the window up).
    sync
    ourRun >/dev/null || true
    output=$(cat "$work/out")
    line=$(grep '^second' <<<"$output" || true)
    blocks=$(grep -A1 '^second' <<<"$output" | grep '^blocks' || true)
    if [[ -z $line || -z $blocks ]]; then
        echo "ledgerly-scanbench hung or failed; round taken again" >&2
        ((r--)) || true
        continue
    fi
    set -- $line
    [[ $3 == 10 ]] || { echo "ledgerly-scanbench delivered $3 pages: $line" >&2; exit 1; }
    siTime+=("$siE"); siUser+=("$siU"); siPeak+=("$siM"); siRate+=("$siR"); siBytes+=("$siB")
    ourTime+=("$oE"); ourUser+=("$oU"); ourPeak+=("$oM"); ourRate+=("$oR"); ourBytes+=("$oB")
    ratio+=("$(awk -v a="$oE" -v b="$siE" 'BEGIN { printf "%.2f", a / b }')")
    gaps+=("$7"); own+=("$9"); stores+=("${13}")
    perPage+=("${blocks#blocks }")
done

row() { # label, then the values: median (range)
    local label=$1
    shift
    printf '%-48s %s (%s)\n' "$label" "$(printf '%s\n' "$@" | median)" "$(printf '%s\n' "$@" | range)"
}
printf '%-48s %s\n' "rounds" "$rounds"
printf '%-48s %s\n' "load average at the end" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "scanimage --batch --format=tiff, whole process:"
row "  elapsed s, median (range)" "${siTime[@]}"
row "  user CPU s" "${siUser[@]}"
row "  peak memory kB" "${siPeak[@]}"
row "  pages/s by its page files' times" "${siRate[@]}"
row "  page files, bytes in all" "${siBytes[@]}"
echo "ledgerly module + page images (one batch), whole process:"
row "  elapsed s, median (range)" "${ourTime[@]}"
row "  user CPU s" "${ourUser[@]}"
row "  peak memory kB" "${ourPeak[@]}"
row "  pages/s by its page files' times" "${ourRate[@]}"
row "  page files, bytes in all" "${ourBytes[@]}"
row "ours / scanimage, elapsed" "${ratio[@]}"
siMedian=$(printf '%s\n' "${siTime[@]}" | median)
oursMedian=$(printf '%s\n' "${ourTime[@]}" | median)
printf '%-48s %.3f\n' "ours beyond scanimage, s per page" "$(awk -v a="$oursMedian" -v b="$siMedian" 'BEGIN { print (a - b) / 10 }')"
printf '%-48s %s\n' "longest UI-thread block, ms (max)" "$(printf '%s\n' "${gaps[@]}" | sort -g | tail -1)"
printf '%-48s %s\n' "  without storing pages, ms (max)" "$(printf '%s\n' "${own[@]}" | sort -g | tail -1)"
printf '%-48s %s\n' "  longest store of one page, ms (max)" "$(printf '%s\n' "${stores[@]}" | sort -g | tail -1)"
printf '%-48s %s\n' "longest UI-thread block per page, ms:" ""
for ((r = 0; r < ${#perPage[@]}; r++)); do
    printf '  round %-41s %s\n' "$((r + 1))" "${perPage[$r]}"
done
all=$(printf '%s\n' "${perPage[@]}" | tr ' ' '\n' | grep -v '^$')
printf '%-48s %s\n' "  median over all pages and rounds, ms" "$(median <<<"$all")"
printf '%-48s %s\n' "  max over all pages and rounds, ms" "$(sort -g <<<"$all" | tail -1)"

# The page store alone: 10 synthetic Letter pages a round, fed as fast as it writes
# them (rate 0) and at 2 pages a second.
field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}'; }
echo "page store, 300-dpi Letter pages (ledgerly-storebench), medians (ranges) over rounds:"
for kind in gray colour; do
    declare -a rate paced peak bytes user kept
    rate=(); paced=(); peak=(); bytes=(); user=(); kept=()
    for ((r = 0; r < rounds; r++)); do
        rm -rf "$work/store" && mkdir -p "$work/store"
        t=$(timed "$storebench" "$kind" 10 "$work/store" 0) || { echo "ledgerly-storebench failed" >&2; exit 1; }
        rate+=("$(field pages-per-second <"$work/out")")
        bytes+=("$(field bytes-median <"$work/out")")
        peak+=("$(field store-peak-mb <"$work/out")")
        user+=("$(cut -d' ' -f2 <<<"$t")")
        rm -rf "$work/store" && mkdir -p "$work/store"
        timed "$storebench" "$kind" 10 "$work/store" 2 >/dev/null || { echo "ledgerly-storebench failed" >&2; exit 1; }
        paced+=("$(field store-ms-max <"$work/out")")
        kept+=("$(field kept-up <"$work/out")")
        peak+=("$(field store-peak-mb <"$work/out")")
    done
    echo "  $kind:"
    row "    pages/s, fed as fast as it writes" "${rate[@]}"
    row "    user CPU s, 10 pages (3 made first)" "${user[@]}"
    row "    page file bytes (median page)" "${bytes[@]}"
    row "    at 2 pages/s: longest page, ms" "${paced[@]}"
    printf '%-48s %s\n' "    at 2 pages/s: kept up in every round" "$(printf '%s\n' "${kept[@]}" | grep -qv yes && echo no || echo yes)"
    row "    store peak memory, MB" "${peak[@]}"
done
