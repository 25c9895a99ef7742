# corvela: the desktop shell (desktop/), the board (frontend/) and the substitute
# service (service/). `make run` and `make test` do all set-up on a fresh Debian 12.
SHELL := /bin/bash
.DEFAULT_GOAL := run
PY = $(shell scripts/find-python)
DESKTOP_BUILD := desktop/build
JOBS ?= 2
PREFIX ?= $(HOME)/.local

.PHONY: setup board wheel resources desktop build run test test-desktop test-service \
        test-board test-board-e2e test-e2e bench fuzz token install uninstall clean

setup:
	scripts/setup

board: setup
	cd frontend && npm run build

wheel: setup
	$(PY) service/build_wheel.py --out service/dist

resources: board wheel
	scripts/resources

desktop: resources
	cmake -S desktop -B $(DESKTOP_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(DESKTOP_BUILD) -j $(JOBS)

build: desktop

run: build
	$(DESKTOP_BUILD)/corvela

test: build
	$(MAKE) -k --no-print-directory test-desktop test-service test-board test-board-e2e test-e2e

test-desktop:
	ctest --test-dir $(DESKTOP_BUILD) --output-on-failure -LE e2e

test-service:
	cd service && $(PY) -m unittest discover -s tests -t . -v

test-board:
	cd frontend && npm test

test-board-e2e:
	cd frontend && npm run e2e

test-e2e:
	xvfb-run -a dbus-run-session -- ctest --test-dir $(DESKTOP_BUILD) --output-on-failure -L e2e

bench: build
	scripts/bench

# Not part of test: FUZZ_RUNS executions per target (default 1,000,000, each target
# stopped after FUZZ_SECONDS, default 1800), about 40 minutes in all on one core.
fuzz:
	scripts/setup fuzz
	scripts/fuzz

token:
	@scripts/token

install: build
	scripts/install "$(PREFIX)" $(DESKTOP_BUILD)/corvela

uninstall:
	scripts/uninstall "$(PREFIX)"

clean:
	rm -rf $(DESKTOP_BUILD) frontend/dist service/dist desktop/resources/{wheel,dist,frpc}
