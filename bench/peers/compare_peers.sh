#!/usr/bin/env bash
# Runs both peer benchmarks in one go and prints ns per stereo frame (48 kHz, blocks of 64) side by side.
#   bash bench/peers/compare_peers.sh [BUILD_DIR]
# The peer LV2 bundles go into a private folder, never system-wide, e.g.:
#   mkdir -p /tmp/peers && cd /tmp/peers && apt-get download dragonfly-reverb-lv2 calf-plugins lsp-plugins-lv2 \
#     && for d in *.deb; do dpkg -x "$d" /tmp/peers; done
#   export TESSMAR_PEER_LV2=/tmp/peers/usr/lib/lv2
set -euo pipefail
build=${1:-build}
out=$(mktemp -d)
"$build/bench/peers/peer_tessmar_bench" --benchmark_format=json >"$out/t.json"
"$build/bench/peers/peer_host_bench" --benchmark_format=json >"$out/p.json"
python3 - "$out/t.json" "$out/p.json" <<'PY'
import json, sys
t = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
p = {b["name"]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
def ns(d, k):
    b = d.get(k)
    # the counter is a time per frame, in seconds in the JSON
    return None if b is None or "ns_per_frame" not in b else b["ns_per_frame"] * 1e9
base = ns(t, "BM_TessmarWithSlot/type:-1/min_time:1.000")
print("%-34s %12s %14s %12s  %s" % ("effect", "plug-in ns", "slot share ns", "peer ns", "peer"))
for typ, label, i in ((88, "plate reverb (88)", 0), (80, "phaser 2 (80)", 1), (79, "phaser (79)", 1), (61, "compressor (61)", 2)):
    mine = ns(t, "BM_TessmarWithSlot/type:%d/min_time:1.000" % typ)
    peer_b = p.get("BM_Peer/peer:%d/min_time:1.000" % i, {})
    peer = ns(p, "BM_Peer/peer:%d/min_time:1.000" % i)
    share = None if mine is None or base is None else mine - base
    f = lambda x: "-" if x is None else "%.1f" % x
    print("%-34s %12s %14s %12s  %s" % (label, f(mine), f(share), f(peer), peer_b.get("label", peer_b.get("error_message", "-"))))
print("%-34s %12s" % ("default structure alone", "-" if base is None else "%.1f" % base))
PY
