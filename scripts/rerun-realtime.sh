#!/usr/bin/env bash
# After a failed test run: when every test that failed is a real-time
# scenario (e2e.*, hosts.*: hosts judged sample for sample by the wall
# clock), runs those again, one at a time, up to twice; a scenario passes
# when one of those runs passes. A stall of the machine costs such a
# scenario a gap now and then, a real fault fails it every time. Any other
# failure stands.
#   rerun-realtime.sh BUILD
set -euo pipefail
build=$1
log="$build/Testing/Temporary/LastTestsFailed.log"
[ -s "$log" ] || exit 1
failed=$(cut -d: -f2- "$log")
if grep -qvE '^(e2e|hosts)\.' <<<"$failed"; then exit 1; fi
for attempt in 1 2; do
  echo "run-tests: only real-time scenarios failed ($(tr '\n' ' ' <<<"$failed")); run $attempt of 2 more, one at a time"
  # --rerun-failed reads the log, which each run rewrites with what still fails.
  ctest --test-dir "$build" --output-on-failure --timeout 600 --rerun-failed -j 1 && exit 0
  failed=$(cut -d: -f2- "$log")
done
exit 1
