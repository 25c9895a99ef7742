"""The demo agent: pretends to work on the ticket for a few seconds, printing
clearly labelled log lines, so the board can be tried without a real agent."""

import json
import os
import sys
import time

from corvela.lib import config

FAIL_MARK = "#demo-fail"
STEPS = [
    "reading the ticket's instructions ({chars} characters)",
    "looking around the repository",
    "planning the change",
    "editing files",
    "running the tests",
    "reviewing the diff",
    "writing a summary",
]


def main() -> int:
    instructions = sys.stdin.read()
    failing = FAIL_MARK in instructions
    pause = config.DEMO_SECONDS / (len(STEPS) + 1)
    print("[simulated] this is the demo agent: nothing is changed, every line below is made up", flush=True)
    for turn, step in enumerate(STEPS, start=1):
        time.sleep(pause)
        print(f"[simulated] turn {turn}: {step.format(chars=len(instructions))}", flush=True)
    time.sleep(pause)
    result = os.environ.get("CORVELA_RESULT_FILE")
    if result:
        with open(result, "w", encoding="utf-8") as f:
            json.dump({"num_turns": len(STEPS)}, f)
    if failing:
        print(f"[simulated] the instructions contain {FAIL_MARK}, so this simulated run fails", flush=True)
        return 1
    print("[simulated] done — the ticket goes to review", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
