#!/usr/bin/env bash
# Builds Ledgerly into build/, installs it into a program folder of its own and starts
# the wizard there, so that projects and disc images live beside the program and never
# in the build tree.
#
#   bash scripts/run.sh [program folder]
#
# The program folder is the argument, else $LEDGERLY_HOME, else ~/Ledgerly. It is a flat
# folder: the executables, the loadable modules and registry.ini, whose value NeroAPI of
# HKEY_LOCAL_MACHINE\SOFTWARE\ahead\Shared names the folder (other values already in
# the file are kept). The pictures and templates are built into the executable. Only
# the program is built (the target ledgerly_program, whose files build/program-files.txt
# lists), not the tests, benchmarks or fuzzers. A desktop entry that starts the wizard
# from the program folder goes into the desktop's menu (scripts/install-desktop-entry.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh
cmake -S . -B build -G Ninja
cmake --build build --target ledgerly_program

folder=${1:-${LEDGERLY_HOME:-$HOME/Ledgerly}}
case "$folder" in
  *$'\n'* | *$'\r'*) echo "run.sh: the program folder's name must fit on one line" >&2; exit 2 ;;
esac
mkdir -p "$folder"
folder=$(cd "$folder" && pwd -P)

# Exactly the program's files: an older build folder may hold test modules too.
while IFS= read -r file; do
  if [ -n "$file" ]; then
    install -m 0755 "build/$file" "$folder/$file"
  fi
done < build/program-files.txt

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

# A folder that a desktop cannot start gets no entry; the script says why.
entry=$(bash scripts/install-desktop-entry.sh "$folder") || entry=""

echo
echo "Ledgerly is installed in $folder"
echo "  (its projects and \"Disc Images\" are kept there; the console tool is $folder/ledgerly-burn)"
if [ -n "$entry" ]; then
  echo "The desktop's menu starts it too: $entry"
fi
echo "Starting the wizard..."
cd "$folder"
exec ./ledgerly
