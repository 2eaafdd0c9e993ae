#!/usr/bin/python3
"""The quality harness: speech in noise through the simulated unit and
through a software peer, measured alike. script/quality is the entry point;
docs/audio.md describes the material and defines the measures."""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

import material
from metrics import measure

NOISES = ["white", "pink", "brown", "hum"]
SNRS = [0, 5, 10, 20]
CHANNELS = 8
COLUMNS = ["noise", "snr_in_db",
           "unit_snr_gain", "peer_snr_gain", "unit_seg_gain", "peer_seg_gain",
           "unit_speech_db", "peer_speech_db", "unit_pause_atten", "peer_pause_atten",
           "unit_pumping_db", "peer_pumping_db"]
TABLE_BEGIN = "<!-- quality table: script/quality --update-docs -->"
TABLE_END = "<!-- end of quality table -->"


def run_unit(root, workdir, wav, out):
    subprocess.run([os.path.join(root, "script/run"), "--state", os.path.join(workdir, "state"),
                    "--audio", wav, "--out", out], check=True, stdout=subprocess.DEVNULL)


def run_peer(build, wav, out):
    subprocess.run([os.path.join(build, "sim/zel-speexpeer"), wav, out], check=True)


def rows_for(conditions, clean, inputs, unit, peer, skip):
    rows = []
    for c, (kind, snr) in enumerate(conditions):
        u = measure(clean[skip:], inputs[skip:, c], unit[skip:, c])
        p = measure(clean[skip:], inputs[skip:, c], peer[skip:, c])
        rows.append({"noise": kind, "snr_in_db": snr,
                     "unit_snr_gain": u["snr_gain"], "peer_snr_gain": p["snr_gain"],
                     "unit_seg_gain": u["seg_gain"], "peer_seg_gain": p["seg_gain"],
                     "unit_speech_db": u["speech_db"], "peer_speech_db": p["speech_db"],
                     "unit_pause_atten": u["pause_atten"], "peer_pause_atten": p["pause_atten"],
                     "unit_pumping_db": u["pumping_db"], "peer_pumping_db": p["pumping_db"]})
    return rows


def markdown(rows):
    lines = ["| noise | input SNR | SNR gain unit / peer | segmental SNR gain unit / peer "
             "| speech level unit / peer | pause attenuation unit / peer | pumping unit / peer |",
             "|---|---|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r['noise']} | {r['snr_in_db']} dB "
                     f"| {r['unit_snr_gain']:.1f} / {r['peer_snr_gain']:.1f} dB "
                     f"| {r['unit_seg_gain']:.1f} / {r['peer_seg_gain']:.1f} dB "
                     f"| {r['unit_speech_db']:+.1f} / {r['peer_speech_db']:+.1f} dB "
                     f"| {r['unit_pause_atten']:.1f} / {r['peer_pause_atten']:.1f} dB "
                     f"| {r['unit_pumping_db']:.1f} / {r['peer_pumping_db']:.1f} dB |")
    return "\n".join(lines)


def update_docs(path, table):
    text = open(path).read()
    pattern = re.compile(re.escape(TABLE_BEGIN) + ".*?" + re.escape(TABLE_END), re.S)
    if not pattern.search(text):
        sys.exit(f"quality: {path} has no quality table to replace")
    with open(path, "w") as f:
        f.write(pattern.sub(lambda _: f"{TABLE_BEGIN}\n{table}\n{TABLE_END}", text))


def main():
    parser = argparse.ArgumentParser(description="Speech in noise through the unit and the peer.")
    parser.add_argument("--seconds", type=float, default=20.0, help="measured length (default 20)")
    parser.add_argument("--learn", type=float, default=10.0,
                        help="seconds played before the measured part, to learn the noise (default 10)")
    parser.add_argument("--noises", default=",".join(NOISES))
    parser.add_argument("--snrs", default=",".join(map(str, SNRS)))
    parser.add_argument("--csv", required=True)
    parser.add_argument("--update-docs", metavar="MARKDOWN")
    parser.add_argument("--build", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()

    conditions = [(kind, int(snr)) for kind in args.noises.split(",") for snr in args.snrs.split(",")]
    clean = material.speech(args.learn + args.seconds, seed=1)
    skip = int(args.learn * material.RATE)
    rows = []
    with tempfile.TemporaryDirectory(prefix="zel-quality-") as workdir:
        for first in range(0, len(conditions), CHANNELS):
            batch = conditions[first:first + CHANNELS]
            inputs = np.stack([material.mix(clean, material.noise(kind, len(clean), seed=100 + first + c), snr)
                               for c, (kind, snr) in enumerate(batch)], axis=1)
            wav = os.path.join(workdir, f"in{first}.wav")
            soundfile.write(wav, inputs, material.RATE, subtype="FLOAT")
            unit_wav, peer_wav = os.path.join(workdir, f"unit{first}.wav"), os.path.join(workdir, f"peer{first}.wav")
            run_unit(args.root, workdir, wav, unit_wav)
            run_peer(args.build, wav, peer_wav)
            unit, _ = soundfile.read(unit_wav, always_2d=True, dtype="float64")
            peer, _ = soundfile.read(peer_wav, always_2d=True, dtype="float64")
            rows += rows_for(batch, clean, inputs, unit, peer, skip)

    with open(args.csv, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        for r in rows:
            writer.writerow({k: (f"{v:.2f}" if isinstance(v, float) else v) for k, v in r.items()})
    table = markdown(rows)
    print(table)
    if args.update_docs:
        update_docs(args.update_docs, table)


if __name__ == "__main__":
    main()
