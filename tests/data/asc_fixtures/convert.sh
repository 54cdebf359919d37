#!/bin/sh
# Writes the fixtures in single-byte code pages from their UTF-8 sources in sources/.
set -e
cd "$(dirname "$0")"
iconv -f UTF-8 -t WINDOWS-1256 sources/school-windows-1256.xml > school-windows-1256.xml
iconv -f UTF-8 -t WINDOWS-1250 sources/school-windows-1250.xml > school-windows-1250.xml
iconv -f UTF-8 -t WINDOWS-1256 sources/school-no-declaration-1256.xml > school-no-declaration-1256.xml
iconv -f UTF-8 -t WINDOWS-1256 sources/school-late-declaration.xml > school-late-declaration.xml
