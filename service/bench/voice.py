"""Voice benchmark, over the real voice socket of a launcher started on free ports
in a temporary data directory (loopback only):
- "say" → "reply" latency, median and p99 over 200 typed turns;
- recognition time ÷ audio duration for a 3 s spoken turn at 48 kHz (end of turn to
  transcript, so resampling and the grammar are included), median of 10 after a
  first, cold turn; goal under 0.5;
- 20 sessions streaming audio at once for 10 s, paced as a microphone delivers it
  (2048-byte frames at 48 kHz, a turn every 2.5 s, the last one spoken): goal 0
  errors and no frame lost (every turn's transcript reports the bytes it held).
The spoken parts need pocketsphinx and espeak-ng (scripts/setup installs them)."""

import json
import os
import random
from array import array
import statistics
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from corvela.lib.voice import wav  # noqa: E402
from tests.harness import TOKEN, Service  # noqa: E402
from tests.test_voice_socket import code_dir  # noqa: E402
from tests.test_voice_speech import INSTALLED, spoken  # noqa: E402
from tests.wsclient import Client  # noqa: E402

SAYS = 200
RATE = 48000
TURN_S = 3.0
SPOKEN_TURNS = 10
SESSIONS = 20
STREAM_S = 10.0
STREAM_TURN_S = 2.5
FRAME = 2048


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def fixture(code: str) -> dict:
    statuses = ("backlog", "ready", "in_review", "done", "blocked", "cancelled")
    return {"settings": {"working_dir": code},
            "tickets": [{"id": i, "title": f"Ticket number {i} with a realistic title", "status": statuses[i % 6],
                         "repo_path": f"{code}/{('app', 'web')[i % 2]}"} for i in range(1, 61)]}


def say_latency(service: Service) -> list[float]:
    client = Client(service.port, TOKEN)
    times = []
    try:
        for i in range(SAYS + 5):
            start = time.perf_counter()
            client.send_json({"type": "say", "text": "what is blocked"})
            client.until("reply")
            elapsed = (time.perf_counter() - start) * 1000
            client.until("state", "listening")
            if i >= 5:
                times.append(elapsed)
    finally:
        client.close()
    return times


def padded(pcm: bytes, seconds: float, rate: int) -> bytes:
    return pcm + bytes(max(0, int(seconds * rate) * 2 - len(pcm)))


def recognition(service: Service) -> dict:
    pcm = padded(spoken("what is in review", RATE), TURN_S, RATE)
    client = Client(service.port, TOKEN)
    times, right = [], 0
    try:
        client.send_json({"type": "start", "sample_rate": RATE})
        for _ in range(SPOKEN_TURNS + 1):
            client.send_audio(pcm, FRAME)
            start = time.perf_counter()
            client.send_json({"type": "end_of_turn"})
            heard = client.until("transcript")[-1]
            times.append(time.perf_counter() - start)
            right += heard["text"] == "what is in review"
            client.until("state", "listening")
    finally:
        client.close()
    cold, warm = times[0], times[1:]
    return {"recognition_cold_s": round(cold, 3), "recognition_median_s": round(statistics.median(warm), 3),
            "recognition_time_per_audio_s": round(statistics.median(warm) / TURN_S, 3),
            "recognition_right": f"{right}/{len(times)}"}


def streaming(service: Service) -> dict:
    frame_s = FRAME / 2 / RATE
    per_turn = int(STREAM_TURN_S / frame_s)
    turns = int(STREAM_S / STREAM_TURN_S)
    rng = random.Random(7)
    # Faint noise (below what counts as speech) for the quiet turns.
    quiet = wav.to_bytes(array("h", (rng.randint(-8, 8) for _ in range(per_turn * FRAME // 2))))
    question = padded(spoken("what is blocked", RATE), STREAM_TURN_S, RATE) if INSTALLED else quiet
    question = question[:per_turn * FRAME]
    outcome = {"sent": 0, "heard": 0, "errors": 0, "answered": 0, "late_frames": 0}
    lock = threading.Lock()
    ready = threading.Barrier(SESSIONS)

    def session() -> None:
        sent = heard = errors = answered = late = 0
        try:
            client = Client(service.port, TOKEN)
            client.send_json({"type": "start", "sample_rate": RATE})
            ready.wait()
            begin = time.perf_counter()
            frame_no = 0
            for turn in range(turns):
                audio = question if turn == turns - 1 else quiet
                for start in range(0, len(audio), FRAME):
                    due = begin + frame_no * frame_s
                    delay = due - time.perf_counter()
                    if delay > 0:
                        time.sleep(delay)
                    elif delay < -frame_s:
                        late += 1
                    client.send_frame(2, audio[start:start + FRAME])
                    frame_no += 1
                    sent += len(audio[start:start + FRAME])
                client.send_json({"type": "end_of_turn"})
            for _ in range(turns):
                for message in client.until("state", "listening"):
                    if message["type"] == "transcript":
                        heard += message["audio_bytes"]
                    elif message["type"] == "error":
                        errors += 1
                    elif message["type"] == "reply":
                        answered += 1
            client.close()
        except (OSError, AssertionError, ValueError) as e:
            print(f"voice: a streaming session failed: {e}", file=sys.stderr)
            errors += 1
        with lock:
            for key, value in (("sent", sent), ("heard", heard), ("errors", errors), ("answered", answered),
                               ("late_frames", late)):
                outcome[key] += value

    threads = [threading.Thread(target=session) for _ in range(SESSIONS)]
    started = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return {"stream_sessions": SESSIONS, "stream_seconds": STREAM_S,
            "stream_wall_s": round(time.perf_counter() - started, 1),
            "stream_errors": outcome["errors"], "stream_bytes_lost": outcome["sent"] - outcome["heard"],
            "stream_spoken_turns_answered": outcome["answered"], "stream_frames_sent_late": outcome["late_frames"]}


def main() -> int:
    tmp = tempfile.TemporaryDirectory()
    service = Service(CORVELA_WORKER_POLL="60")
    results: dict = {}
    try:
        service.seed(fixture(code_dir(tmp.name, "app", "web")))
        service.start()
        latency = say_latency(service)
        results |= {"say_turns": SAYS, "say_reply_median_ms": round(statistics.median(latency), 2),
                    "say_reply_p99_ms": round(percentile(latency, 99), 2)}
        if INSTALLED:
            results |= recognition(service)
        else:
            print("voice: pocketsphinx or espeak-ng is missing — the spoken parts are skipped", file=sys.stderr)
        results |= streaming(service)
    finally:
        service.stop()
        tmp.cleanup()
    for key, value in results.items():
        print(f"voice: {key} = {value}")
    out = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench-results")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "voice.json"), "w") as f:
        json.dump(results, f, indent=2)
    ok = results["stream_errors"] == 0 and results["stream_bytes_lost"] == 0 \
        and results.get("recognition_time_per_audio_s", 0) < 0.5
    print(f"voice: goals (recognition under 0.5 of the audio's duration, 0 errors, no frame lost) "
          f"{'met' if ok else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
