#!/usr/bin/env bash
# The plug-in in jalv (jalv.gtk3 with its own editor) on a realtime JACK server at 48 kHz and 64-frame
# periods (dummy driver), a 1 kHz sine at half scale through it and recorded with jack_rec, while
# xdotool opens the shape editor on the MAIN LFO's display (a double click) and closes it with its X
# OPENINGS times, then resizes jalv's window RESIZES times; before that the editor stays idle for IDLE
# seconds. It reports JACK's xrun lines that name the plug-in's client (and those of the sine's
# client, which does next to nothing, for the machine's own share), each part's separately, and what
# sox reads of the recording: its statistics and the 10 ms windows whose level falls below 0.9 of
# the median (a dropped or late period) or whose phase jumps. Needs a bare X server of 1920 x 1080
# (the editor's size follows the screen's), jalv, jackd2, jack_rec, xdotool, sox, python3 and a C
# compiler for tools/jalv/sine_source.c. Runs in a private HOME with the built LV2.
#
#   XVFB_SCREEN=1920x1080x24 tools/xvfb-test.sh tools/jalv-realtime.sh [--openings N] [--resizes N]
#                                                                    [--idle S] [--keep]
#
# Environment: BUILD_DIR (build), JACK_NAME (the JACK server it starts; tessmar-rt-PID).
set -euo pipefail
cd "$(dirname "$0")/.."
openings=20 resizes=10 idle=10 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --openings) openings=$2; shift 2 ;;
    --resizes) resizes=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "jalv-realtime: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in jalv.gtk3 jackd jack_rec jack_connect xdotool sox python3 cc; do
  command -v "$tool" > /dev/null || { echo "jalv-realtime: needs $tool" >&2; exit 2; }
done
[ -n "${DISPLAY:-}" ] || { echo "jalv-realtime: no DISPLAY (run it under tools/xvfb-test.sh)" >&2; exit 2; }
build=$(cd "${BUILD_DIR:-build}" 2> /dev/null && pwd) || { echo "jalv-realtime: no build folder" >&2; exit 2; }
lv2="$build/plugin/Tessmar_artefacts/Release/LV2/TORV Tessmar.lv2"
[ -d "$lv2" ] || { echo "jalv-realtime: build the plug-in first ($build)" >&2; exit 2; }
uri=https://torv-audio.example/plugins/tessmar
tools=$PWD/tools

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    kill "${pids[i]}" 2> /dev/null || true
    wait "${pids[i]}" 2> /dev/null || true
  done
  if [ "$keep" = 1 ]; then echo "work folder: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; keep=1; exit 1; }
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/.lv2"
cp -r "$lv2" "$HOME/.lv2/"
export LV2_PATH=$HOME/.lv2
cc -O2 -o "$work/sine_source" "$tools/jalv/sine_source.c" -ljack -lm
cd "$work"

export JACK_DEFAULT_SERVER=${JACK_NAME:-tessmar-rt-$$}
jackd -n "$JACK_DEFAULT_SERVER" -R -P 70 -d dummy -r 48000 -p 64 > jackd.log 2>&1 &
pids+=($!)
sleep 2
grep -q "realtime mode" jackd.log || fail "JACK did not start in realtime mode: $(head -c 400 jackd.log)"
./sine_source sine 1000 0.5 &
pids+=($!)
jalv.gtk3 -x --jack-name tessmar "$uri" > jalv.log 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --all --maxdepth 1 --pid "${pids[-1]}" --name "TORV Tessmar" | head -n1) ||
  fail "jalv shows no window"
xdotool windowmove "$window" 0 0
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -ge 1050 ] && [ "$WIDTH" -le 1060 ] ||
  fail "the editor opened $WIDTH pixels wide, not about 1056: run on a 1920 x 1080 screen"
width=$WIDTH height=$HEIGHT
sleep 4
for side in 1 2; do jack_connect sine:out "tessmar:audio_in_$side"; done
jack_rec -f rec.wav -d 3600 -b 32 tessmar:audio_out_1 > rec.log 2>&1 &
rec=$!
pids+=($rec)
sleep 3

# Places in jalv's window (its menu bar, 25 pixels, above the editor of 1056 x 423): the MAIN LFO's
# display and, with the shape editor open, its close button.
lfo_x=845 lfo_y=394 close_x=1041 close_y=38
# JACK names a late client in two ways: not finished when the cycle ended, or finished after it.
mark() { grep -cE "client (= )?$1 (was not finished|finished after current callback)" jackd.log || true; }
part() { # NAME: the xruns of each client since the last part
  local t s
  t=$(mark tessmar) s=$(mark sine)
  echo "$1: $((t - last_t)) xruns naming the plug-in's client, $((s - last_s)) the sine's"
  last_t=$t last_s=$s
}
last_t=$(mark tessmar) last_s=$(mark sine)
start_lines=$(wc -l < jackd.log)
sleep "$idle"
part "idle ${idle} s with the editor open"
for i in $(seq 1 "$openings"); do
  xdotool mousemove $lfo_x $lfo_y click --repeat 2 --delay 80 1
  sleep 1.2
  xdotool mousemove $close_x $close_y click 1
  sleep 0.8
done
part "$openings openings and closings of the shape editor"
for i in $(seq 1 "$resizes"); do
  if [ $((i % 2)) = 1 ]; then xdotool windowsize "$window" $((width - 200)) $((height - 80)); else
    xdotool windowsize "$window" "$width" "$height"; fi
  sleep 1
done
part "$resizes resizes"
sleep 1
kill -INT $rec 2> /dev/null || true
wait $rec 2> /dev/null || true
echo "JACK's xrun lines during the session:"
tail -n +"$((start_lines + 1))" jackd.log | grep -E "client" | sort | uniq -c | sort -rn || true
echo "$(tail -n +"$((start_lines + 1))" jackd.log | grep -c "JackTimedDriver::Process XRun" || true) lines of the dummy driver's own lateness (JackTimedDriver::Process XRun)"
# jack_rec leaves the sizes in the file's header at 0 when it is stopped: they are put right first.
python3 - rec.wav << 'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    b = bytearray(f.read())
    at = b.find(b'data')
    if b[:4] == b'RIFF' and at > 0:
        struct.pack_into('<I', b, 4, len(b) - 8)
        struct.pack_into('<I', b, at + 4, len(b) - at - 8)
        f.seek(0)
        f.write(b)
PY
echo "sox stat of the recording:"
sox rec.wav -n stat 2>&1 | grep -E "Length|RMS     amplitude|Maximum amplitude|Minimum amplitude" || true
sox rec.wav -t f32 -c 1 rec.f32
python3 - rec.f32 << 'PY'
import array, math, sys
x = array.array('f')
with open(sys.argv[1], 'rb') as f:
    x.frombytes(f.read())
rate, win = 48000, 480
# The plug-in's start and the recorder's first periods are left out.
x = x[rate:]
rms = [math.sqrt(sum(v * v for v in x[i:i + win]) / win) for i in range(0, len(x) - win, win)]
med = sorted(rms)[len(rms) // 2] if rms else 0.0
low = [i for i, r in enumerate(rms) if r < 0.9 * med]
# A 1 kHz tone's phase moves on by exactly 2 pi every 48 samples: a jump where the zero crossings
# of a window stop falling on that grid.
ups = [i + (-x[i]) / (x[i + 1] - x[i]) for i in range(len(x) - 1) if x[i] <= 0.0 < x[i + 1]]
jumps = [(ups[k], abs(ups[k + 1] - ups[k] - 48.0)) for k in range(len(ups) - 1) if abs(ups[k + 1] - ups[k] - 48.0) > 0.5]
print(f"{len(rms)} windows of 10 ms, median level {med:.4f}; {len(low)} below 0.9 of it"
      + (f" (lowest {min(rms):.4f})" if low else ""))
print(f"{len(jumps)} phase jumps over 0.5 samples"
      + (f" (largest {max(j for _, j in jumps) * 2 * math.pi / 48:.2f} rad)" if jumps else ""))
PY
