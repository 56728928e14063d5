#!/bin/sh
# The textured quad drawn through the headless Direct3D 9 back end: the
# recorded frame must equal the golden dump. Usage:
# scenedraw_golden_test.sh SCENEDRAW SOURCE_DIR
set -eu
draw=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$draw" "$root/tests/data/scene/textured_quad.xml" --camera cam --dump > "$work/xml.dump"
diff -u "$root/tests/golden/scene/textured_quad.dump" "$work/xml.dump"
echo "textured quad matches its golden dump"
