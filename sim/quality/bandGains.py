"""What the gains the unit applied do in its own bands, apart from how the
synthesis puts the bands back together: the clean speech and the noise of a
channel are each split by the model's bank (read from the file that
`script/run --gains` writes) into per-block band powers, and weighed with the
band gains the model applied to the mix in that block. docs/audio.md defines
the figures."""
import numpy as np
from scipy.signal import lfilter

RESONATORS = 42
BANDS = 40
CHANNELS = 8
BLOCK = 240


def read(path):
    """(poles, m0, m2, gains): gains is blocks x channels x bands."""
    raw = np.fromfile(path, dtype=np.float32)
    header = 2 * (RESONATORS + 2 * BANDS)
    pairs = raw[:header].astype(np.float64).reshape(-1, 2)
    values = pairs[:, 0] + 1j * pairs[:, 1]
    poles, m0, m2 = values[:RESONATORS], values[RESONATORS:RESONATORS + BANDS], values[RESONATORS + BANDS:]
    gains = raw[header:].astype(np.float64).reshape(-1, CHANNELS, BANDS)
    return poles, m0, m2, gains


def band_powers(x, poles, m0, m2):
    """Per-block band powers (blocks x bands) of x through the bank: the
    resonators, each band's mix of three and its (1 - z^-2) / 2."""
    r = np.stack([lfilter([1.0], [1.0, -p], x.astype(np.complex128)) for p in poles])
    u = m0[:, None] * r[:BANDS] + r[1:BANDS + 1] + m2[:, None] * r[2:BANDS + 2]
    s = (u - np.pad(u, ((0, 0), (2, 0)))[:, :-2]) / 2
    blocks = len(x) // BLOCK
    return (np.abs(s[:, :blocks * BLOCK]) ** 2).reshape(BANDS, blocks, BLOCK).mean(axis=2).T


def db(ratio):
    return float(10 * np.log10(ratio))


def figures(bank, clean_powers, pauses, noise, channel, skip_blocks):
    """The band gains' SNR gain, speech level and pause attenuation (dB) for
    one channel; pauses marks the blocks without speech."""
    poles, m0, m2, gains = bank
    n = band_powers(noise, poles, m0, m2)
    blocks = min(len(gains), len(clean_powers), len(pauses))
    s, n, g2, quiet = (a[skip_blocks:blocks] for a in (clean_powers, n, gains[:, channel, :] ** 2, pauses))
    return {"band_snr_gain": db((s * g2).sum() / (n * g2).sum()) - db(s.sum() / n.sum()),
            "band_speech_db": db((s * g2).sum() / s.sum()),
            "band_pause_atten": db(n[quiet].sum() / (n[quiet] * g2[quiet]).sum())}
