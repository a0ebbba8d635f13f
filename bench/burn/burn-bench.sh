#!/bin/bash
# Times the console tool writing project folders to the virtual recorder, side by side
# with xorriso (the same settings: Joliet, Rock Ridge, MD5, one sync at the end),
# genisoimage (which records no checksums) and plain cat of the same files, with peak
# memory from /usr/bin/time -v, and checks that --estimate gives the written size.
#
# usage: bench/burn/burn-bench.sh [BUILD_DIR] [ROUNDS] [SMALL_FILES] [CASES]
#   BUILD_DIR    the build folder holding ledgerly-burn and libNeroAPI.so (default: build)
#   ROUNDS       rounds per tool and case; the table shows medians (default: 3)
#   SMALL_FILES  files of the small-file project (default: 50000)
#   CASES        the cases to run, of "big huge small one" (default: all of them)
# LEDGERLY_BENCH_BASELINE, when set, names another build folder (an earlier version of
# the tool) whose write runs as "baseline" in the same rounds as the engine, interleaved
# with it, for the big and small cases.
# Cases: "big" (650 MB of 5 MB incompressible files), "huge" (2 GB of them), "small"
# (SMALL_FILES files of 1 to 8 KB in year/month folders), each with checksums ("md5") and without ("plain"); the
# big project with --verify against xorriso's write plus -check_md5; and a one-file burn.
# Needs xorriso, genisoimage and /usr/bin/time (Debian packages xorriso, genisoimage,
# time). Everything it makes lives in one temporary folder, removed at the end; the
# registry and the disc-image folder are private to the run.
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-3}
smallFiles=${3:-50000}
cases=" ${4:-big huge small one} "
tool="$build/ledgerly-burn"
baseline=${LEDGERLY_BENCH_BASELINE:+$(realpath "$LEDGERLY_BENCH_BASELINE")}
[[ -z $baseline || ( -x "$baseline/ledgerly-burn" && -f "$baseline/libNeroAPI.so" ) ]] ||
    { echo "no ledgerly-burn and NeroAPI in $baseline" >&2; exit 2; }
wanted() { [[ $cases == *" $1 "* ]]; }
[[ -x "$tool" && -f "$build/libNeroAPI.so" ]] || { echo "build ledgerly-burn and NeroAPI in $build first" >&2; exit 2; }
for needed in xorriso genisoimage /usr/bin/time; do
    command -v "$needed" >/dev/null || { echo "$needed is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-burn-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images" "$work/out"
# The virtual recorder holds a DVD, which takes the 2 GB project.
registry() {
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=%s\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ledgerly\\Virtual Recorder]\nMedium=DVD\n' "$1"
}
registry "$build" > "$work/registry.ini"
[[ -z $baseline ]] || registry "$baseline" > "$work/baseline.ini"
export LEDGERLY_REGISTRY="$work/registry.ini" LEDGERLY_DISC_IMAGES="$work/images"

# The projects, each a folder PROJ below its own case folder.
mkdir -p "$work/big/PROJ" "$work/huge/PROJ" "$work/small/PROJ" "$work/one/PROJ"
wanted big || wanted huge && for ((i = 1; i <= 410; i++)); do
    head -c $((5 * 1024 * 1024)) /dev/urandom > "$work/huge/PROJ/$(printf 'document%03d.pdf' "$i")"
    ((i > 130)) || cp "$work/huge/PROJ/$(printf 'document%03d.pdf' "$i")" "$work/big/PROJ/"
done
head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/pool.bin"
python3 - "$work/small/PROJ" "$smallFiles" "$work/pool.bin" <<'EOF'
import os, sys
root, count, pool = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], 'rb').read()
for i in range(count):
    folder = os.path.join(root, '%d' % (2000 + i % 10), '%02d' % (1 + i % 12))
    os.makedirs(folder, exist_ok=True)
    size = 1024 + (i * 7919) % 7169
    start = (i * 104729) % (len(pool) - size)
    with open(os.path.join(folder, 'scan%05d.pdf' % i), 'wb') as f:
        f.write(pool[start:start + size])
EOF
head -c $((200 * 1024)) /dev/urandom > "$work/one/PROJ/letter.pdf"

# Runs a command under /usr/bin/time -v; prints "seconds kilobytes".
measure() {
    local log="$work/time.log"
    /usr/bin/time -v -o "$log" "$@" > "$work/stdout.log" 2> "$work/stderr.log" || {
        echo "failed: $*" >&2
        tr '\r' '\n' < "$work/stdout.log" | grep -v '^[0-9][0-9][0-9]%' | tail -20 >&2
        tail -20 "$work/stderr.log" >&2
        grep -E 'signal|Exit status' "$log" >&2
        exit 1; }
    local elapsed rss
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    awk -v t="$elapsed" -v r="$rss" 'BEGIN {
        n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i];
        printf "%.3f %d\n", s, r }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run of TOOL on the project of CASE; checksums on unless MODE is "plain".
run() {
    local tool_name=$1 dir="$work/$2" mode=$3 out="$work/out/out.iso"
    local md5=on sums=on
    local list=()
    [[ $mode == plain ]] && md5=off sums=off
    [[ $mode == list ]] && list=(--checksums)
    rm -f "$work/images/"*.iso "$work/out/"*
    case $tool_name in
    baseline) measure env LEDGERLY_REGISTRY="$work/baseline.ini" LEDGERLY_ISO_CHECKSUMS=$sums bash -c 'cd "$1" && "$2" --write --drivename V --real --iso PROJ "PROJ/*.*" --recursive --no_error_log "${@:3}"' engine "$dir" "$baseline/ledgerly-burn" "${list[@]}" ;;
    engine) measure env LEDGERLY_ISO_CHECKSUMS=$sums bash -c 'cd "$1" && "$2" --write --drivename V --real --iso PROJ "PROJ/*.*" --recursive --no_error_log "${@:3}"' engine "$dir" "$tool" "${list[@]}" ;;
    engine-verify) measure env LEDGERLY_ISO_CHECKSUMS=$sums bash -c 'cd "$1" && "$2" --write --drivename V --real --verify --iso PROJ "PROJ/*.*" --recursive --no_error_log "${@:3}"' engine "$dir" "$tool" "${list[@]}" ;;
    xorriso) measure xorriso -md5 $md5 -joliet on -stdio_sync end -outdev "stdio:$out" -map "$dir/PROJ" / -commit ;;
    xorriso-check) measure bash -c 'xorriso -md5 on -joliet on -stdio_sync end -outdev "stdio:$2" -map "$1" / -commit && xorriso -md5 on -indev "$2" -check_md5 FAILURE --' x "$dir/PROJ" "$out" ;;
    genisoimage) measure bash -c 'genisoimage -quiet -iso-level 3 -J -R -o "$2" "$1" && sync "$2"' g "$dir/PROJ" "$out" ;;
    cat) measure bash -c 'cd "$1" && find . -type f -print0 | sort -z | xargs -0 cat > "$2" && sync "$2"' c "$dir/PROJ" "$work/out/cat.bin" ;;
    esac
}

# case mode tools...
declare -A times memory
rows=()
bench() {
    local name=$1 mode=$2; shift 2
    wanted "$name" || return 0
    local tools=("$@") t dir="$work/$name/PROJ"
    find "$dir" -type f -print0 | xargs -0 cat > /dev/null # warm the page cache once
    for ((round = 1; round <= rounds; round++)); do
        for t in "${tools[@]}"; do
            result=$(run "$t" "$name" "$mode")
            times[$name/$mode/$t]+="${result% *} "
            memory[$name/$mode/$t]+="${result#* } "
        done
    done
    for t in "${tools[@]}"; do rows+=("$name/$mode/$t"); done
}

base=(${baseline:+baseline})
bench big md5 engine "${base[@]}" xorriso genisoimage cat
bench big plain engine "${base[@]}" xorriso genisoimage cat
bench big list engine
bench huge md5 engine xorriso genisoimage cat
bench huge plain engine xorriso genisoimage cat
bench big md5 engine-verify xorriso-check
bench big list engine-verify
bench small md5 engine "${base[@]}" xorriso genisoimage cat
bench small plain engine "${base[@]}" xorriso genisoimage cat
bench small list engine
rounds=$((rounds * 3)) bench one md5 engine xorriso genisoimage cat

declare -A med
printf '\n%-28s %9s %12s   %s\n' "case/checksums/tool" seconds "peak RSS MB" "all rounds"
for row in "${rows[@]}"; do
    med[$row]=$(tr ' ' '\n' <<< "${times[$row]}" | grep . | median)
    rss=$(tr ' ' '\n' <<< "${memory[$row]}" | grep . | sort -n | tail -1)
    memory[$row]=$rss
    awk -v n="$row" -v s="${med[$row]}" -v r="$rss" -v all="${times[$row]}" \
        'BEGIN { printf "%-28s %9.3f %12.1f   %s\n", n, s, r / 1024, all }'
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '\nAims\n'
for name in big huge small; do
    wanted $name || continue
    printf '%-6s with checksums:    engine / xorriso = %s (aim: at most 0.50)\n' $name \
        "$(ratio "${med[$name/md5/engine]}" "${med[$name/md5/xorriso]}")"
    printf '%-6s without checksums: engine / genisoimage = %s (aim: below 1.00), engine / cat = %s (aim: at most 1.10)\n' $name \
        "$(ratio "${med[$name/plain/engine]}" "${med[$name/plain/genisoimage]}")" \
        "$(ratio "${med[$name/plain/engine]}" "${med[$name/plain/cat]}")"
    [[ -z $baseline || $name == huge ]] ||
        printf '%-6s baseline: with checksums / xorriso = %s, without / genisoimage = %s, without / cat = %s\n' $name \
            "$(ratio "${med[$name/md5/baseline]}" "${med[$name/md5/xorriso]}")" \
            "$(ratio "${med[$name/plain/baseline]}" "${med[$name/plain/genisoimage]}")" \
            "$(ratio "${med[$name/plain/baseline]}" "${med[$name/plain/cat]}")"
done
for name in big small; do
    wanted $name || continue
    printf '%-6s checksum list (--checksums) adds %s %% (aim: at most 10 %%)\n' $name \
        "$(awk -v v="${med[$name/list/engine]}" -v w="${med[$name/md5/engine]}" 'BEGIN { printf "%.0f", (v / w - 1) * 100 }')"
done
if wanted big; then
printf 'big    --verify with the list adds %s %% to the write with the list\n' \
    "$(awk -v v="${med[big/list/engine-verify]}" -v w="${med[big/list/engine]}" 'BEGIN { printf "%.0f", (v / w - 1) * 100 }')"
printf 'big    --verify adds %s %% (aim: at most 20 %%); xorriso -check_md5 adds %s %%\n' \
    "$(awk -v v="${med[big/md5/engine-verify]}" -v w="${med[big/md5/engine]}" 'BEGIN { printf "%.0f", (v / w - 1) * 100 }')" \
    "$(awk -v v="${med[big/md5/xorriso-check]}" -v w="${med[big/md5/xorriso]}" 'BEGIN { printf "%.0f", (v / w - 1) * 100 }')"
fi
for name in big huge; do
    wanted $name || continue
    printf '%-6s peak memory: engine %.1f MB, xorriso %.1f MB (aim: at most xorriso)\n' $name \
        "$(awk -v r="${memory[$name/md5/engine]}" 'BEGIN { print r / 1024 }')" \
        "$(awk -v r="${memory[$name/md5/xorriso]}" 'BEGIN { print r / 1024 }')"
done
wanted small && printf 'small  peak memory: engine %.1f MB, xorriso %.1f MB (aim: at most xorriso)\n' \
    "$(awk -v r="${memory[small/md5/engine]}" 'BEGIN { print r / 1024 }')" \
    "$(awk -v r="${memory[small/md5/xorriso]}" 'BEGIN { print r / 1024 }')"
wanted one && printf 'one    engine %s s, xorriso %s s (aim: at most xorriso)\n' "${med[one/md5/engine]}" "${med[one/md5/xorriso]}"

# Every image the engine writes is complete and checkable; its estimate is its size.
printf '\nImages and estimates\n'
for name in big small one; do
    wanted $name || continue
    rm -f "$work/images/"*.iso
    estimate=$(cd "$work/$name" && "$tool" --estimate --drivename V --iso PROJ "PROJ/*.*" --recursive --checksums --no_error_log |
        sed -n 's/^Estimated track size: \([0-9]*\) blocks$/\1/p')
    (cd "$work/$name" && "$tool" --write --drivename V --real --iso PROJ "PROJ/*.*" --recursive --checksums --no_error_log > /dev/null)
    image="$work/images/PROJ.iso"
    written=$(( $(stat -c %s "$image") / 2048 ))
    xorriso -md5 on -indev "$image" -check_md5 FAILURE -- > /dev/null 2>&1 &&
        xorriso -md5 on -indev "$image" -check_md5_r FAILURE / -- > /dev/null 2>&1 &&
        verdict="passes -check_md5 and -check_md5_r" || verdict="FAILS -check_md5"
    rm -rf "$work/extracted"
    xorriso -osirrox on -indev "$image" -extract / "$work/extracted" > /dev/null 2>&1
    (cd "$work/extracted" && sha256sum --quiet --strict -c SHA256SUMS > /dev/null 2>&1) &&
        verdict+=", sha256sum -c SHA256SUMS passes" || verdict+=", sha256sum -c SHA256SUMS FAILS"
    rm -rf "$work/extracted"
    printf '%-6s %6d files: estimate %d blocks, written %d blocks (%s); image %s\n' $name \
        "$(find "$work/$name/PROJ" -type f | wc -l)" "$estimate" "$written" \
        "$([[ $estimate == "$written" ]] && echo equal || echo DIFFERENT)" "$verdict"
done
