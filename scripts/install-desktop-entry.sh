#!/usr/bin/env bash
# Puts Ledgerly into the desktop's menu: a desktop entry that starts the wizard from its
# program folder, and the program's icon, both in the user's data folder
# ($XDG_DATA_HOME, else ~/.local/share). scripts/run.sh calls it after installing.
#
#   bash scripts/install-desktop-entry.sh PROGRAM-FOLDER   # install or update
#   bash scripts/install-desktop-entry.sh --remove         # take both out again
#
# Prints the entry's path when it installs. Exit code 3: the folder's name cannot be
# started from a desktop entry (it holds '%'); nothing was written.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The XDG base directory rule: an unset, empty or relative value is not to be used.
data=${XDG_DATA_HOME:-}
case "$data" in
  /*) ;;
  *) data="$HOME/.local/share" ;;
esac
entry="$data/applications/ledgerly.desktop"
icons=("$data/icons/hicolor/32x32/apps/ledgerly.png" "$data/icons/hicolor/64x64/apps/ledgerly.png")

refresh_menu() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" 2>/dev/null || true
  fi
}

if [ "${1:-}" = "--remove" ]; then
  rm -f "$entry" "${icons[@]}"
  refresh_menu
  exit 0
fi

folder=${1:?usage: install-desktop-entry.sh PROGRAM-FOLDER | --remove}
case "$folder" in
  /*) ;;
  *) echo "install-desktop-entry.sh: the program folder must be an absolute path" >&2; exit 2 ;;
esac
case "$folder" in
  *$'\n'* | *$'\r'*) echo "install-desktop-entry.sh: the program folder's name must fit on one line" >&2; exit 2 ;;
esac
# The entry may write a '%' as "%%", but launchers (GLib's, for one) look the program up
# before they read it so and then do not find it: such a folder gets no entry.
case "$folder" in
  *%*)
    echo "install-desktop-entry.sh: no desktop entry for a program folder whose name holds '%'" \
         "(desktops cannot start it); start the wizard with $folder/ledgerly" >&2
    exit 3 ;;
esac

# A value of type string: a backslash is written "\\", a tab "\t".
string_value() {
  local value=${1//\\/\\\\}
  printf '%s' "${value//$'\t'/\\t}"
}

# One argument of Exec: in double quotes, with '"', '`', '$' and '\' escaped by a
# backslash (and '%' doubled, which the check above keeps from happening). The line is
# then a string value like any other, so its backslashes are escaped once more.
exec_argument() {
  local value=$1
  value=${value//\\/\\\\}
  value=${value//\"/\\\"}
  value=${value//\`/\\\`}
  value=${value//\$/\\\$}
  value=${value//%/%%}
  printf '"%s"' "$value"
}

install -d "$data/applications"
install -D -m 0644 "$here/../resources/artwork/icon32.png" "${icons[0]}"
install -D -m 0644 "$here/../resources/artwork/icon64.png" "${icons[1]}"

temporary=$(mktemp "$data/applications/.ledgerly.desktop.XXXXXX")
trap 'rm -f "$temporary"' EXIT
{
  echo "[Desktop Entry]"
  echo "Type=Application"
  echo "Version=1.4"
  echo "Name=Ledgerly"
  echo "GenericName=Scan to PDF and CD"
  echo "Comment=Scan paper documents into PDF files and write the project to a CD or an ISO image"
  echo "Icon=ledgerly"
  echo "TryExec=$(string_value "$folder/ledgerly")"
  echo "Exec=$(string_value "$(exec_argument "$folder/ledgerly")")"
  # The wizard makes its program folder its working folder itself; this says the same
  # to launchers that start it elsewhere first.
  echo "Path=$(string_value "$folder")"
  echo "Terminal=false"
  echo "StartupNotify=true"
  echo "Categories=Graphics;Scanning;AudioVideo;DiscBurning;"
  echo "Keywords=scanner;scan;PDF;CD;burn;ISO;archive;check;"
  echo "Actions=check-disc;"
  echo
  echo "[Desktop Action check-disc]"
  echo "Name=Check a Disc..."
  echo "Exec=$(string_value "$(exec_argument "$folder/ledgerly") --check-disc")"
} > "$temporary"
chmod 0644 "$temporary"
mv -f "$temporary" "$entry"
trap - EXIT
refresh_menu
echo "$entry"
