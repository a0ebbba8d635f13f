#!/bin/bash
# Ten 300-dpi colour A4 pages from SANE's test backend's document feeder: our manager
# module with its window, each page transferred and stored as a page image as the
# scanner page does, written by its worker (build/ledgerly-scanbench), side by side
# with scanimage --batch --format=tiff on the same options. Prints the median seconds
# over ROUNDS rounds, our time beyond scanimage's per page, the longest block of the
# user-interface thread while the scan runs (with and without the page's own share),
# and the longest block of that thread per page in each round (aim: at most 50 ms).
# With --inline as third argument the pages are written on the user-interface thread,
# as the page did before it had a worker, for comparison.
#
#   bench/scan/run.sh [BUILD_DIR] [ROUNDS] [--inline]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
mode=${3:-}
bench="$build/ledgerly-scanbench"
[[ -x $bench && -f $build/libTWAIN_32.so ]] || { echo "missing $bench or $build/libTWAIN_32.so: build ledgerly-scanbench" >&2; exit 1; }
command -v scanimage >/dev/null || { echo "scanimage missing (Debian package sane-utils)" >&2; exit 1; }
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
seconds() { # the elapsed seconds of a command, its output thrown away
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}
# The test backend kills its reader thread asynchronously on cancel; now and then the
# thread dies holding a lock and the next one hangs (scanimage as well as us). A run that
# hangs is stopped after a minute and taken again.
scanimage_run() {
    rm -rf "$work/scanimage" && mkdir -p "$work/scanimage"
    timeout 60 scanimage -d test:0 --source "Automatic Document Feeder" --mode Color --depth 8 --resolution 300 \
        -l 0 -t 0 -x 210 -y 297 --batch="$work/scanimage/p%d.tiff" --format=tiff
}

declare -a si ours gaps own stores perPage
for ((r = 0; r < rounds; r++)); do
    sync
    t=$(seconds scanimage_run)
    if [[ $(ls "$work/scanimage" | wc -l) != 10 ]]; then
        echo "scanimage hung or failed; round taken again" >&2
        ((r--)) || true
        continue
    fi
    si+=("$t")
    rm -rf "$work/ours" && mkdir -p "$work/ours"
    sync
    # The second batch of each run is measured (the first warms the window up).
    output=$(timeout 60 "$bench" "$work/ours" 300 $mode 2>/dev/null || true)
    line=$(grep '^second' <<<"$output" || true)
    blocks=$(grep -A1 '^second' <<<"$output" | grep '^blocks' || true)
    if [[ -z $line || -z $blocks ]]; then
        echo "ledgerly-scanbench hung or failed; round taken again" >&2
        unset 'si[${#si[@]}-1]'
        ((r--)) || true
        continue
    fi
    set -- $line
    [[ $3 == 10 ]] || { echo "ledgerly-scanbench delivered $3 pages: $line" >&2; exit 1; }
    ours+=("$5"); gaps+=("$7"); own+=("$9"); stores+=("${13}")
    perPage+=("${blocks#blocks }")
done

siMedian=$(printf '%s\n' "${si[@]}" | median)
oursMedian=$(printf '%s\n' "${ours[@]}" | median)
printf '%-44s %s\n' "rounds" "$rounds"
printf '%-44s %.3f\n' "scanimage --batch --format=tiff, s (median)" "$siMedian"
printf '%-44s %.3f\n' "ledgerly module + page images, s (median)" "$oursMedian"
printf '%-44s %.3f\n' "ours beyond scanimage, s per page" "$(awk -v a="$oursMedian" -v b="$siMedian" 'BEGIN { print (a - b) / 10 }')"
printf '%-44s %s\n' "longest UI-thread block, ms (max)" "$(printf '%s\n' "${gaps[@]}" | sort -g | tail -1)"
printf '%-44s %s\n' "  without storing pages, ms (max)" "$(printf '%s\n' "${own[@]}" | sort -g | tail -1)"
printf '%-44s %s\n' "  longest store of one page, ms (max)" "$(printf '%s\n' "${stores[@]}" | sort -g | tail -1)"
printf '%-44s %s\n' "longest UI-thread block per page, ms:" ""
for ((r = 0; r < ${#perPage[@]}; r++)); do
    printf '  round %-37s %s\n' "$((r + 1))" "${perPage[$r]}"
done
all=$(printf '%s\n' "${perPage[@]}" | tr ' ' '\n' | grep -v '^$')
printf '%-44s %s\n' "  median over all pages and rounds, ms" "$(median <<<"$all")"
printf '%-44s %s\n' "  max over all pages and rounds, ms" "$(sort -g <<<"$all" | tail -1)"
