# The two commands of the README. Each installs what is missing, builds and runs.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: run test deps build build-asan test-asan bench clean

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The bundled example: a small local API (examples/peer.py) and a workspace that runs against
# it as a collection, with checks, an extracted value, a bearer token and a test script.
run: build
	@python3 examples/peer.py 47615 & peer=$$!; trap "kill $$peer" EXIT; sleep 0.5; \
	$(BUILD)/corvane run --workspace examples/demo --environment local --data-dir $(BUILD)/example-data \
	  | python3 -m json.tool --no-ensure-ascii

# The tests run twice: once in the normal build and once built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a separate folder. SANITIZE=0 skips the second pass while
# iterating locally.
SANITIZE ?= 1
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
ifneq ($(SANITIZE),0)
	$(MAKE) --no-print-directory test-asan
endif

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	bench/version-startup $(BUILD)/corvane
	bench/script-worker $(BUILD)/corvane
	bench/response-10mib $(BUILD)/corvane
	bench/collection-1000 $(BUILD)/corvane
	cmake --build $(BUILD) --target workspace_bench -j $(JOBS)
	$(BUILD)/bench/workspace_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
