"""The measures of the quality harness, each of one processed channel against
the clean speech it carries (docs/audio.md defines them).

Alignment first: the output's delay is the lag of the largest
cross-correlation with the clean speech (0 to MAX_DELAY samples), its gain
the least-squares factor a of the delayed output onto the clean speech; the
speech part of the output is then a*s and everything else, y - a*s, counts as
noise or distortion."""
import numpy as np

from material import active_mask, frames

FRAME = 960          # 20 ms at 48 kHz
MAX_DELAY = 2048
SEG_LIMITS = (-10.0, 35.0)


def db(ratio):
    return 10.0 * np.log10(np.maximum(ratio, 1e-30))


def align(y, s):
    """(delay, gain): y[n + delay] ~ gain * s[n]."""
    n = 1 << int(np.ceil(np.log2(len(s) + MAX_DELAY)))
    xc = np.fft.irfft(np.fft.rfft(y, n) * np.conj(np.fft.rfft(s, n)), n)[: MAX_DELAY + 1]
    delay = int(np.argmax(xc))
    yd = y[delay:delay + len(s)]
    yd = np.pad(yd, (0, len(s) - len(yd)))
    return delay, float(np.dot(yd, s) / np.dot(s, s)), yd


def snr(speech_part, rest):
    return db(np.sum(speech_part ** 2) / np.sum(rest ** 2))


def seg_snr(speech_part, rest, mask):
    ps = (frames(speech_part, FRAME) ** 2).sum(axis=1)[mask]
    pr = (frames(rest, FRAME) ** 2).sum(axis=1)[mask]
    return float(np.mean(np.clip(db(ps / np.maximum(pr, 1e-30)), *SEG_LIMITS)))


def measure(clean, noisy, out):
    """The figures of one channel, the noisy input as its own baseline."""
    mask = active_mask(clean, FRAME)
    pause = ~mask
    delay, gain, y = align(out, clean)
    m = len(mask) * FRAME
    figures = {
        "snr_in": snr(clean, noisy - clean),
        "snr_out": snr(gain * clean, y - gain * clean),
        "seg_in": seg_snr(clean, noisy - clean, mask),
        "seg_out": seg_snr(gain * clean, y - gain * clean, mask),
        "speech_db": 20 * np.log10(max(abs(gain), 1e-9)),
        "delay": delay,
    }
    pin = (frames(noisy[:m], FRAME) ** 2).mean(axis=1)
    pout = (frames(y[:m], FRAME) ** 2).mean(axis=1)
    figures["pause_atten"] = db(pin[pause].sum() / pout[pause].sum())
    # Pumping: how much the gain in the pauses moves from frame to frame,
    # the standard deviation (dB) of output over input power per frame.
    frame_gain = db(pout[pause] / pin[pause])
    figures["pumping_db"] = float(np.std(frame_gain))
    figures["snr_gain"] = figures["snr_out"] - figures["snr_in"]
    figures["seg_gain"] = figures["seg_out"] - figures["seg_in"]
    return figures
