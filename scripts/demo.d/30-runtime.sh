# Sourced by scripts/demo: the runtime service's directory of context providers, a provider
# that registers itself, and a module that finds it and talks to it.
echo "== runtime: the service, a context provider that registers itself, a module that finds it"
start_service "$work/runtime.service"
runtime_service=$service_pid
runtime_port=$service_port
if [ -z "$runtime_port" ]; then
    echo "  the runtime service did not start:"
    sed 's/^/    /' "$work/runtime.service"
else
    export OVRUNTIME_SERVICE_PORT=$runtime_port
    echo "  \$ ovrt find 5        (nothing registered yet)"
    { "$ovrt" find 5 || echo "(exit status $?)"; } 2>&1 | sed 's/^/    /'
    echo "  \$ ovrt register 5 40000; ovrt register 5 40001; ovrt find 5"
    { "$ovrt" register 5 40000 && "$ovrt" register 5 40001 && "$ovrt" find 5; } 2>&1 | sed 's/^/    /'
    echo "  \$ ovrt provider 9 --count 3 &; ovrt send-provider 9"
    "$ovrt" provider 9 --count 3 --run-for 10 >"$work/runtime.provider" 2>&1 &
    runtime_provider=$!
    pids+=("$runtime_provider")
    for _ in $(seq 100); do
        grep -q "registered with the runtime service" "$work/runtime.provider" && break
        sleep 0.05
    done
    "$ovrt" send-provider 9 >"$work/runtime.module" 2>&1 || echo "  (send-provider exit status $?)"
    wait "$runtime_provider" || echo "  (provider exit status $?)"
    echo "   the provider's side:"
    sed 's/^/    /' "$work/runtime.provider"
    echo "   the module's side:"
    sed 's/^/    /' "$work/runtime.module"
    kill -TERM "$runtime_service"
    wait "$runtime_service" || echo "  (service exit status $?)"
    echo "   the service's side:"
    sed 's/^/    /' "$work/runtime.service"
    unset OVRUNTIME_SERVICE_PORT
fi
echo
