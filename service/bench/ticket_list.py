"""Ticket list benchmark at board scale: 10,000 tickets, most of them in Done and
Backlog, served by a launcher on free ports in a temporary data directory
(loopback only). Medians and p99 over 200 requests each of:
- the full list, unchanged, and the same request made conditional (a 304);
- the full list right after a change (a PATCH of one title before each GET),
  unconditional and conditional on the tag held before the change;
- the first list after the API started, which reads every row.
Also what a hash of the body would cost per change, the tag's alternative.
Goals: median under 15 ms right after a change; the 304 carries no body."""

import hashlib
import http.client
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from tests.harness import Service  # noqa: E402

TICKETS = 10_000
REQUESTS = 200
# No "ready" ticket: the worker would take it and change the list under the figures.
STATUSES = ("done", "done", "done", "done", "backlog", "backlog", "backlog", "in_review", "blocked", "cancelled")


def fixture() -> dict:
    tickets = []
    for i in range(1, TICKETS + 1):
        tickets.append({"id": i, "title": f"Ticket {i}: tidy the login form and the search box",
                        "status": STATUSES[i % len(STATUSES)], "type": ("feature", "bug", "chore")[i % 3],
                        "priority": 1 + i % 3, "repo_path": f"/home/u/code/project-{i % 7}",
                        "pr_url": f"https://git.example/o/p/pull/{i}" if i % 5 == 1 else "",
                        "depends_on": [i - 1] if i % 10 == 0 else []})
    return {"tickets": tickets}


def get(conn: http.client.HTTPConnection, headers: dict) -> tuple[float, int, str, int]:
    """(milliseconds, status, tag, body length) of one GET /api/tickets."""
    start = time.perf_counter()
    conn.request("GET", "/api/tickets", headers=headers)
    answer = conn.getresponse()
    body = answer.read()
    elapsed = (time.perf_counter() - start) * 1000
    if answer.status not in (200, 304):
        raise RuntimeError(f"GET /api/tickets answered {answer.status}")
    return elapsed, answer.status, answer.getheader("ETag"), len(body)


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def figures(name: str, times: list[float]) -> dict:
    return {f"{name}_median_ms": round(statistics.median(times), 2), f"{name}_p99_ms": round(percentile(times, 99), 2)}


def main() -> int:
    service = Service(CORVELA_WORKER_POLL="60")
    try:
        service.seed(fixture())
        service.start()
        auth = {"Authorization": f"Bearer {service.token}"}

        def conditional_on(tag: str | None) -> dict:
            return auth | ({"If-None-Match": tag} if tag else {})

        conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=60)
        first, _, tag, size = get(conn, auth)
        results = {"tickets": TICKETS, "body_bytes": size, "first_list_ms": round(first, 1)}

        plain = [get(conn, auth)[0] for _ in range(REQUESTS)]
        unchanged = [get(conn, conditional_on(tag)) for _ in range(REQUESTS)]
        results |= figures("unchanged", plain) | figures("unchanged_304", [u[0] for u in unchanged])
        results["bytes_in_304"] = max(u[3] for u in unchanged)
        results["all_304"] = all(u[1] == 304 for u in unchanged)

        # Each GET follows a PATCH of one title: unconditional, and conditional on the
        # tag the client held before the change, as the board's next poll is.
        after_change, conditional = [], []
        for i in range(2 * REQUESTS):
            times, headers = (after_change, auth) if i % 2 == 0 else (conditional, conditional_on(tag))
            conn.request("PATCH", "/api/tickets/1", body=json.dumps({"title": f"renamed {i}"}),
                         headers=auth | {"Content-Type": "application/json"})
            conn.getresponse().read()
            elapsed, status, tag, _ = get(conn, headers)
            if status != 200:
                raise RuntimeError("a changed list was answered 304")
            times.append(elapsed)
        results |= figures("after_change", after_change) | figures("after_change_conditional", conditional)
        conn.request("GET", "/api/tickets", headers=auth)
        body = conn.getresponse().read()
        conn.close()
        hashing = []
        for _ in range(20):
            start = time.perf_counter()
            hashlib.sha256(body).hexdigest()
            hashing.append((time.perf_counter() - start) * 1000)
        results["sha256_of_body_median_ms"] = round(statistics.median(hashing), 2)
    finally:
        service.stop()
    for key, value in results.items():
        print(f"ticket list: {key} = {value}")
    out = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench-results")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "ticket-list.json"), "w") as f:
        json.dump(results, f, indent=2)
    ok = results["after_change_median_ms"] < 15 and results["bytes_in_304"] == 0 and results["all_304"]
    print(f"ticket list: goals (median under 15 ms right after a change, no body in a 304) {'met' if ok else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
