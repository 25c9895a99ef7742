"""Service benchmark: GET /api/tickets over 2,000 tickets (median and p99 latency,
with the list unchanged between requests and right after a change), then 50
concurrent clients for 10 s (requests per second and errors). Starts its own
launcher on free ports in a temporary data directory; loopback only.
Goals: median under 15 ms, zero errors."""

import http.client
import json
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import ticket_list  # noqa: E402  (beside this file: the list at 10,000 tickets and its 304s)
import voice  # noqa: E402  (beside this file: the voice socket's figures)
from tests.harness import Service  # noqa: E402

TICKETS = 2000
SEQUENTIAL = 300
CLIENTS = 50
DURATION_S = 10.0


def fixture() -> dict:
    tickets = []
    for i in range(1, TICKETS + 1):
        tickets.append({"id": i, "title": f"Ticket number {i} with a realistic title", "repo_path": f"/home/u/code/r{i % 7}",
                        "status": ("backlog", "ready", "in_review", "done", "blocked", "cancelled")[i % 6],
                        "priority": 1 + i % 3, "instructions": "Do the thing. " * 20,
                        "depends_on": [i - 1] if i % 5 == 0 else []})
    return {"tickets": tickets}


def timed_get(conn: http.client.HTTPConnection, headers: dict) -> float:
    start = time.perf_counter()
    conn.request("GET", "/api/tickets", headers=headers)
    answer = conn.getresponse()
    body = answer.read()
    elapsed = time.perf_counter() - start
    if answer.status != 200 or not body.startswith(b"["):
        raise RuntimeError(f"GET /api/tickets answered {answer.status}")
    return elapsed * 1000


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def sequential(service: Service, change: bool) -> list[float]:
    headers = {"Authorization": f"Bearer {service.token}"}
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
    times = []
    for i in range(SEQUENTIAL):
        if change:
            body = json.dumps({"title": f"renamed {i}"})
            conn.request("PATCH", "/api/tickets/1", body=body, headers=headers | {"Content-Type": "application/json"})
            conn.getresponse().read()
        times.append(timed_get(conn, headers))
    conn.close()
    return times


def concurrent(service: Service) -> tuple[int, int]:
    headers = {"Authorization": f"Bearer {service.token}"}
    done = [0] * CLIENTS
    errors = [0] * CLIENTS
    deadline = time.monotonic() + DURATION_S

    def client(k: int) -> None:
        conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
        while time.monotonic() < deadline:
            try:
                timed_get(conn, headers)
                done[k] += 1
            except (OSError, RuntimeError, http.client.HTTPException):
                errors[k] += 1
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=30)
        conn.close()

    threads = [threading.Thread(target=client, args=(k,)) for k in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done), sum(errors)


def main() -> int:
    service = Service(CORVELA_WORKER_POLL="60")
    try:
        service.seed(fixture())
        service.start()
        sequential(service, change=False)[:20]  # warm up
        cached = sequential(service, change=False)
        changed = sequential(service, change=True)
        requests, errors = concurrent(service)
    finally:
        service.stop()
    results = {
        "tickets": TICKETS,
        "get_tickets_median_ms": round(statistics.median(cached), 2),
        "get_tickets_p99_ms": round(percentile(cached, 99), 2),
        "get_tickets_after_change_median_ms": round(statistics.median(changed), 2),
        "get_tickets_after_change_p99_ms": round(percentile(changed, 99), 2),
        "concurrent_clients": CLIENTS,
        "concurrent_seconds": DURATION_S,
        "requests_per_second": round(requests / DURATION_S, 1),
        "errors": errors,
    }
    for key, value in results.items():
        print(f"service: {key} = {value}")
    out = os.path.join(os.path.dirname(os.path.dirname(HERE)), "bench-results")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "service.json"), "w") as f:
        json.dump(results, f, indent=2)
    ok = results["get_tickets_median_ms"] < 15 and errors == 0
    print(f"service: goals (median < 15 ms, zero errors) {'met' if ok else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main() or ticket_list.main() or voice.main())
