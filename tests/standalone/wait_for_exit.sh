# Sourced by the Standalone tests: waits up to 30 s for the process $pid to end after a close
# request, then sets $status to its exit code and clears $pid. Calls the script's fail().
wait_for_exit() {
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -ge 150 ] && fail "still running 30 s after the close request"
        sleep 0.2
    done
    status=0
    wait "$pid" || status=$?
    pid=""
}
