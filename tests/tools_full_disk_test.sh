#!/usr/bin/env bash
# The data tools on a full disk: with the file size limit at one kilobyte
# (ulimit -f 1, a write past it fails as on a full disk), each conversion
# whose output is larger exits 1, names the output and the system's reason,
# and leaves the old output as it was and nothing beside it: no empty or
# partial file, no temporary file.
# Usage: tools_full_disk_test.sh ZADATOOL BLOBPACK SCENE_FIXTURES COMMENTARYPACK
set -u
zadatool=$1
blobpack=$2
fixtures=$3
commentarypack=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "$1"; shift; for f in "$@"; do echo "--- $f"; cat "$f"; done; exit 1; }

# The inputs, made without a limit: a scene in binary, a string table source
# and a folder for a memory pack, each giving more than a kilobyte.
"$zadatool" xml2bin "$fixtures/drawables.xml" "$work/scene.zada" || fail "the binary scene was not made"
for i in $(seq 1 100); do echo "Key$i = the text of entry $i"; done >"$work/strings.txt"
mkdir "$work/pack"
head -c 4096 /dev/urandom >"$work/pack/blob.bin"
{
  printf '{"groups": [{"name": "g", "lines": ['
  for i in $(seq 1 60); do
    [ "$i" -gt 1 ] && printf ','
    printf '{"name": "line%d", "fragments": [{"id": "f%d", "delay": %d}]}' "$i" "$i" "$i"
  done
  printf ']}]}'
} >"$work/bank.json"
"$commentarypack" "$work/bank.json" "$work/bank.bin" || fail "the commentary bank was not made"

# name | the command, its output last
cases=(
  "zadatool xml2bin|$zadatool xml2bin $fixtures/drawables.xml"
  "zadatool bin2xml|$zadatool bin2xml $work/scene.zada"
  "blobpack --strings-image|$blobpack --strings-image $work/strings.txt"
  "blobpack --mempack|$blobpack --mempack $work/pack"
  "commentarypack|$commentarypack $work/bank.json"
)
for row in "${cases[@]}"; do
  name=${row%%|*}
  command=${row#*|}
  out="$work/out"
  rm -rf "$out"
  mkdir "$out"
  echo old >"$out/result"
  # Past the limit a write fails (EFBIG) rather than ending the tool (SIGXFSZ).
  (trap '' XFSZ; ulimit -f 1; exec $command "$out/result") >"$work/stdout" 2>"$work/stderr"
  code=$?
  [ "$code" -eq 1 ] || fail "$name: exit code $code" "$work/stderr"
  grep -q "cannot write $out/result: File too large" "$work/stderr" || fail "$name: no reason given" "$work/stderr"
  [ "$(cat "$out/result")" = old ] || fail "$name: the old output was changed"
  [ "$(ls "$out")" = result ] || fail "$name: left $(ls "$out" | tr '\n' ' ')"
done
echo "ok: ${#cases[@]} tools refused whole"
