#!/bin/bash
# Times "Convert to PDF" (build/ledgerly-pdfbench) against tiff2pdf and img2pdf on the
# same page images, twenty Letter pages at 300 dpi per set: black and white (Group 4),
# gray and colour (Deflate with predictor, as the scanner page stores them) and colour
# JPEG-in-TIFF. `cat` of the page files into one file stands for the floor: no
# converter can copy the data faster. Prints one table: median seconds over ROUNDS
# rounds, output size, peak memory and pages; then ours against tiff2pdf (time and
# size) and against cat (time); plus the median time to store one page image.
# Every side's output is flushed to the disk (file and folder) inside its timed span,
# each by the same `sync FILE FOLDER` after the tool (ours has flushed its own already).
# Each tool's input is made before its timing starts (tiff2pdf's multi-page TIFF, our
# temporary folder of page images as hard links); ours deletes its page images as the
# command does, and that is timed.
#
#   bench/pdf/run.sh [BUILD_DIR] [ROUNDS] [IMG2PDF_ROUNDS]
#
# img2pdf decodes and compresses Deflate pages again (about 2 s a colour page), so it
# runs IMG2PDF_ROUNDS rounds (default 1; 0 leaves it out).
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
img2pdfRounds=${3:-1}
pages=20
bench="$build/ledgerly-pdfbench"
maker="$build/ledgerly-pdfbench-pages"
join="$build/ledgerly-pdfbench-join"
for tool in "$bench" "$maker" "$join"; do
    [[ -x $tool ]] || { echo "missing $tool: build ledgerly-pdfbench, ledgerly-pdfbench-pages and ledgerly-pdfbench-join" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-pdfbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== storing page images (one page = create from the bitmap + save)"
for set in bw gray colour; do
    mkdir -p "$work/$set"
    "$maker" "$set" "$pages" "$work/$set"
done
# JPEG-in-TIFF pages, one strip each, YCbCr as libtiff writes it.
mkdir -p "$work/jpeg"
for ((i = 0; i < pages; i++)); do
    tiffcp -c jpeg:90 -r 4000 "$work/colour/$i.tif" "$work/jpeg/$i.tif"
done
for set in bw gray colour jpeg; do
    files=()
    for ((i = 0; i < pages; i++)); do files+=("$work/$set/$i.tif"); done
    "$join" "$work/$set.multi.tif" "${files[@]}"
done

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The tools take turns within each round, and the disk is synced before every timed
# run, so that no tool pays for another's write-back.
declare -A times mem
tools=(ledgerly tiff2pdf img2pdf cat)
command_for() { # TOOL SET OUT -> the command line in the array cmd
    local tool=$1 set=$2 out=$3 files=()
    for ((i = 0; i < pages; i++)); do files+=("$work/$set/$i.tif"); done
    case $tool in
    ledgerly) cmd=("$bench" --placed "$work/placed" "$out" "$pages") ;;
    tiff2pdf) cmd=(tiff2pdf -o "$out" "$work/$set.multi.tif") ;;
    img2pdf) cmd=(img2pdf -o "$out" "${files[@]}") ;;
    cat) cmd=(bash -c 'out=$1; shift; cat "$@" >"$out"' cat "$out" "${files[@]}") ;;
    esac
}
place_pages() { # SET: the page images where the conversion takes them, as 0.tif ...
    rm -rf "$work/placed"
    mkdir "$work/placed"
    for ((i = 0; i < pages; i++)); do
        ln "$work/$1/$i.tif" "$work/placed/$i.tif" 2>/dev/null ||
            cp "$work/$1/$i.tif" "$work/placed/$i.tif"
    done
}
echo "== converting $pages pages, median of $rounds rounds ($img2pdfRounds for img2pdf)"
for ((r = 0; r < rounds; r++)); do
    for set in bw gray colour jpeg; do
        for tool in "${tools[@]}"; do
            [[ $tool == img2pdf && $r -ge $img2pdfRounds ]] && continue
            out="$work/$set.$tool.pdf"
            rm -f "$out"
            command_for "$tool" "$set" "$out"
            [[ $tool == ledgerly ]] && place_pages "$set"
            sync
            start=$(date +%s.%N)
            /usr/bin/time -f %M -o "$work/mem" "${cmd[@]}" >/dev/null 2>"$work/err" ||
                echo "$tool $set failed: $(cat "$work/err")" >&2
            # Ours flushes its document and the document's folder to the disk before it
            # deletes the page images; every side's output and folder are flushed by
            # sync(1) in the timed span, so that no side is timed without the flush it
            # needs and each pays the same one process start for it (ours has little
            # left to flush by then).
            sync "$out" "$work"
            end=$(date +%s.%N)
            times[$tool.$set]+="$(echo "$end - $start" | bc) "
            mem[$tool.$set]=$(tail -1 "$work/mem")
        done
    done
done
printf '%-10s %-7s %10s %14s %11s %7s\n' tool set time size "peak RSS" pages
for set in bw gray colour jpeg; do
    for tool in "${tools[@]}"; do
        [[ -n ${times[$tool.$set]:-} ]] || continue # img2pdf with IMG2PDF_ROUNDS 0
        out="$work/$set.$tool.pdf"
        t=$(printf '%s\n' ${times[$tool.$set]} | median)
        size=$(stat -c %s "$out" 2>/dev/null || echo 0)
        npages=$(pdfinfo "$out" 2>/dev/null | awk '/^Pages:/ {print $2}' || true)
        printf '%-10s %-7s %8.3f s %12d B %8d KB %5s\n' "$tool" "$set" "$t" "$size" "${mem[$tool.$set]}" "${npages:-?}"
    done
done
median_of() { printf '%s\n' ${times[$1.$2]} | median; }
echo "== ours against tiff2pdf (time, size) and against cat (time)"
printf '%-7s %9s %9s %9s\n' set "t/tiff2pdf" "size diff" "t/cat"
for set in bw gray colour jpeg; do
    ours=$(median_of ledgerly "$set")
    theirs=$(median_of tiff2pdf "$set")
    floor=$(median_of cat "$set")
    oursSize=$(stat -c %s "$work/$set.ledgerly.pdf" 2>/dev/null || echo 0)
    theirSize=$(stat -c %s "$work/$set.tiff2pdf.pdf" 2>/dev/null || echo 1)
    printf '%-7s %9.2f %8.3f%% %9.2f\n' "$set" "$(echo "$ours / $theirs" | bc -l)" \
        "$(echo "($oursSize - $theirSize) * 100 / $theirSize" | bc -l)" "$(echo "$ours / $floor" | bc -l)"
done
echo "== checks (pixel equality is checked by tests/platform/pdflib)"
for set in bw gray colour jpeg; do
    qpdf --check "$work/$set.ledgerly.pdf" >/dev/null && echo "qpdf --check $set: ok"
done
