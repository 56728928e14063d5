# What the headless over's program tests check of one run from outside.
# Source it after defining fail (a message, then files to show).

# check_over NAME FOLDER: the run whose working folder is FOLDER (its
# over_result.txt, and the stderr the test kept there) played a legal over
# whose records agree, with a digest after every delivery, and told the
# first delivery and the over's end.
check_over() {
  local name="$1" r="$2/over_result.txt" err="$2/stderr"
  [ -f "$r" ] || fail "$name left no result file" "$err"
  grep -qx "legal=6" "$r" || fail "$name: not six legal balls" "$r"
  grep -qx "problems=0" "$r" || fail "$name: the records disagree" "$r"
  [ "$(grep -c '^digest\.1\.' "$r")" = "$(sed -n 's/^deliveries=//p' "$r")" ] ||
    fail "$name: not a digest after every delivery" "$r"
  grep -q '^over: 0\.1 ' "$err" || fail "$name: the first delivery was not told" "$err"
  grep -q '^over: end of over 1: ' "$err" || fail "$name: the over's end was not told" "$err"
}
