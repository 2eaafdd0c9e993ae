#!/usr/bin/env bash
# A recording through the real zelapp in the simulated unit, as script/run
# --audio does it (files through descriptors opened on the host): the run
# ends by itself with status 0, every block answered, the output has the
# input's channels and length, lines up with it and is processed (neither
# the input itself, nor silent, nor louder than it), and the report draws its
# spectrograms. A file at another rate is refused with a message and a
# failed status.
#
#   untilRecordingEnds_test.sh ZEL_SANDBOX SOURCE_DIR ZELAPP
set -euo pipefail
sandbox=$1
source_dir=$2
zelapp=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work/log" >&2 2>/dev/null || true
  exit 1
}

# Two channels, 3 s: a tone in noise, and noise alone.
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
import soundfile
rate = 48000
t = np.arange(3 * rate) / rate
rng = np.random.default_rng(1)
tone = 0.1 * np.sin(2 * np.pi * 440 * t)
x = np.stack([tone + 0.01 * rng.standard_normal(len(t)), 0.01 * rng.standard_normal(len(t))], axis=1)
soundfile.write(f"{sys.argv[1]}/in.wav", x, rate, subtype="PCM_16")
soundfile.write(f"{sys.argv[1]}/in44.wav", x[:44100], 44100, subtype="PCM_16")
PY

run() {
  local in=$1 out=$2
  exec 7<"$in" 8>"$out"
  "$sandbox" --unit --fpgasim --audio --fpgasim /proc/self/fd/7 --fpgasim --out --fpgasim /proc/self/fd/8 \
    -- "$source_dir/sim/fpgasim/until-recording-ends" "$zelapp" >"$work/log" 2>&1
}

status=0
run "$work/in.wav" "$work/out.wav" || status=$?
[ "$status" -eq 0 ] || fail "the run ended with status $status"
grep -q '^zel-fpgasim: 3.0 s of audio through the unit' "$work/log" || fail "no summary from the simulator"
grep -q ' 0 missed, 0 unanswered' "$work/log" || fail "blocks were missed"

/usr/bin/python3 - "$work" <<'PY' || fail "the output is not the processed recording"
import sys
import numpy as np
import soundfile
x, rx = soundfile.read(f"{sys.argv[1]}/in.wav")
y, ry = soundfile.read(f"{sys.argv[1]}/out.wav")
assert ry == rx == 48000 and y.shape == x.shape, (ry, y.shape, x.shape)
# Processed, not passed through; neither silent nor blown up.
assert np.all(np.isfinite(y)) and np.max(np.abs(y - x)) > 1e-3
for c in range(2):
    ratio = np.mean(y[:, c] ** 2) / np.mean(x[:, c] ** 2)
    assert 1e-3 < ratio < 2, (c, ratio)
# Lined up with the input: the tone keeps its phase (the model's block of
# latency left in the file would turn it by 72 degrees).
n = np.arange(rx, len(x))
phase = lambda s: np.angle(np.sum(s[rx:] * np.exp(-2j * np.pi * 440 * n / rx)))
turn = np.degrees(np.angle(np.exp(1j * (phase(y[:, 0]) - phase(x[:, 0])))))
assert abs(turn) < 10, turn
PY
"$source_dir/sim/fpgasim/audio-report" "$work/in.wav" "$work/out.wav" "$work/spectrogram.png" >"$work/summary" \
  || fail "the report failed"
[ -s "$work/spectrogram.png" ] && grep -q '^channel 2: input' "$work/summary" || fail "no spectrogram or summary"

status=0
run "$work/in44.wav" "$work/out44.wav" || status=$?
[ "$status" -ne 0 ] || fail "a 44.1 kHz file was accepted"
grep -q 'sample rate 44100 Hz; the unit runs at 48000 Hz' "$work/log" || fail "no message"
echo "PASS"
