#!/bin/sh
# Runs the type-identifier tests from a folder with no share/mime beside the program or the
# library, so the only way to the suite's types is the package in the resource folder.
set -e
tests="$1"; library="$2"; resources="$3"
place=$(mktemp -d "${TMPDIR:-/tmp}/mime-fallback.XXXXXX")
trap 'rm -rf "$place"' EXIT INT TERM
mkdir -p "$place/lib" "$place/tests"
cp "$library"* "$place/lib/"
cp "$tests" "$place/tests/"
TW_RESOURCE_DIR="$resources" LD_LIBRARY_PATH="$place/lib:${LD_LIBRARY_PATH}" "$place/tests/$(basename "$tests")"
