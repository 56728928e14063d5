# Shell helpers for tests that run the programs from outside. Source it
# after setting deadline_seconds; readiness is polled, never slept for.

# Polls the command until it succeeds; fails after deadline_seconds.
wait_until() {
  local end=$((SECONDS + deadline_seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05 # the poll interval only: the deadline above decides
  done
}

# Whether process $1 has ended.
has_ended() {
  ! kill -0 "$1" 2>/dev/null
}
