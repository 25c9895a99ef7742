"""The WebSocket wire format: frames both ways, the checks a server makes of a
client's frames, and the reassembly of fragmented messages."""

import unittest

from corvela.lib.voice import frames
from corvela.lib.voice.frames import Assembler, Frame, ProtocolError


def reader(data: bytes):
    """A read(n) over bytes that, like a socket file, answers short only at the end."""
    position = [0]

    def read(n: int) -> bytes:
        chunk = data[position[0]:position[0] + n]
        position[0] += len(chunk)
        return chunk
    return read


class Frames(unittest.TestCase):
    def test_accept_key_of_the_protocol_example(self):
        self.assertEqual(frames.accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")
        self.assertTrue(frames.valid_key("dGhlIHNhbXBsZSBub25jZQ=="))
        for bad in ("", "short", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ==AA", "é"):
            self.assertFalse(frames.valid_key(bad), bad)

    def test_round_trip_at_each_length_encoding(self):
        # 125 and 126 straddle the one-byte length, 65535 and 65536 the two-byte one.
        for size in (0, 1, 125, 126, 65535, 65536):
            for key in (None, b"\x01\x02\x03\x04"):
                with self.subTest(size=size, masked=key is not None):
                    payload = bytes(i % 251 for i in range(size))
                    wire = frames.encode(frames.BINARY, payload, mask_key=key)
                    if key and size:
                        self.assertNotIn(payload, wire)
                    frame = frames.read_frame(reader(wire), 1 << 20, masked=key is not None)
                    self.assertEqual(frame, Frame(True, frames.BINARY, payload))

    def test_frames_a_server_refuses(self):
        key = b"abcd"
        cases = [
            ("unmasked client frame", frames.encode(frames.TEXT, b"hi"), frames.PROTOCOL_ERROR),
            ("reserved bit", bytes([0xC1]) + frames.encode(frames.TEXT, b"hi", mask_key=key)[1:],
             frames.PROTOCOL_ERROR),
            ("unknown opcode", frames.encode(0x3, b"", mask_key=key), frames.PROTOCOL_ERROR),
            ("fragmented ping", frames.encode(frames.PING, b"", fin=False, mask_key=key), frames.PROTOCOL_ERROR),
            ("long ping", frames.encode(frames.PING, b"x" * 126, mask_key=key), frames.PROTOCOL_ERROR),
            ("over the limit", frames.encode(frames.BINARY, b"x" * 101, mask_key=key), frames.TOO_BIG),
        ]
        for name, wire, code in cases:
            with self.subTest(name):
                with self.assertRaises(ProtocolError) as raised:
                    frames.read_frame(reader(wire), 100)
                self.assertEqual(raised.exception.code, code)

    def test_an_announced_giant_is_refused_before_its_payload_is_read(self):
        head = bytes([0x82, 0x80 | 127]) + (1 << 40).to_bytes(8, "big")
        asked = []

        def read(n: int) -> bytes:
            asked.append(n)
            return head[sum(asked[:-1]):sum(asked)]
        with self.assertRaises(ProtocolError) as raised:
            frames.read_frame(read, 1 << 20)
        self.assertEqual(raised.exception.code, frames.TOO_BIG)
        self.assertEqual(sum(asked), len(head))

    def test_end_of_stream(self):
        self.assertIsNone(frames.read_frame(reader(b""), 100))
        whole = frames.encode(frames.TEXT, b"hello", mask_key=b"abcd")
        for cut in (1, 2, len(whole) - 1):
            with self.assertRaises(EOFError):
                frames.read_frame(reader(whole[:cut]), 100)

    def test_close_payloads(self):
        self.assertEqual(frames.parse_close(b""), (None, ""))
        self.assertEqual(frames.parse_close(frames.close_payload(1012, "restarting")), (1012, "restarting"))
        self.assertEqual(frames.parse_close(frames.close_payload(4001)), (4001, ""))
        self.assertLessEqual(len(frames.close_payload(1000, "x" * 500)), 125)
        for payload, code in ((b"\x03", frames.PROTOCOL_ERROR), (b"\x03\xed", frames.PROTOCOL_ERROR),
                              (b"\x03\xee", frames.PROTOCOL_ERROR), (b"\x00\x00", frames.PROTOCOL_ERROR),
                              (b"\x03\xe8\xff", frames.BAD_DATA)):
            with self.subTest(payload=payload), self.assertRaises(ProtocolError) as raised:
                frames.parse_close(payload)
            self.assertEqual(raised.exception.code, code)


class Reassembly(unittest.TestCase):
    def test_fragments_join_with_control_frames_between(self):
        word = "naïve café".encode()
        split = word.index("ï".encode()) + 1  # inside the two bytes of ï
        assembler = Assembler(1000)
        self.assertIsNone(assembler.add(Frame(False, frames.TEXT, word[:split])))
        ping = assembler.add(Frame(True, frames.PING, b"p"))
        self.assertEqual((ping.opcode, ping.data), (frames.PING, b"p"))
        self.assertIsNone(assembler.add(Frame(False, frames.CONTINUATION, word[split:-1])))
        message = assembler.add(Frame(True, frames.CONTINUATION, word[-1:]))
        self.assertEqual((message.opcode, message.text), (frames.TEXT, "naïve café"))
        binary = assembler.add(Frame(True, frames.BINARY, b"\x00\xff"))
        self.assertEqual((binary.opcode, binary.data), (frames.BINARY, b"\x00\xff"))

    def test_broken_sequences(self):
        cases = [
            ("continuation first", [Frame(True, frames.CONTINUATION, b"x")], frames.PROTOCOL_ERROR),
            ("new message inside one", [Frame(False, frames.TEXT, b"a"), Frame(True, frames.TEXT, b"b")],
             frames.PROTOCOL_ERROR),
            ("bad UTF-8", [Frame(True, frames.TEXT, b"\xc3\x28")], frames.BAD_DATA),
            ("UTF-8 cut at the end", [Frame(False, frames.TEXT, b"a"), Frame(True, frames.CONTINUATION, b"\xc3")],
             frames.BAD_DATA),
            ("surrogate in UTF-8", [Frame(True, frames.TEXT, b"\xed\xa0\x80")], frames.BAD_DATA),
            ("fragments over the limit", [Frame(False, frames.BINARY, b"x" * 60), Frame(False, frames.CONTINUATION,
                                                                                        b"x" * 60)], frames.TOO_BIG),
        ]
        for name, sequence, code in cases:
            with self.subTest(name):
                assembler = Assembler(100)
                with self.assertRaises(ProtocolError) as raised:
                    for frame in sequence:
                        assembler.add(frame)
                self.assertEqual(raised.exception.code, code)


if __name__ == "__main__":
    unittest.main()
