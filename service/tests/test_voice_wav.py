"""WAV files in and out, down-mixing and rate conversion."""

import math
import struct
import unittest
from array import array

from corvela.lib.voice import wav
from corvela.lib.voice.wav import WavError


def tone(frequency: float, rate: int, seconds: float, amplitude: float = 0.5) -> bytes:
    count = int(rate * seconds)
    return wav.to_bytes(array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * frequency * i / rate))
                                    for i in range(count))))


def riff(*chunks: tuple[bytes, bytes]) -> bytes:
    body = b"WAVE" + b"".join(name + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)
                              for name, data in chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag=1, channels=1, rate=16000, bits=16, extra=b"") -> bytes:
    return struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits) + extra


class Reading(unittest.TestCase):
    def test_what_is_read(self):
        pcm = b"\x01\x00\x02\x00\x03\x00\x04\x00"
        extensible_pcm = fmt(0xFFFE, extra=struct.pack("<HHIH", 22, 16, 4, 1) + wav._PCM_GUID_TAIL)
        cases = [
            ("plain mono", wav.encode(pcm, 16000), 16000, 1, pcm),
            ("stereo at 44.1 kHz", wav.encode(pcm, 44100, channels=2), 44100, 2, pcm),
            ("odd-sized chunk before the data", riff((b"fmt ", fmt()), (b"LIST", b"abc"), (b"data", pcm)),
             16000, 1, pcm),
            ("extensible header holding PCM", riff((b"fmt ", extensible_pcm), (b"data", pcm)), 16000, 1, pcm),
            # A recorder that streamed its file never filled the sizes in.
            ("data size past the end", wav.encode(pcm, 8000)[:40] + struct.pack("<I", 0xFFFFFFFF) + pcm + b"\x05",
             8000, 1, pcm),
        ]
        for name, data, rate, channels, expected in cases:
            with self.subTest(name):
                audio = wav.read(data)
                self.assertEqual((audio.rate, audio.channels, audio.pcm), (rate, channels, expected))

    def test_what_is_refused(self):
        cases = [
            ("empty", b"", 415),
            ("not a RIFF file", b"ID3\x03" + b"\0" * 40, 415),
            ("RIFF but not WAVE", b"RIFF\x04\x00\x00\x00AVI ", 415),
            ("8-bit", riff((b"fmt ", fmt(bits=8)), (b"data", b"\x80\x80")), 422),
            ("float", riff((b"fmt ", fmt(tag=3, bits=32)), (b"data", b"\0" * 8)), 422),
            ("three channels", riff((b"fmt ", fmt(channels=3)), (b"data", b"\0" * 6)), 422),
            ("rate too low", wav.encode(b"\0\0", 7999), 422),
            ("rate too high", wav.encode(b"\0\0", 48001), 422),
            ("no data chunk", riff((b"fmt ", fmt())), 422),
            ("data before format", riff((b"data", b"\0\0"), (b"fmt ", fmt())), 422),
            ("short format chunk", riff((b"fmt ", b"\x01\x00"), (b"data", b"\0\0")), 422),
        ]
        for name, data, status in cases:
            with self.subTest(name), self.assertRaises(WavError) as raised:
                wav.read(data)
            self.assertEqual(raised.exception.status, status)
            self.assertTrue(raised.exception.detail)


class Conversion(unittest.TestCase):
    def test_stereo_is_averaged(self):
        stereo = wav.to_bytes(array("h", [100, 300, -32768, -32768, 32767, 32767]))
        mono = wav.mono(wav.Audio(16000, 2, stereo))
        self.assertEqual(list(wav.samples(mono)), [200, -32768, 32767])

    def test_resampling_keeps_speech_and_drops_what_cannot_be_held(self):
        for source in (8000, 22050, 44100, 48000):
            with self.subTest(source=source):
                speech = wav.resample(tone(440, source, 1.0), source, 16000)
                self.assertAlmostEqual(len(speech) / 2, 16000, delta=1)
                self.assertAlmostEqual(wav.rms(speech), 0.5 / math.sqrt(2), delta=0.02)
        # 16 kHz read at 48 kHz folds onto 0 Hz unless it is filtered out first.
        folded = wav.resample(tone(16000, 48000, 1.0), 48000, 16000)
        self.assertLess(wav.rms(folded), 0.01)

    def test_edges(self):
        self.assertEqual(wav.resample(b"", 48000, 16000), b"")
        self.assertEqual(wav.resample(b"\x01\x00\x02", 16000, 16000), b"\x01\x00")
        loud = wav.to_bytes(array("h", [32767, -32768] * 300))
        self.assertEqual(len(wav.resample(loud, 8000, 16000)), 2400)
        self.assertEqual(wav.rms(b""), 0.0)


if __name__ == "__main__":
    unittest.main()
