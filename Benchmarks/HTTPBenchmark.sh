#!/usr/bin/env bash
# Load test of the loopback HTTP transport: wrk with 8 connections against the test host, which
# serves the real request handler on 127.0.0.1.
#
#   Benchmarks/HTTPBenchmark.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default build/release) must hold Tests/MorvaneHTTPTestHost. Runs GET /health, then
# POST "ping" within an initialized session (the Mcp-Session-Id header), SECONDS (default 20)
# each, and samples the host's resident memory before, between and after. Exits non-zero when
# /health stays below 15000 requests/s, ping below 10000 requests/s, or the resident memory grows
# by more than 8 MiB over the runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
seconds=${2:-20}
host="$build/Tests/MorvaneHTTPTestHost"
connections=8
threads=4
min_health=15000
min_ping=10000
max_growth_kib=8192

for tool in wrk curl; do
    command -v "$tool" >/dev/null || { echo "HTTPBenchmark: $tool is not installed" >&2; exit 2; }
done
[[ -x "$host" ]] || { echo "HTTPBenchmark: $host not built (target MorvaneHTTPTestHost)" >&2; exit 2; }

work=$(mktemp -d)
# shellcheck disable=SC2317 # invoked by the trap
cleanup() {
    if [[ -n "${HOST_PID:-}" ]]; then
        kill -TERM "$HOST_PID" 2>/dev/null || true
        wait "$HOST_PID" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

coproc HOST { exec "$host" --storage-dir "$work/library" --no-notify; }
read -r -t 10 url <&"${HOST[0]}" || { echo "HTTPBenchmark: the host did not start" >&2; exit 1; }
base=${url%/mcp}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$HOST_PID/status"; }

session=$(curl -sS -D - -o /dev/null -H 'Content-Type: application/json' \
    --data '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"morvane-http-benchmark","version":"1"}}}' \
    "$url" | tr -d '\r' | awk -F': ' 'tolower($1) == "mcp-session-id" { print $2 }')
[[ -n "$session" ]] || { echo "HTTPBenchmark: initialize gave no session" >&2; exit 1; }

cat >"$work/ping.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"jsonrpc":"2.0","id":1,"method":"ping"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Mcp-Session-Id"] = "$session"
LUA

# Requests per second of one wrk run; every response must be a 2xx.
run() {
    local name=$1
    shift
    local output
    output=$(wrk -t "$threads" -c "$connections" -d "${seconds}s" "$@")
    while IFS= read -r line; do echo "  [$name] $line"; done <<<"$output" >>"$work/details"
    if echo "$output" | grep -q 'Non-2xx or 3xx responses'; then
        echo "HTTPBenchmark: $name got error responses" >&2
        exit 1
    fi
    echo "$output" | awk '/^Requests\/sec:/ { printf "%d", $2 }'
}

# A short warm-up, so that the first sample sees the allocator's steady state.
wrk -t 2 -c "$connections" -d 2s "$base/health" >/dev/null
rss_start=$(rss_kib)
health=$(run health "$base/health")
rss_middle=$(rss_kib)
ping=$(run ping -s "$work/ping.lua" "$url")
rss_end=$(rss_kib)
growth=$((rss_end - rss_start))

cat "$work/details"
echo "GET /health:            $health requests/s (minimum $min_health)"
echo "POST ping with session: $ping requests/s (minimum $min_ping)"
echo "host RSS:               ${rss_start} KiB at start, ${rss_middle} KiB after /health, ${rss_end} KiB at end (growth ${growth} KiB, at most ${max_growth_kib})"

status=0
((health >= min_health)) || { echo "HTTPBenchmark: /health below $min_health requests/s" >&2; status=1; }
((ping >= min_ping)) || { echo "HTTPBenchmark: ping below $min_ping requests/s" >&2; status=1; }
((growth <= max_growth_kib)) || { echo "HTTPBenchmark: resident memory grew by ${growth} KiB" >&2; status=1; }
exit "$status"
