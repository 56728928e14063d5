#!/usr/bin/env bash
# The top of a concern folder is its door: a file outside the concern may
# include only what sits there, never what sits in the concern's detail/.
# Names every include that reaches into another concern's detail/ as
# file:line. Tests are left out: a test may look behind the door of what it
# tests.
#   usage: doors_test.sh <source folder>
set -u
cd "${1:?usage: doors_test.sh <source folder>}" || exit 2
found=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/^[^"]*"([^"]*)".*$/\1/' <<<"${rest#*:}")
  concern=${target%%/detail/*}
  case "$file" in
    "$concern"/*) ;;
    *) echo "$file:$line: includes $target from outside $concern/"; found=1 ;;
  esac
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' --include='*.inl' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/detail/' engine game tools platform 2>/dev/null)
if [ "$found" -ne 0 ]; then
  echo "Lift what other concerns need out of detail/, or move the user into the concern."
  exit 1
fi
echo "No include reaches into another concern's detail/."
