# Sourced by scripts/demo: the platform utilities.
echo "== the platform: Windows version record (none runs underneath Linux)"
"$ovrt" os | sed 's/^/  /'
"$ovrt" os --json | sed 's/^/  /'
echo
