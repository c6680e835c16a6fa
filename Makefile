# The two commands of the README. Each installs what is missing, builds and runs.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in `test`; FUZZ_SECONDS=600 make fuzz for a longer search.
FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)
# Warnings fail the build; WERROR= builds without that while iterating locally.
WERROR ?= -DCORVANE_WERROR=ON

.PHONY: run serve test deps build build-asan test-asan test-tsan fuzz check-format check-frontend bench clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The bundled example: a small local API (examples/peer.py) and a workspace that runs against
# it as a collection, with checks, an extracted value, a bearer token and a test script.
# `run` runs it once and then opens the workbench on it in the web service; `serve` only
# does the latter. The service prints its URL and the file holding the access key; Ctrl+C
# ends it and the local API.
EXAMPLE_PEER = python3 examples/peer.py 47615 & peer=$$!; trap "kill $$peer" EXIT; sleep 0.5
EXAMPLE_SERVICE = echo "Open the url below in a browser; the access key is in the tokenFile." >&2; \
	$(BUILD)/corvane serve --root examples --workspace demo --data-dir $(BUILD)/example-service
# With a display, the desktop window opens on the example instead (rpc starts it and waits for
# it), and the local API runs until the window closes (its bridge file goes away).
EXAMPLE_DESKTOP = export CORVANE_USER_DATA="$(abspath $(BUILD))/example-desktop" CORVANE_EXECUTABLE="$(abspath $(BUILD))/corvane"; \
	$(BUILD)/corvane rpc --method open_workspace \
	  --params '{"directory":"$(CURDIR)/examples/demo","discardChanges":true}' >/dev/null && \
	while [ -e "$$CORVANE_USER_DATA/native-bridge.json" ]; do sleep 1; done
run: build
	@$(EXAMPLE_PEER); \
	$(BUILD)/corvane run --workspace examples/demo --environment local --data-dir $(BUILD)/example-data \
	  | python3 -m json.tool --no-ensure-ascii; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(EXAMPLE_DESKTOP); else $(EXAMPLE_SERVICE); fi

serve: build
	@$(EXAMPLE_PEER); $(EXAMPLE_SERVICE)

# The tests run in the normal build, then built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a separate folder, and the tests of the threaded parts (the
# core with its jobs and recovery writer, the HTTP server and client, the web service, the
# reading and hiding of large bodies, the streaming protocols, the app bridge) once more
# under ThreadSanitizer, and last the fuzz targets for a bounded time each. SANITIZE=0 skips
# the sanitizer passes while iterating locally.
SANITIZE ?= 1
test: check-format check-frontend build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
ifneq ($(SANITIZE),0)
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz
endif

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON $(WERROR) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600

TSAN_TESTS = src/app/app_tests src/net/net_tests src/command/command_tests src/web/web_tests \
  src/httprunner/httprunner_tests src/httprunner/httprunner_integration_tests src/protocols/protocols_tests \
  src/bridge/bridge_tests
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON $(WERROR) >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target app_tests net_tests command_tests web_tests httprunner_tests httprunner_integration_tests \
	  protocols_tests bridge_tests corvane_launcher
	cd $(TSAN_BUILD) && for t in $(TSAN_TESTS); do \
	  CORVANE_BINARY_DIR=$$PWD TSAN_OPTIONS=halt_on_error=1 $$t --gtest_brief=1 || exit 1; done

# The parsers of outside input under libFuzzer (clang), with AddressSanitizer and
# UndefinedBehaviorSanitizer; only the fuzz targets and the libraries they need are built.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  -DCORVANE_FUZZ=ON $(WERROR) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run $(FUZZ_BUILD)

check-format: deps
	scripts/check-format

# The web user interface: ESLint, and Prettier's check of its formatting.
check-frontend: deps
	cd frontend && npm run --silent lint

bench: build
	bench/version-startup $(BUILD)/corvane
	bench/script-worker $(BUILD)/corvane
	bench/response-10mib $(BUILD)/corvane
	bench/collection-1000 $(BUILD)/corvane
	bench/mock-server $(BUILD)/corvane
	bench/serve-polling $(BUILD)/corvane
	bench/workbench-paint $(BUILD)/corvane
	bench/import-conversion $(BUILD)
	cmake --build $(BUILD) --target workspace_bench execute_bench grpc_bench git_bench -j $(JOBS)
	node bench/grpc-unary.js $(BUILD)
	$(BUILD)/bench/execute_bench
	CORVANE_BENCH_KEEP=1 $(BUILD)/bench/workspace_bench /tmp/corvane-workspace-bench
	$(BUILD)/bench/git_bench /tmp/corvane-workspace-bench/ws /tmp/corvane-git-bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
