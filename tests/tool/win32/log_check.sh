#!/usr/bin/env bash
# log_check.sh WINE_RUN OVRT_EXE: `ovrt.exe log --source NAME TEXT...` with text beyond ASCII, checked
# from Wine's advapi and eventlog debug channels: RegisterEventSourceW and ReportEventW receive
# the characters typed, not their UTF-8 bytes read as the ANSI code page.
set -uo pipefail
wine_run=$1
tool=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

WINEDEBUG=warn+eventlog,trace+eventlog "$wine_run" "$tool" log --source 'café' 'café' 'über' \
    >/dev/null 2>"$err"
rc=$?
[ $rc -eq 0 ] || fail "exit status $rc: $(cat "$err")"
reg=$(grep -m1 ':advapi:RegisterEventSourceW' "$err")
[[ $reg == *'((null),L"caf\00e9")'* ]] || fail "RegisterEventSourceW got: $reg"
line=$(grep -m1 ':eventlog:ReportEventW' "$err")
[[ $line == *'\n\ncaf\00e9 \00fcber"' ]] || fail "record: $line"

[ $failures -eq 0 ] && echo "ovrt log: source and text reached the event log as typed"
[ $failures -eq 0 ]
