"""The gains the unit applied, put on the same noisy input by an ideal
synthesis: a short-time Fourier transform with 10 ms frames every learn
block, each bin scaled by the band gains of its block interpolated over the
bands' centre frequencies, with no phase of its own and no overlap between
bands beyond that interpolation. Measured like the unit's own output, it
tells what the learners' words ask for from what the model's synthesis makes
of them. The poles and the gains come from the file `script/run --gains`
writes (sim/fpgasim/main.cpp gives the format)."""
import numpy as np

RESONATORS = 42
BANDS = 40
CHANNELS = 8
BLOCK = 240
RATE = 48000


def read(path):
    """(band centre frequencies in Hz, gains as blocks x channels x bands)."""
    raw = np.fromfile(path, dtype=np.float32)
    header = 2 * RESONATORS
    pairs = raw[:header].astype(np.float64).reshape(-1, 2)
    poles = pairs[:, 0] + 1j * pairs[:, 1]
    # Band b combines resonators b, b + 1 and b + 2 around the middle one.
    centres = np.angle(poles[1:BANDS + 1]) * RATE / (2 * np.pi)
    gains = raw[header:].astype(np.float64).reshape(-1, CHANNELS, BANDS)
    return centres, gains


def ideal_output(x, centres, gains):
    """x through per-bin gains: frames of 2 blocks, hop of one block, a
    square-root Hann window on both sides (whole at this overlap); frame j
    covers blocks j - 1 and j and takes their mean gains."""
    frame = 2 * BLOCK
    window = np.sqrt(0.5 - 0.5 * np.cos(2 * np.pi * (np.arange(frame) + 0.5) / frame))
    blocks = min(len(x) // BLOCK, len(gains))
    padded = np.concatenate([np.zeros(BLOCK), x[:blocks * BLOCK], np.zeros(BLOCK)])
    index = np.arange(blocks + 1)[:, None] * BLOCK + np.arange(frame)[None, :]
    spectra = np.fft.rfft(padded[index] * window, axis=1)
    bins = np.fft.rfftfreq(frame, 1.0 / RATE)
    # Interpolation in log frequency, the end bands' gains beyond the ends:
    # linear in the gains, so one matrix of bins x bands.
    order = np.argsort(centres)
    where = np.log(np.maximum(bins, 1.0))
    spread = np.stack([np.interp(where, np.log(centres[order]), unit) for unit in np.eye(BANDS)], axis=1)
    spread = spread[:, np.argsort(order)]
    per_block = np.concatenate([gains[:1], gains[:blocks], gains[blocks - 1:blocks]])
    curves = 0.5 * (per_block[:-1] + per_block[1:]) @ spread.T
    frames = np.fft.irfft(spectra * curves, frame, axis=1) * window
    y = np.zeros(len(padded))
    np.add.at(y, index, frames)
    return np.concatenate([y[BLOCK:BLOCK + blocks * BLOCK], np.zeros(len(x) - blocks * BLOCK)])
