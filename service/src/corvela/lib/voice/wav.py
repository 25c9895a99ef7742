"""16-bit PCM in and out of WAV files, down-mixing and rate conversion, by hand
(the service has only the standard library, and newer Pythons have no audioop)."""

import itertools
import math
import operator
import struct
import sys
from array import array
from dataclasses import dataclass

MIN_RATE, MAX_RATE = 8000, 48000
UNSUPPORTED_TYPE, UNPROCESSABLE = 415, 422
_PCM, _EXTENSIBLE = 1, 0xFFFE
_PCM_GUID_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


class WavError(Exception):
    def __init__(self, status: int, detail: str):
        super().__init__(detail)
        self.status = status
        self.detail = detail


@dataclass(frozen=True)
class Audio:
    rate: int
    channels: int
    pcm: bytes  # little-endian 16-bit samples, channels interleaved


def samples(pcm: bytes) -> array:
    """The samples of little-endian 16-bit PCM (a trailing odd byte is dropped)."""
    values = array("h")
    values.frombytes(pcm[:len(pcm) // 2 * 2])
    if sys.byteorder == "big":
        values.byteswap()
    return values


def to_bytes(values: array) -> bytes:
    if sys.byteorder == "big":
        values = array("h", values)
        values.byteswap()
    return values.tobytes()


def read(data: bytes) -> Audio:
    """The audio of a WAV file holding 16-bit PCM, mono or stereo, 8–48 kHz."""
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(UNSUPPORTED_TYPE, "the body is not a WAV file (no RIFF/WAVE header)")
    fmt = None
    offset = 12
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack("<I", data[offset + 4:offset + 8])[0]
        body = data[offset + 8:offset + 8 + size]
        if chunk == b"fmt ":
            fmt = body
        elif chunk == b"data":
            if fmt is None:
                raise WavError(UNPROCESSABLE, "the WAV file's data comes before its format chunk")
            # A recorder that never went back to fill in the sizes leaves them wrong;
            # the data then simply runs to the end of the file.
            return Audio(*_format(fmt), pcm=body[:len(body) // 2 * 2])
        offset += 8 + size + (size & 1)
    raise WavError(UNPROCESSABLE, "the WAV file has no format or no data chunk")


def _format(fmt: bytes) -> tuple[int, int]:
    if len(fmt) < 16:
        raise WavError(UNPROCESSABLE, "the WAV file's format chunk is too short")
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
    if tag == _EXTENSIBLE and len(fmt) >= 40 and fmt[26:40] == _PCM_GUID_TAIL:
        tag = struct.unpack("<H", fmt[24:26])[0]
    if tag != _PCM or bits != 16:
        raise WavError(UNPROCESSABLE, f"the WAV file must hold 16-bit PCM (it holds format {tag}, {bits} bits)")
    if channels not in (1, 2):
        raise WavError(UNPROCESSABLE, f"the WAV file must be mono or stereo (it has {channels} channels)")
    if not MIN_RATE <= rate <= MAX_RATE:
        raise WavError(UNPROCESSABLE, f"the sample rate must be {MIN_RATE}–{MAX_RATE} Hz (it is {rate} Hz)")
    return rate, channels


def encode(pcm: bytes, rate: int, channels: int = 1) -> bytes:
    pcm = pcm[:len(pcm) // 2 * 2]
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(pcm), b"WAVE", b"fmt ", 16, _PCM, channels, rate,
                         rate * channels * 2, channels * 2, 16, b"data", len(pcm))
    return header + pcm


def mono(audio: Audio) -> bytes:
    if audio.channels == 1:
        return audio.pcm
    values = samples(audio.pcm)
    left, right = values[0::2], values[1::2]
    return to_bytes(array("h", ((a + b) // 2 for a, b in zip(left, right))))


def resample(pcm: bytes, source: int, target: int) -> bytes:
    """Linear interpolation; going down, each point first averages the input samples
    that one output sample spans, which keeps most of what lies above the new
    Nyquist frequency from folding back into the speech band."""
    if source == target or not pcm:
        return pcm[:len(pcm) // 2 * 2]
    x = samples(pcm)
    n = len(x)
    step = source / target
    width = round(step) if source > target else 1
    if width > 1:
        sums = array("q", itertools.chain((0,), itertools.accumulate(x)))
        before, after = (width - 1) // 2, width // 2

        def at(k: int) -> float:
            low, high = max(0, k - before), min(n, k + after + 1)
            return (sums[high] - sums[low]) / (high - low)
    else:
        at = x.__getitem__
    count = int(n * target / source)
    out = array("h", bytes(2 * count))
    last = n - 1
    for i in range(count):
        position = i * step
        j = int(position)
        fraction = position - j
        value = at(j) if fraction == 0 or j >= last else at(j) * (1 - fraction) + at(j + 1) * fraction
        out[i] = max(-32768, min(32767, round(value)))
    return to_bytes(out)


def rms(pcm: bytes) -> float:
    """Loudness as a fraction of full scale."""
    values = samples(pcm)
    if not values:
        return 0.0
    return math.sqrt(sum(map(operator.mul, values, values)) / len(values)) / 32768
