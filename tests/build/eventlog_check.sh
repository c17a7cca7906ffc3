#!/usr/bin/env bash
# eventlog_check.sh WINE_RUN PROBE_EXE WORK_DIR: runs the log probe (tests/build/log_probe.cpp)
# under Wine under several executable names and checks, from Wine's eventlog and advapi debug
# channels, exactly what RegisterEventSourceW and ReportEventW received: the source, the event
# type, category and id, one insertion string and no raw data, the record's text, and that the
# record's thread id is the id of the thread that called ReportEventW.
# Wine writes errors on the err class, warnings on warn and information on trace.
set -uo pipefail
wine_run=$1
probe=$2
work=$3

rm -rf "$work"
mkdir -p "$work"
cp "$(dirname "$probe")/ovruntime.dll" "$work/"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# exe  source-argument  category  event-id  level | source  type  channel
cases=(
    "log_probe.exe ovtest 3 77 0 | ovtest 0x0004 trace"
    "log_probe.exe ovtest 3 77 1 | ovtest 0x0002 warn"
    "log_probe.exe ovtest 3 77 2 | ovtest 0x0001 err"
    "log_probe.exe ovtest 3 77 7 | ovtest 0x0001 err"
    "velkor.exe mine 5 4660 2 | brisvane 0x0001 err"
    "lumetrix.exe mine 0 1 1 | lumetrix 0x0002 warn"
    "quillmoor.exe mine 65535 4294967295 2 | tarnhold 0x0001 err"
    "Velkor.exe mine 5 4660 2 | mine 0x0001 err"
)
text='disk 80% full
retry'
expected_text='disk 80% full\nretry'

for c in "${cases[@]}"; do
    read -r exe src cat id level _ want_src want_type want_channel <<<"$c"
    cp "$probe" "$work/$exe"
    err="$work/$exe.$level.stderr"
    WINEDEBUG=warn+eventlog,trace+eventlog "$wine_run" "$work/$exe" "$src" "$cat" "$id" "$level" "$text" \
        >/dev/null 2>"$err"
    rc=$?
    [ $rc -eq 0 ] || { fail "$c: exit status $rc"; continue; }

    reg=$(grep -m1 ':advapi:RegisterEventSourceW' "$err")
    [[ $reg == *"((null),L\"$want_src\")"* ]] || fail "$c: RegisterEventSourceW got: $reg"

    rep=$(grep -m1 ':advapi:ReportEventW' "$err")
    args=${rep#*ReportEventW (}
    IFS=, read -r _handle type category event_id sid count size _rest <<<"$args"
    [ "$type" = "$want_type" ] || fail "$c: event type $type, want $want_type"
    [ $((category)) -eq "$cat" ] || fail "$c: category $category, want $cat"
    [ $((event_id)) -eq "$id" ] || fail "$c: event id $event_id, want $id"
    [ "$sid" = 00000000 ] || fail "$c: a user SID was passed ($sid)"
    [ "$count" = 0x0001 ] || fail "$c: $count insertion strings, want one"
    [ "$size" = 0x00000000 ] || fail "$c: raw data of size $size"

    line=$(grep -m1 ':eventlog:ReportEventW' "$err")
    thread=${line%%:*}
    channel=$(cut -d: -f2 <<<"$line")
    [ "$channel" = "$want_channel" ] || fail "$c: written on channel $channel"
    tid=$(printf '%X' $((16#$thread)))
    want="L\"Function: LogProbe\\nThread Id: 0x$tid\\nFile: log_probe.cpp\\nLine: 7\\n\\n$expected_text\""
    [ "${line#*ReportEventW }" = "$want" ] || fail "$c: record ${line#*ReportEventW }, want $want"
done

[ $failures -eq 0 ] && echo "eventlog: ${#cases[@]} records as expected"
[ $failures -eq 0 ]
