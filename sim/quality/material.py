"""Test material of the quality harness: synthetic speech from espeak-ng in
several voices, separated by pauses of digital silence, and the noises it is
mixed with (white, pink, brown, mains hum), all at 48 kHz and seeded."""
import subprocess
import tempfile

import numpy as np
import soundfile
from scipy.signal import resample_poly

RATE = 48000
# Active speech level of the clean material, dBFS (RMS over speech frames).
SPEECH_DBFS = -26.0

SENTENCES = [
    ("en-gb", "The quick brown fox jumps over the lazy dog near the river bank."),
    ("en-us+f3", "Please check the levels on channel four before the show starts."),
    ("en-gb-scotland", "A noise suppressor should keep every word and lower the hiss between them."),
    ("en-us", "Seven bright lamps were hanging above the narrow wooden stage."),
    ("en-gb-x-rp+f2", "She said the meeting would begin at half past nine tomorrow."),
    ("en-029", "Turn the gain down slowly until the hum has gone away."),
]


def speak(voice, text):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", f.name, text], check=True)
        x, rate = soundfile.read(f.name, dtype="float64")
    return resample_poly(x, RATE, rate)


def speech(seconds, seed):
    """Sentences in turn, each followed by a pause of 0.5 to 1.5 s, until the
    given length; scaled to SPEECH_DBFS over its active frames."""
    random = np.random.default_rng(seed)
    parts, total, i = [np.zeros(int(0.5 * RATE))], int(0.5 * RATE), 0
    while total < seconds * RATE:
        voice, text = SENTENCES[i % len(SENTENCES)]
        s = speak(voice, text)
        pause = np.zeros(int(random.uniform(0.5, 1.5) * RATE))
        parts += [s, pause]
        total += len(s) + len(pause)
        i += 1
    x = np.concatenate(parts)[: int(seconds * RATE)]
    return x * 10 ** (SPEECH_DBFS / 20) / np.sqrt(active_power(x))


def frames(x, frame):
    n = len(x) // frame
    return x[: n * frame].reshape(n, frame)


def active_mask(clean, frame):
    """Frames of the clean speech within 40 dB of its loudest frame."""
    p = (frames(clean, frame) ** 2).mean(axis=1)
    return p > p.max() * 1e-4


def active_power(clean, frame=960):
    p = (frames(clean, frame) ** 2).mean(axis=1)
    return p[active_mask(clean, frame)].mean()


def shaped_noise(samples, exponent, random):
    """Gaussian noise whose power falls as f^-exponent (0 white, 1 pink, 2
    brown), flat below 20 Hz, unit RMS."""
    spectrum = np.fft.rfft(random.standard_normal(samples))
    f = np.maximum(np.fft.rfftfreq(samples, 1 / RATE), 20.0)
    x = np.fft.irfft(spectrum * f ** (-exponent / 2), samples)
    return x / np.sqrt(np.mean(x ** 2))


def hum(samples, random):
    """50 Hz mains hum: odd and even harmonics up to 1 kHz falling as 1/k,
    random phases, over a broadband floor 40 dB down; unit RMS."""
    t = np.arange(samples) / RATE
    x = sum(np.sin(2 * np.pi * 50 * k * t + random.uniform(0, 2 * np.pi)) / k for k in range(1, 21))
    x /= np.sqrt(np.mean(x ** 2))
    return x + 0.01 * random.standard_normal(samples)


NOISES = {
    "white": lambda n, r: shaped_noise(n, 0, r),
    "pink": lambda n, r: shaped_noise(n, 1, r),
    "brown": lambda n, r: shaped_noise(n, 2, r),
    "hum": hum,
}


def noise(kind, samples, seed):
    return NOISES[kind](samples, np.random.default_rng(seed))


def mix(clean, noise_unit, snr_db):
    """clean + noise at the given SNR: active speech power over noise power."""
    scale = np.sqrt(active_power(clean) / 10 ** (snr_db / 10))
    return clean + scale * noise_unit
