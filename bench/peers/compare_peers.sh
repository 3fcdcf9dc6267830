#!/usr/bin/env bash
# Runs both peer benchmarks and prints ns per stereo frame (48 kHz, blocks of 64 unless a row names
# another size) side by side.
#   bash bench/peers/compare_peers.sh [BUILD_DIR] [ROUNDS] [CPU]
# With CPU given, both programs run pinned to that core (taskset), which a loaded machine needs.
# The two programs take turns for ROUNDS rounds (default 5), so a change in the machine's load hits
# both sides alike; the table gives each figure's median over the rounds and, after a slash, its
# fastest round, and the ratio of the medians.
# Both sides are hosted the same way: the plug-in's own LV2 bundle and every peer go through the same
# JUCE LV2 host, each by the exact URI its bundle declares, with the same play head
# (host_side_bench.cpp). INIT and CHAOS FAST Level 6dB are the plug-in as hosted. A library slot
# cannot be put into the hosted plug-in's structure (host state carries presets, not the structure),
# so a slot's row is the hosted INIT plus the slot's own share measured in-process in the same round
# (tessmar_side_bench.cpp: the default structure with and without the slot).
# The peer LV2 bundles go into a private folder, never system-wide, e.g.:
#   mkdir -p /tmp/peers && cd /tmp/peers && apt-get download dragonfly-reverb-lv2 calf-plugins lsp-plugins-lv2 \
#     libfluidsynth3 libinstpatch-1.0-2 libsdl2-2.0-0 libdecor-0-0 && for d in *.deb; do dpkg -x "$d" /tmp/peers; done
#   export TESSMAR_PEER_LV2=/tmp/peers/usr/lib/lv2
#   export LD_LIBRARY_PATH=/tmp/peers/usr/lib/x86_64-linux-gnu   # Calf's libraries
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
pin=()
if [ -n "${3:-}" ]; then pin=(taskset -c "$3"); fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for r in $(seq 1 "$rounds"); do
  "${pin[@]}" "$build/bench/peers/peer_tessmar_bench" --benchmark_format=json >"$out/t$r.json"
  "${pin[@]}" "$build/bench/peers/peer_host_bench" --benchmark_format=json >"$out/p$r.json"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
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
def ratio(a, b):
    return "-" if not a or not b else "%.2fx" % (statistics.median(a) / statistics.median(b))
def peer(i, block=64):
    key = "BM_Peer/peer:%d/block:%d/min_time:1.000" % (i, block)
    b = p[0].get(key, {})
    return values(p, key), b.get("label", b.get("error_message", "-"))
def hosted(preset, block=64):
    return values(p, "BM_TessmarHosted/preset:%d/block:%d/min_time:1.000" % (preset, block))
hosted_init = hosted(0)
hosted_fast = hosted(1)
base = values(t, "BM_TessmarWithSlot/type:-1/min_time:1.000")
print("ns per stereo frame, median/fastest of %d rounds; ratio = plug-in / peer (medians)" % rounds)
print("%-28s %14s %14s %8s  %s" % ("plug-in row", "plug-in", "peer", "ratio", "peer"))
plate, plate_label = peer(0)
print("%-28s %14s %14s %8s  %s" % ("INIT (LV2)", f(hosted_init), f(plate), ratio(hosted_init, plate), plate_label))
print("%-28s %14s %14s %8s  %s" % ("CHAOS FAST Level 6dB (LV2)", f(hosted_fast), f(plate), ratio(hosted_fast, plate), plate_label))
for typ, label, i in ((88, "plate reverb (88)", 0), (79, "phaser (79)", 1), (80, "phaser 2 (80)", 1),
                      (61, "compressor (61)", 2), (62, "delay (62)", 3), (72, "reverb (72)", 4)):
    mine = values(t, "BM_TessmarWithSlot/type:%d/min_time:1.000" % typ)
    # the slot's share in each round, against the default structure of the same round, on top of
    # the hosted INIT of that round
    row = [h + m - b for h, m, b in zip(hosted_init, mine, base)] if len(mine) == len(base) == len(hosted_init) else []
    pv, pl = peer(i)
    print("%-28s %14s %14s %8s  %s" % ("INIT + " + label, f(row), f(pv), ratio(row, pv), pl))
# The light presets against the peers they are set beside, at other host block sizes.
tools, tools_label = peer(5)
for label, mine, (pv, pl) in (("INIT (LV2)", hosted_init, (tools, tools_label)),
                              ("INIT (LV2) 512", hosted(0, 512), peer(5, 512)),
                              ("INIT (LV2) 1", hosted(0, 1), peer(0, 1)),
                              ("CHAOS FAST Level 6dB (LV2) 16", hosted(1, 16), peer(0, 16))):
    print("%-28s %14s %14s %8s  %s" % (label, f(mine), f(pv), ratio(mine, pv), pl))
print("%-28s %14s" % ("in-process INIT", f(base)))
# A 1-frame host call in-process, against the processor alone (no tree) in the same program.
one = values(t, "BM_TessmarOneFrame/tree:1/min_time:1.000")
alone = values(t, "BM_TessmarOneFrame/tree:0/min_time:1.000")
print("%-28s %14s %14s %8s  %s" % ("in-process INIT 1 frame", f(one), f(alone), ratio(one, alone), "processor alone"))
PY
