#!/usr/bin/env bash
# Builds Ledgerly into build/, installs it into a program folder of its own and starts
# the wizard there, so that projects and disc images live beside the program and never
# in the build tree.
#
#   bash scripts/run.sh [program folder]
#
# The program folder is the argument, else $LEDGERLY_HOME, else ~/Ledgerly. It is a flat
# folder: the executables, the loadable modules (build/lib*.so) and registry.ini, whose
# value NeroAPI of HKEY_LOCAL_MACHINE\SOFTWARE\ahead\Shared names the folder (other
# values already in the file are kept). The pictures and templates are built into the
# executable.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh
cmake -S . -B build -G Ninja
cmake --build build

folder=${1:-${LEDGERLY_HOME:-$HOME/Ledgerly}}
case "$folder" in
  *$'\n'* | *$'\r'*) echo "run.sh: the program folder's name must fit on one line" >&2; exit 2 ;;
esac
mkdir -p "$folder"
folder=$(cd "$folder" && pwd -P)

for program in ledgerly ledgerly-burn; do
  if [ -x "build/$program" ]; then
    install -m 0755 "build/$program" "$folder/$program"
  fi
done
shopt -s nullglob
for module in build/lib*.so; do
  install -m 0755 "$module" "$folder/$(basename "$module")"
done
shopt -u nullglob

# Register the recording library's folder the way an installer would.
registry="$folder/registry.ini"
section='[HKEY_LOCAL_MACHINE\SOFTWARE\ahead\Shared]'
touch "$registry"
# (Through the environment, because awk -v would read the backslashes as escapes.)
section="$section" value="NeroAPI=$folder" awk '
  function lower(s) { return tolower(s) }
  BEGIN { section = ENVIRON["section"]; value = ENVIRON["value"]; inside = 0; done = 0 }
  /^\[/ {
    if (inside && !done) { print value; done = 1 }
    inside = (lower($0) == lower(section))
    print
    next
  }
  inside && lower($0) ~ /^neroapi=/ { if (!done) { print value; done = 1 } next }
  { print }
  END {
    if (inside && !done) { print value; done = 1 }
    if (!done) { print section; print value }
  }
' "$registry" > "$registry.new"
mv "$registry.new" "$registry"

cd "$folder"
exec ./ledgerly
