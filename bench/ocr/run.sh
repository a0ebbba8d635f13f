#!/bin/bash
# "Convert to PDF" with its text layer (build/ledgerly-pdfbench --text eng) against
# ocrmypdf (--output-type pdfa-2 -l eng) on the same twenty 300-dpi Letter pages of
# printed text (ImageMagick, DejaVu and Liberation fonts; bilevel Group 4, gray and
# colour Deflate pages as the scanner page stores them; every fifth page turned a
# quarter clockwise). The tools take turns within each round, the disk synced before
# each timed run. Prints, as medians over ROUNDS rounds:
#   - the whole time, ours (recognition inside the command) / ocrmypdf's;
#   - the time after the last page arrives: ours with every page read beforehand, as
#     the scanner page reads them while the person scans on (--prerecognised, the
#     command alone) / ocrmypdf's whole time;
#   - word recall against the printed words, ours (pdftotext, and pdftotext -raw) and
#     the tesseract program's (--psm 1, the same language data) on the same pages;
#   - sizes: ours with text, ours without, ocrmypdf's;
#   - peak memory of our whole conversion, with the number of workers.
#
#   bench/ocr/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
pages=20
bench="$build/ledgerly-pdfbench"
join="$build/ledgerly-pdfbench-join"
for tool in "$bench" "$join"; do
    [[ -x $tool ]] || { echo "missing $tool: build ledgerly-pdfbench and ledgerly-pdfbench-join" >&2; exit 1; }
done
for tool in convert ocrmypdf tesseract pdftotext python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-ocrbench.XXXXXX")
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
export OMP_THREAD_LIMIT=1 # ours sets it too; tesseract's program is timed by no one

fonts=(DejaVu-Sans Liberation-Serif DejaVu-Serif Liberation-Sans Liberation-Mono)
words=(account invoice harbour receipt quarterly statement balance payment customer
       delivery transfer shipment reference interest pension contract landlord tenant
       insurance mortgage council meter electricity water heating repair warranty
       chairs tables wooden seventeen twenty ninety street avenue number total amount
       due before after within days weeks months signed dated March April November
       Ledgerly Oakham Brightwell library garden kitchen window office bank)
make_page() { # N: page N's image and its printed words
    local n=$1 font=${fonts[$((n % ${#fonts[@]}))]} args=() line text y
    RANDOM=$((n + 1))
    : >"$work/words/$n.txt"
    for ((l = 0; l < 28; l++)); do
        text=""
        for ((w = 0; w < 9; w++)); do
            text+="${words[$((RANDOM % ${#words[@]}))]} "
        done
        text+="$((RANDOM % 9000 + 1000))"
        y=$((300 + l * 100))
        args+=(-annotate "+200+$y" "$text")
        echo "$text" >>"$work/words/$n.txt"
    done
    local kind turn=0
    case $((n % 3)) in
    0) kind=(-type bilevel -compress Group4) ;;
    1) kind=(-type grayscale -compress zip) ;;
    2) kind=(-type truecolor -compress zip) ;;
    esac
    ((n % 5 == 4)) && turn=90
    convert -size 2550x3300 xc:white -font "$font" -pointsize 46 -fill '#102040' "${args[@]}" \
        -rotate "$turn" -density 300 -units PixelsPerInch -depth 8 "${kind[@]}" "$work/pages/$n.tif"
}
mkdir -p "$work/pages" "$work/words"
echo "== making $pages pages"
for ((n = 0; n < pages; n++)); do make_page "$n" & done
wait
files=()
for ((n = 0; n < pages; n++)); do files+=("$work/pages/$n.tif"); done
"$join" "$work/all.tif" "${files[@]}"

place_pages() {
    rm -rf "$work/placed"
    mkdir "$work/placed"
    for ((n = 0; n < pages; n++)); do
        ln "$work/pages/$n.tif" "$work/placed/$n.tif" 2>/dev/null || cp "$work/pages/$n.tif" "$work/placed/$n.tif"
    done
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
declare -A times
timed() { # NAME COMMAND...: adds the run's seconds to times[NAME]; peak RSS into $work/NAME.mem
    local name=$1
    shift
    sync
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/$name.mem" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
        { echo "$name failed: $(tail -3 "$work/$name.err")" >&2; exit 1; }
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
}
echo "== $rounds rounds, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < rounds; r++)); do
    place_pages
    timed ours "$bench" --text eng --placed "$work/placed" "$work/ours.pdf" "$pages"
    timed ocrmypdf ocrmypdf --output-type pdfa-2 -l eng --image-dpi 300 "$work/all.tif" "$work/ocrmypdf.pdf"
    place_pages
    timed prerecognised "$bench" --text eng --prerecognised --placed "$work/placed" "$work/pre.pdf" "$pages"
    times[after]+="$(awk '/^conversion/ {print $2}' "$work/prerecognised.out") "
done
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
place_pages
"$bench" --placed "$work/placed" "$work/plain.pdf" "$pages"
for ((n = 0; n < pages; n++)); do
    tesseract "$work/pages/$n.tif" "$work/tess$n" -l eng --psm 1 >/dev/null 2>&1
done
cat "$work"/tess*.txt >"$work/tesseract.txt"
cat "$work"/words/*.txt >"$work/printed.txt"
pdftotext "$work/ours.pdf" "$work/ours.txt"
pdftotext -raw "$work/ours.pdf" "$work/ours-raw.txt"

recall() { # TEXT: the share of the printed words (with their counts) found in TEXT
    python3 - "$work/printed.txt" "$1" <<'PY'
import collections, re, sys
def words(path):
    return collections.Counter(re.findall(r"[a-z0-9]+", open(path, encoding="utf-8", errors="replace").read().lower()))
printed, found = words(sys.argv[1]), words(sys.argv[2])
print("%.2f" % (100.0 * sum((printed & found).values()) / sum(printed.values())))
PY
}
m() { printf '%s\n' ${times[$1]} | median; }
ours=$(m ours); peer=$(m ocrmypdf); after=$(m after)
cores=$(getconf _NPROCESSORS_ONLN) # (nproc would follow OMP_THREAD_LIMIT)
workers=$((cores > 1 ? cores - 1 : 1))
sizeOurs=$(stat -c %s "$work/ours.pdf"); sizePlain=$(stat -c %s "$work/plain.pdf"); sizePeer=$(stat -c %s "$work/ocrmypdf.pdf")
memOurs=$(tail -1 "$work/ours.mem")
printf 'whole time      ours %8.2f s   ocrmypdf %8.2f s   ratio %.3f (aim <= 0.6)\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"
printf 'after last page ours %8.3f s   ocrmypdf %8.2f s   ratio %.3f (aim <= 0.2)\n' "$after" "$peer" "$(echo "$after / $peer" | bc -l)"
echo "  whole times, ours: ${times[ours]}; ocrmypdf: ${times[ocrmypdf]}; after the last page: ${times[after]}"
printf 'word recall     ours %s %% (pdftotext), %s %% (pdftotext -raw); tesseract --psm 1 %s %% (aim: >= tesseract and >= 98)\n' \
    "$(recall "$work/ours.txt")" "$(recall "$work/ours-raw.txt")" "$(recall "$work/tesseract.txt")"
printf 'size            with text %d B, without %d B (%+.3f %%, aim <= 1), ocrmypdf %d B\n' \
    "$sizeOurs" "$sizePlain" "$(echo "($sizeOurs - $sizePlain) * 100 / $sizePlain" | bc -l)" "$sizePeer"
printf 'peak memory     ours %d MB with %d workers (aim < %d MB)\n' $((memOurs / 1024)) "$workers" $((100 + 60 * workers))
