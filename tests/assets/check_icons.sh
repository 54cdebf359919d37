#!/usr/bin/env bash
# Every icon the code asks for by name is fetched at setup: a name missing from assets/icons.txt (or not in
# the icon set) would show as an empty button.
set -euo pipefail
src=$1 icons=$2
missing=0
for name in $(grep -rhoE 'icon\(QStringLiteral\("[a-z_0-9]+"\)' "$src/src" | sed -E 's/.*"([a-z_0-9]+)".*/\1/' | sort -u); do
  if [ ! -f "$icons/$name.svg" ]; then
    echo "icon not fetched: $name (add it to assets/icons.txt)"
    missing=1
  fi
done
exit $missing
