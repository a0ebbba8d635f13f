#!/bin/bash
# Ten 300-dpi colour A4 pages from SANE's test backend's document feeder: our manager
# module with its window, each page transferred and stored as a page image through the
# image library on the user-interface thread (build/ledgerly-scanbench), side by side
# with scanimage --batch --format=tiff on the same options. Prints the median seconds
# over ROUNDS rounds, our time beyond scanimage's per page, and the longest block of
# the user-interface thread while the scan runs (with and without the stores).
#
#   bench/scan/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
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

declare -a si ours gaps own stores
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
    line=$(timeout 60 "$bench" "$work/ours" 300 2>/dev/null | grep '^second' || true)
    if [[ -z $line ]]; then
        echo "ledgerly-scanbench hung or failed; round taken again" >&2
        unset 'si[${#si[@]}-1]'
        ((r--)) || true
        continue
    fi
    set -- $line
    [[ $3 == 10 ]] || { echo "ledgerly-scanbench delivered $3 pages: $line" >&2; exit 1; }
    ours+=("$5"); gaps+=("$7"); own+=("$9"); stores+=("${13}")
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
