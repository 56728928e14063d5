#!/bin/sh
# Each XML scene fixture through zadatool twice: XML to binary to XML, and
# again. Objects come out in the reverse of their load order, so the texts
# two cycles apart must be the same. Usage: zadatool_roundtrip_test.sh ZADATOOL FIXTURES
set -eu
tool=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for t in "$fixtures"/*.xml; do
    "$tool" xml2bin "$t" "$work/a.zada"
    "$tool" bin2xml "$work/a.zada" "$work/b.xml"
    "$tool" xml2bin "$work/b.xml" "$work/c.zada"
    "$tool" bin2xml "$work/c.zada" "$work/d.xml"
    cmp "$work/b.xml" "$work/d.xml"
    "$tool" dump "$work/c.zada" >/dev/null
    count=$((count + 1))
done
[ "$count" -gt 0 ]
echo "$count fixtures round-tripped"
