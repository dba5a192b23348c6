#!/usr/bin/env bash
# After a failed test run: when every test that failed is a real-time
# scenario (e2e.*, hosts.*: hosts judged sample for sample by the wall
# clock), runs those once more, one at a time; their second run decides. A
# stall of the machine costs such a scenario a gap, a real fault fails it
# twice. Any other failure stands.
#   rerun-realtime.sh BUILD
set -euo pipefail
build=$1
log="$build/Testing/Temporary/LastTestsFailed.log"
[ -s "$log" ] || exit 1
failed=$(cut -d: -f2- "$log")
if grep -qvE '^(e2e|hosts)\.' <<<"$failed"; then exit 1; fi
echo "run-tests: only real-time scenarios failed ($(tr '\n' ' ' <<<"$failed")); once more, one at a time"
exec ctest --test-dir "$build" --output-on-failure --timeout 600 --rerun-failed -j 1
