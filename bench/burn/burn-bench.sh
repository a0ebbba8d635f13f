#!/bin/bash
# Times the console tool writing a project folder of about 650 MB to the virtual recorder,
# against xorriso writing the same tree with the same settings (Joliet, Rock Ridge, MD5)
# and against plain cat of the same files, with peak memory from /usr/bin/time -v.
#
# usage: bench/burn/burn-bench.sh [BUILD_DIR] [ROUNDS] [BIG_FILES]
#   BUILD_DIR  the build folder holding ledgerly-burn and libNeroAPI.so (default: build)
#   ROUNDS     rounds per tool; the table shows medians (default: 5)
#   BIG_FILES  number of 10 MB incompressible files (default: 60)
# Needs xorriso and /usr/bin/time (Debian packages xorriso and time). Everything it makes
# lives in one temporary folder, removed at the end; the registry and the disc-image
# folder are private to the run.
set -euo pipefail

build=$(realpath "${1:-build}")
rounds=${2:-5}
bigFiles=${3:-60}
tool="$build/ledgerly-burn"
[[ -x "$tool" && -f "$build/libNeroAPI.so" ]] || { echo "build ledgerly-burn and NeroAPI in $build first" >&2; exit 2; }
for needed in xorriso /usr/bin/time; do
    command -v "$needed" >/dev/null || { echo "$needed is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ledgerly-burn-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/images" "$work/out"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\ahead\\Shared]\nNeroAPI=%s\n' "$build" > "$work/registry.ini"
export LEDGERLY_REGISTRY="$work/registry.ini" LEDGERLY_DISC_IMAGES="$work/images"

# The project: big incompressible documents, and a few hundred small ones in nested folders.
proj="$work/PROJ"
mkdir -p "$proj"
for ((i = 1; i <= bigFiles; i++)); do
    head -c $((10 * 1024 * 1024)) /dev/urandom > "$proj/$(printf 'document%02d.pdf' "$i")"
done
for ((i = 0; i < 300; i++)); do
    folder="$proj/year$((i % 5))/month$((i % 12))/batch$((i % 3))"
    mkdir -p "$folder"
    head -c $((1024 + (i * 7919) % 60000)) /dev/urandom > "$folder/$(printf 'page%03d.pdf' "$i")"
done
mapfile -d '' files < <(find "$proj" -type f -print0 | sort -z)
totalBytes=$(du -sb "$proj" | cut -f1)

# Runs a command under /usr/bin/time -v; prints "seconds kilobytes".
measure() {
    local log="$work/time.log"
    /usr/bin/time -v -o "$log" "$@" > /dev/null 2> "$work/stderr.log" || {
        echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
    local elapsed rss
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    awk -v t="$elapsed" -v r="$rss" 'BEGIN {
        n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i];
        printf "%.3f %d\n", s, r }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

engine() {
    (cd "$work" && "$tool" --write --drivename V --real --iso PROJ 'PROJ/*.*' --recursive --no_error_log)
}

declare -A times memory
# xorriso-end: the same write, syncing once at the end as the engine does, where xorriso by
# default syncs every 16 MiB.
names=(engine xorriso xorriso-end cat-devnull cat-file)
cat "${files[@]}" > /dev/null # warm the page cache once, so that every tool reads alike
for ((round = 1; round <= rounds; round++)); do
    for name in "${names[@]}"; do
        rm -f "$work/images/"*.iso "$work/out/"*
        case $name in
        engine) result=$(measure bash -c 'cd "$1" && "$2" --write --drivename V --real --iso PROJ "PROJ/*.*" --recursive --no_error_log' engine "$work" "$tool") ;;
        xorriso) result=$(measure xorriso -md5 on -joliet on -outdev "stdio:$work/out/out.iso" -map "$proj" / -commit) ;;
        xorriso-end) result=$(measure xorriso -md5 on -joliet on -stdio_sync end -outdev "stdio:$work/out/out.iso" -map "$proj" / -commit) ;;
        cat-devnull) result=$(measure bash -c "cat \"\$@\" > /dev/null" cat "${files[@]}") ;;
        cat-file) result=$(measure bash -c "cat \"\$@\" > '$work/out/cat.bin' && sync -f '$work/out/cat.bin'" cat "${files[@]}") ;;
        esac
        times[$name]+="${result% *} "
        memory[$name]+="${result#* } "
    done
done

# The engine's image must be complete and verified.
rm -f "$work/images/"*.iso
engine > /dev/null
xorriso -md5 on -indev "$work/images/PROJ.iso" -check_md5 FAILURE -- > /dev/null 2>&1 \
    && verdict="PROJ.iso passes -check_md5" || verdict="PROJ.iso FAILS -check_md5"

printf '\nProject: %d files, %d bytes; %d rounds, medians; %s\n\n' "${#files[@]}" "$totalBytes" "$rounds" "$verdict"
printf '%-12s %10s %10s %14s %12s\n' tool seconds MB/s "peak RSS MB" "all rounds"
declare -A med
for name in "${names[@]}"; do
    med[$name]=$(tr ' ' '\n' <<< "${times[$name]}" | grep . | median)
    rss=$(tr ' ' '\n' <<< "${memory[$name]}" | grep . | sort -n | tail -1)
    awk -v n="$name" -v s="${med[$name]}" -v b="$totalBytes" -v r="$rss" -v all="${times[$name]}" \
        'BEGIN { printf "%-12s %10.3f %10.1f %14.1f   %s\n", n, s, b / 1048576 / s, r / 1024, all }'
done
awk -v e="${med[engine]}" -v x="${med[xorriso]}" -v y="${med[xorriso-end]}" -v c="${med[cat-file]}" -v d="${med[cat-devnull]}" 'BEGIN {
    printf "\nengine / xorriso      = %.2f (aim: at most 0.80)\n", e / x
    printf "engine / xorriso-end  = %.2f\n", e / y
    printf "engine / cat to file  = %.2f (aim: at most 1.30)\n", e / c
    printf "engine / cat to null  = %.2f\n", e / d }'
