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

# Each piece is rebuilt only when its sources changed, so a `make run` with
# nothing changed goes straight to the window.
BOARD_SOURCES := $(shell find frontend/src frontend/public protocol -type f 2>/dev/null) frontend/index.html \
                 frontend/package.json frontend/package-lock.json frontend/vite.config.ts frontend/tsconfig.json
WHEEL_SOURCES := $(shell find service/src -type f -not -path '*/__pycache__/*' 2>/dev/null) \
                 service/build_wheel.py service/pyproject.toml
BOARD_BUILT := frontend/dist/index.html
WHEEL_BUILT := service/dist/.built
RESOURCES_BUILT := desktop/resources/.built

board: $(BOARD_BUILT)
$(BOARD_BUILT): $(BOARD_SOURCES) | setup
	cd frontend && npm run build
	touch $@

wheel: $(WHEEL_BUILT)
$(WHEEL_BUILT): $(WHEEL_SOURCES) | setup
	$(PY) service/build_wheel.py --out service/dist
	touch $@

resources: $(RESOURCES_BUILT)
$(RESOURCES_BUILT): $(BOARD_BUILT) $(WHEEL_BUILT)
	scripts/resources
	touch $@

# A build folder configured for another checkout (a moved or copied one) is
# made again here rather than failing in CMake.
desktop: resources
	@if [[ -f $(DESKTOP_BUILD)/CMakeCache.txt ]] && \
	    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(CURDIR)/desktop" $(DESKTOP_BUILD)/CMakeCache.txt; then \
	  echo "desktop: $(DESKTOP_BUILD) was configured for another folder — configuring it again for this one"; \
	  rm -rf $(DESKTOP_BUILD); \
	fi
	@# Configured once; the build configures again by itself when a CMakeLists changes.
	@[[ -f $(DESKTOP_BUILD)/CMakeCache.txt && -f $(DESKTOP_BUILD)/Makefile ]] || \
	  cmake -S desktop -B $(DESKTOP_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(DESKTOP_BUILD) -j $(JOBS) $(if $(DESKTOP_TARGET),--target $(DESKTOP_TARGET))

build: desktop

# The app alone: the tests and benchmarks are built by `make build` and `make test`.
run: DESKTOP_TARGET := corvela
run: desktop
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
	rm -rf $(DESKTOP_BUILD) frontend/dist service/dist desktop/resources/{wheel,dist,frpc,.built}
