#!/usr/bin/env bash
# Runs both peer benchmarks and prints ns per stereo frame (48 kHz, blocks of 64) side by side.
#   bash bench/peers/compare_peers.sh [BUILD_DIR] [ROUNDS]
# The two programs take turns for ROUNDS rounds (default 5), so a change in the machine's load hits
# both sides alike; the table gives each figure's median over the rounds and, after a slash, its
# fastest round.
# Each peer is named by the exact URI its bundle declares (host_side_bench.cpp).
# The peer LV2 bundles go into a private folder, never system-wide, e.g.:
#   mkdir -p /tmp/peers && cd /tmp/peers && apt-get download dragonfly-reverb-lv2 calf-plugins lsp-plugins-lv2 \
#     && for d in *.deb; do dpkg -x "$d" /tmp/peers; done
#   export TESSMAR_PEER_LV2=/tmp/peers/usr/lib/lv2
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for r in $(seq 1 "$rounds"); do
  "$build/bench/peers/peer_tessmar_bench" --benchmark_format=json >"$out/t$r.json"
  "$build/bench/peers/peer_host_bench" --benchmark_format=json >"$out/p$r.json"
done
python3 - "$out" "$rounds" <<'PY'
import json, os, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
def load(prefix):
    runs = []
    for r in range(1, rounds + 1):
        runs.append({b["name"]: b for b in json.load(open(os.path.join(folder, "%s%d.json" % (prefix, r))))["benchmarks"]})
    return runs
t, p = load("t"), load("p")
def values(runs, key):
    # the counter is a time per frame, in seconds in the JSON
    return [run[key]["ns_per_frame"] * 1e9 for run in runs if key in run and "ns_per_frame" in run[key]]
def f(v):
    return "-" if not v else "%.1f/%.1f" % (statistics.median(v), min(v))
base_key = "BM_TessmarWithSlot/type:-1/min_time:1.000"
base = values(t, base_key)
print("ns per stereo frame, median/fastest of %d rounds" % rounds)
print("%-24s %14s %14s %14s  %s" % ("effect", "plug-in", "slot share", "peer", "peer"))
for typ, label, i in ((88, "plate reverb (88)", 0), (80, "phaser 2 (80)", 1), (79, "phaser (79)", 1), (61, "compressor (61)", 2)):
    mine = values(t, "BM_TessmarWithSlot/type:%d/min_time:1.000" % typ)
    peer_key = "BM_Peer/peer:%d/min_time:1.000" % i
    peer = values(p, peer_key)
    # the slot's share in each round, against the default structure of the same round
    share = [m - b for m, b in zip(mine, base)] if len(mine) == len(base) else []
    b = p[0].get(peer_key, {})
    print("%-24s %14s %14s %14s  %s" % (label, f(mine), f(share), f(peer), b.get("label", b.get("error_message", "-"))))
print("%-24s %14s" % ("default structure alone", f(base)))
PY
