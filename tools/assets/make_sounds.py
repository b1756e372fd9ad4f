"""Synthesises the game's twelve sounds (mono, 44.1 kHz, Ogg Vorbis through sox), standard-library
Python with fixed random seeds; sox runs in its repeatable mode, so a rebuild gives the same files.

Loops (rocket-engine, flapping-flame, wood-sliding-glass) use only tones and modulations that make whole
cycles over the loop, and their seam is an equal-power cross-fade of the loop's head with the sound that
follows its tail, so the wrap is as smooth as the inside. One-shots rise from silence and fade to silence.

Usage: /usr/bin/python3 make_sounds.py AUDIO_DIR
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 44100
TAU = 2.0 * math.pi


# ------------------------------------------------------------------------------------ building blocks

def n_of(seconds):
    return int(round(seconds * RATE))


def noise(n, rng):
    return [rng.uniform(-1.0, 1.0) for _ in range(n)]


def lowpass(x, fc):
    """One-pole low-pass; fc may be a number or a per-sample list."""
    y, out = 0.0, []
    if isinstance(fc, (int, float)):
        a = 1.0 - math.exp(-TAU * fc / RATE)
        for v in x:
            y += a * (v - y)
            out.append(y)
    else:
        for v, f in zip(x, fc):
            y += (1.0 - math.exp(-TAU * f / RATE)) * (v - y)
            out.append(y)
    return out


def highpass(x, fc):
    low = lowpass(x, fc)
    return [a - b for a, b in zip(x, low)]


def bandpass(x, fc, q):
    """Resonant band-pass (constant peak gain); fc may be a per-sample list."""
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    const = isinstance(fc, (int, float))
    coef = None
    for i, v in enumerate(x):
        if coef is None or not const:
            w = TAU * (fc if const else fc[i]) / RATE
            alpha = math.sin(w) / (2.0 * q)
            a0 = 1.0 + alpha
            coef = (alpha / a0, -alpha / a0, -2.0 * math.cos(w) / a0, (1.0 - alpha) / a0)
        b0, b2, a1, a2 = coef
        y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, v, y1, y
        out.append(y)
    return out


def tone(n, freq, phase=0.0):
    """Sine of a fixed frequency or of a per-sample frequency list."""
    if isinstance(freq, (int, float)):
        return [math.sin(phase + TAU * freq * i / RATE) for i in range(n)]
    out, ph = [], phase
    for f in freq[:n]:
        out.append(math.sin(ph))
        ph += TAU * f / RATE
    return out


def decay(n, tau, delay=0.0, attack=0.002):
    """Envelope: silent until `delay`, a short linear attack, then exponential decay of time constant tau."""
    out = []
    for i in range(n):
        t = i / RATE - delay
        if t < 0:
            out.append(0.0)
        elif t < attack:
            out.append(t / attack)
        else:
            out.append(math.exp(-(t - attack) / tau))
    return out


def glide(n, f0, f1, curve=1.0):
    """Exponential sweep from f0 to f1 over n samples."""
    return [f0 * (f1 / f0) ** ((i / max(1, n - 1)) ** curve) for i in range(n)]


def mul(*signals):
    out = list(signals[0])
    for s in signals[1:]:
        out = [a * b for a, b in zip(out, s)]
    return out


def add(*parts):
    """Weighted sum of (weight, signal) pairs, as long as the longest."""
    n = max(len(s) for _, s in parts)
    out = [0.0] * n
    for w, s in parts:
        for i, v in enumerate(s):
            out[i] += w * v
    return out


def at(signal, seconds, total):
    """The signal placed `seconds` into a silent track of `total` samples."""
    start = n_of(seconds)
    out = [0.0] * total
    for i, v in enumerate(signal[:max(0, total - start)]):
        out[start + i] = v
    return out


def fade_ends(x, fade_in=0.003, fade_out=0.03):
    n = len(x)
    a, b = n_of(fade_in), n_of(fade_out)
    out = list(x)
    for i in range(min(a, n)):
        out[i] *= i / a
    for i in range(min(b, n)):
        out[n - 1 - i] *= i / b
    return out


def normalise(x, peak):
    top = max(abs(v) for v in x) or 1.0
    return [v * peak / top for v in x]


def whole(freq, seconds):
    """The frequency nearest to `freq` that makes whole cycles in `seconds`."""
    return max(1, round(freq * seconds)) / seconds


def make_loop(seconds, fade_seconds, render):
    """A seamless loop: `render(n)` makes n samples of a steady sound; the loop's head is cross-faded
    (equal power) with the samples that follow its tail, so the wrap continues the sound."""
    n, f = n_of(seconds), n_of(fade_seconds)
    x = render(n + f)
    out = x[:n]
    for i in range(f):
        t = (i + 0.5) / f
        out[i] = x[i] * math.sin(0.5 * math.pi * t) + x[n + i] * math.cos(0.5 * math.pi * t)
    return out


def note(freq):
    """Frequency of a note name such as 'C5' or 'F#4' (A4 = 440 Hz)."""
    names = {"C": -9, "C#": -8, "D": -7, "D#": -6, "E": -5, "F": -4, "F#": -3, "G": -2, "G#": -1,
             "A": 0, "A#": 1, "B": 2}
    return 440.0 * 2 ** ((names[freq[:-1]] + 12 * (int(freq[-1]) - 4)) / 12)


def brass(n, freq, rng, vibrato=0.0):
    """A bright, slightly buzzy note: harmonics falling off as 1/k, a touch of vibrato."""
    vib = [freq * (1.0 + vibrato * math.sin(TAU * 5.5 * i / RATE) * min(1.0, i / (0.25 * RATE)))
           for i in range(n)]
    parts = []
    for k in range(1, 9):
        parts.append((1.0 / k, tone(n, [k * f for f in vib], rng.uniform(0, TAU))))
    return lowpass(add(*parts), 4500.0)


def bell(n, freq, tau, rng):
    """A struck bell or glass: inharmonic partials, the high ones dying faster."""
    parts = []
    for ratio, gain, t in [(1.0, 1.0, tau), (2.756, 0.45, tau * 0.55), (5.404, 0.25, tau * 0.3),
                           (8.933, 0.12, tau * 0.18)]:
        parts.append((gain, mul(tone(n, freq * ratio, rng.uniform(0, TAU)), decay(n, t))))
    return add(*parts)


# --------------------------------------------------------------------------------------------- sounds

def rocket_engine():
    """Engine roar (loop, 2 s): rumbling low noise with a throaty band, a low hum and a slow pulse."""
    rng, sec = random.Random(101), 2.0

    def render(n):
        w = noise(n, rng)
        brown = highpass(lowpass(w, 120.0), 25.0)
        throat = bandpass(w, 180.0, 1.2)
        hiss = highpass(lowpass(w, 5000.0), 1500.0)
        hum = add((1.0, tone(n, whole(55.0, sec))), (0.5, tone(n, whole(110.0, sec), 1.0)),
                  (0.25, tone(n, whole(165.0, sec), 2.0)))
        pulse = [1.0 + 0.18 * math.sin(TAU * whole(8.0, sec) * i / RATE)
                 + 0.08 * math.sin(TAU * whole(13.0, sec) * i / RATE + 1.0) for i in range(n)]
        body = add((normalise_gain(brown), brown), (0.9 * normalise_gain(throat), throat),
                   (0.12 * normalise_gain(hiss), hiss), (0.35, hum))
        return mul(body, pulse)
    return normalise(make_loop(sec, 0.25, render), 0.8)


def normalise_gain(x):
    """Gain that brings a noise band to unit RMS, so layers mix by their stated weights."""
    rms = math.sqrt(sum(v * v for v in x) / len(x)) or 1.0
    return 1.0 / rms


def flapping_flame():
    """Flame flutter (loop, 2 s): a soft roar whose loudness flaps irregularly, like a flame in wind."""
    rng, sec = random.Random(102), 2.0

    def render(n):
        w = noise(n, rng)
        roar = bandpass(w, 420.0, 0.8)
        low = lowpass(w, 160.0)
        phases = [rng.uniform(0, TAU) for _ in range(3)]
        rates = [whole(f, sec) for f in (11.0, 17.0, 23.0)]
        flap = []
        for i in range(n):
            t = i / RATE
            v = sum(math.sin(TAU * r * t + p) for r, p in zip(rates, phases)) / 3.0
            flap.append(0.25 + max(0.0, v) ** 1.5 * 1.6)
        mix = add((normalise_gain(roar), roar), (0.8 * normalise_gain(low), low))
        return mul(mix, lowpass(flap, 60.0))
    return normalise(make_loop(sec, 0.2, render), 0.8)


def wood_sliding_glass():
    """Sliding scrape (loop, 2 s): gritty friction noise with stick-slip grains and a faint squeal."""
    rng, sec = random.Random(103), 2.0

    def render(n):
        w = noise(n, rng)
        grit = add((1.0, bandpass(w, 1150.0, 5.0)), (0.7, bandpass(w, 2700.0, 7.0)),
                   (0.4, bandpass(w, 520.0, 3.0)))
        grains = [0.0] * n
        i = 0
        while i < n:   # stick-slip: short bursts at an uneven rate of about 70 per second
            amp = rng.uniform(0.3, 1.0)
            for k in range(min(n - i, n_of(0.012))):
                grains[i + k] += amp * math.exp(-k / n_of(0.003))
            i += n_of(rng.uniform(0.007, 0.022))
        squeal = mul(tone(n, whole(1840.0, sec)),
                     [0.5 + 0.5 * math.sin(TAU * whole(3.0, sec) * i / RATE) for i in range(n)])
        drift = [0.8 + 0.2 * math.sin(TAU * whole(2.5, sec) * i / RATE) for i in range(n)]
        body = mul(grit, [0.45 + g for g in lowpass(grains, 400.0)], drift)
        return add((normalise_gain(body), body), (0.12, squeal))
    return normalise(make_loop(sec, 0.2, render), 0.8)


def rocket_spawn():
    """Arrival (0.9 s): a rising shimmer sweep that settles, with a few glints."""
    rng = random.Random(104)
    n = n_of(0.9)
    sweep = glide(n, 300.0, 2400.0, 0.6)
    swoosh = bandpass(noise(n, rng), sweep, 4.0)
    env = [min(1.0, i / n_of(0.18)) * math.exp(-max(0.0, i / RATE - 0.18) / 0.16) for i in range(n)]
    rise = mul(tone(n, glide(n, 420.0, 1260.0, 0.5)),
               [0.6 + 0.4 * math.sin(TAU * 28.0 * i / RATE) for i in range(n)], env)
    glints = [at(bell(n_of(0.3), rng.uniform(2600.0, 3600.0), 0.05, rng), 0.12 + 0.06 * k, n)
              for k in range(4)]
    body = add((normalise_gain(swoosh) * 0.5, mul(swoosh, env)), (0.45, rise), *[(0.18, g) for g in glints])
    return normalise(fade_ends(body, 0.005, 0.1), 0.85)


def explosion():
    """Explosion (2.2 s): a sharp crack, a falling thump and a long rumbling tail."""
    rng = random.Random(105)
    n = n_of(2.2)
    w = noise(n, rng)
    cutoff = [200.0 + 3800.0 * math.exp(-i / n_of(0.12)) for i in range(n)]
    blast = mul(lowpass(lowpass(w, cutoff), cutoff), decay(n, 0.32, attack=0.003))
    crack = mul(highpass(w, 1500.0), decay(n, 0.018, attack=0.0005))
    thump = mul(tone(n, glide(n, 70.0, 28.0, 0.4)), decay(n, 0.3, attack=0.004))
    rumble = mul(highpass(lowpass(noise(n, rng), 90.0), 20.0), decay(n, 0.7, 0.05, attack=0.1))
    body = add((normalise_gain(blast), blast), (0.5 * normalise_gain(crack), crack), (2.2, thump),
               (1.6 * normalise_gain(rumble), rumble))
    top = max(abs(v) for v in body)
    body = [math.tanh(3.0 * v / top) for v in body]   # saturate: a fuller, louder boom
    return normalise(fade_ends(body, 0.0005, 0.3), 0.6)


def hit_steel_wood():
    """Impact (0.4 s): a hollow wooden knock with a short metallic ring."""
    rng = random.Random(106)
    n = n_of(0.4)
    w = noise(n, rng)
    knock = mul(add((1.0, bandpass(w, 650.0, 4.0)), (0.6, bandpass(w, 240.0, 3.0))), decay(n, 0.03, attack=0.001))
    ring = add(*[(g, mul(tone(n, f, rng.uniform(0, TAU)), decay(n, t, attack=0.001)))
                 for f, g, t in [(530.0, 0.5, 0.09), (1330.0, 0.35, 0.07), (2480.0, 0.25, 0.05),
                                 (3910.0, 0.15, 0.035)]])
    click = mul(highpass(w, 3000.0), decay(n, 0.002, attack=0.0003))
    body = add((normalise_gain(knock), knock), (1.0, ring), (0.3 * normalise_gain(click), click))
    return normalise(fade_ends(body, 0.0005, 0.05), 0.8)


def gas_release():
    """Engine ignition (0.6 s): a soft low whump under a fast hiss of escaping gas."""
    rng = random.Random(107)
    n = n_of(0.6)
    w = noise(n, rng)
    hiss_band = [2200.0 + 1800.0 * math.exp(-i / n_of(0.1)) for i in range(n)]
    hiss = mul(bandpass(highpass(w, 900.0), hiss_band, 1.2), decay(n, 0.13, attack=0.012))
    whump = mul(tone(n, glide(n, 110.0, 60.0)), decay(n, 0.06, attack=0.004))
    body = add((normalise_gain(hiss), hiss), (1.2, whump))
    return normalise(fade_ends(body, 0.002, 0.12), 0.85)


def turbine_off():
    """Engines off (1.7 s): a turbine whine spinning down, with its air rush fading."""
    rng = random.Random(108)
    n = n_of(1.7)
    f = glide(n, 1500.0, 260.0, 0.55)
    env = [math.exp(-i / n_of(0.55)) for i in range(n)]
    whine = mul(add((1.0, tone(n, f)), (0.35, tone(n, [2 * v for v in f])), (0.15, tone(n, [3.01 * v for v in f]))),
                env)
    air = mul(bandpass(noise(n, rng), [v * 1.4 for v in f], 3.0), env)
    body = add((1.0, whine), (0.35 * normalise_gain(air), air))
    return normalise(fade_ends(body, 0.004, 0.25), 0.8)


def crystal_pickup():
    """Crystal (1.0 s): a bright two-note glass chime, a fifth apart."""
    rng = random.Random(109)
    n = n_of(1.0)
    body = add((1.0, bell(n, note("E6"), 0.3, rng)), (0.8, at(bell(n, note("B6"), 0.28, rng), 0.075, n)))
    return normalise(fade_ends(body, 0.001, 0.15), 0.85)


def open_lock():
    """Exit unlocked (0.9 s): two latch clicks, a bolt sliding home and a soft rising chime."""
    rng = random.Random(110)
    n = n_of(0.9)

    def click(freq):
        m = n_of(0.05)
        return mul(add((1.0, bandpass(noise(m, rng), freq, 6.0)), (0.5, tone(m, freq * 1.6))),
                   decay(m, 0.008, attack=0.0005))
    clunk_len = n_of(0.15)
    clunk = mul(add((1.0, bandpass(noise(clunk_len, rng), 380.0, 3.0)), (0.6, tone(clunk_len, 190.0))),
                decay(clunk_len, 0.035, attack=0.001))
    chime = add((1.0, bell(n, note("G5"), 0.22, rng)), (0.9, at(bell(n, note("D6"), 0.25, rng), 0.09, n)))
    body = add((1.0, at(click(2600.0), 0.0, n)), (0.8, at(click(3100.0), 0.085, n)),
               (1.2, at(clunk, 0.17, n)), (0.5, at(chime, 0.26, n)))
    return normalise(fade_ends(body, 0.0005, 0.12), 0.85)


def level_finish():
    """Level finished (1.7 s): a short rising brass fanfare, C-E-G to a held top C."""
    rng = random.Random(111)
    n = n_of(1.7)
    parts = []
    for k, (name, start, length) in enumerate([("C5", 0.0, 0.13), ("E5", 0.13, 0.13), ("G5", 0.26, 0.13),
                                               ("C6", 0.39, 1.2)]):
        m = n_of(length + 0.08)
        env = [min(1.0, i / n_of(0.015)) * (1.0 if i < n_of(length) else
                                              math.exp(-(i - n_of(length)) / n_of(0.025))) for i in range(m)]
        if k == 3:
            env = [e * (0.75 + 0.25 * math.exp(-i / n_of(0.25))) * min(1.0, (m - i) / n_of(0.45))
                   for i, e in enumerate(env)]
        parts.append((1.0, at(mul(brass(m, note(name), rng, 0.006 if k == 3 else 0.0), env), start, n)))
    return normalise(fade_ends(add(*parts), 0.002, 0.1), 0.85)


def new_record():
    """New record (2.1 s): a triumphant call (G-G-G-C) onto a bright major chord with glittering bells."""
    rng = random.Random(112)
    n = n_of(2.1)
    parts = []
    for name, start, length in [("G4", 0.0, 0.09), ("G4", 0.11, 0.09), ("G4", 0.22, 0.09), ("C5", 0.34, 1.4)]:
        m = n_of(length + 0.06)
        env = [min(1.0, i / n_of(0.01)) * (1.0 if i < n_of(length) else math.exp(-(i - n_of(length)) / n_of(0.02)))
               * min(1.0, (m - i) / n_of(0.4 if length > 1 else 0.02)) for i in range(m)]
        parts.append((1.0, at(mul(brass(m, note(name), rng, 0.005 if length > 1 else 0.0), env), start, n)))
        if length > 1:
            for harmony in ("E5", "G5"):
                parts.append((0.7, at(mul(brass(m, note(harmony), rng, 0.005), env), start + 0.02, n)))
    for k, name in enumerate(["C7", "G6", "E7", "C7", "G7"]):
        parts.append((0.35, at(bell(n_of(0.6), note(name), 0.15, rng), 0.36 + 0.09 * k, n)))
    return normalise(fade_ends(add(*parts), 0.002, 0.12), 0.85)


SOUNDS = [("rocket-engine", rocket_engine), ("rocket-spawn", rocket_spawn), ("explosion", explosion),
          ("hit-steel-wood", hit_steel_wood), ("gas-release", gas_release), ("flapping-flame", flapping_flame),
          ("turbine-off", turbine_off), ("wood-sliding-glass", wood_sliding_glass),
          ("crystal-pickup", crystal_pickup), ("open-lock", open_lock), ("level-finish", level_finish),
          ("new-record", new_record)]


def write_ogg(samples, path):
    with tempfile.TemporaryDirectory() as tmp:
        wav_path = os.path.join(tmp, "sound.wav")
        with wave.open(wav_path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767)))))
                                   for v in samples))
        # -R: repeatable (fixed stream serial), -D: no dither (the samples are already 16-bit).
        subprocess.run(["sox", "-R", "-D", wav_path, "-C", "3", path], check=True)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out_dir = argv[1]
    only = set(argv[2:])
    os.makedirs(out_dir, exist_ok=True)
    for name, make in SOUNDS:
        if only and name not in only:
            continue
        samples = make()
        path = os.path.join(out_dir, name + ".ogg")
        write_ogg(samples, path)
        print(f"{path}: {len(samples) / RATE:.2f} s, {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main(sys.argv)
