# Thin wrapper around the CMake presets. Every target installs what is
# missing first (scripts/setup.sh, Debian packages only).
PRESETS := native aarch64 armv7
JOBS ?= $(shell nproc)

.PHONY: setup build $(addprefix build-,$(PRESETS)) test run dist bench clean

setup:
	@bash scripts/setup.sh

# One rule per preset (pattern rules do not apply to phony targets).
define preset_rule
build-$(1): setup
	@cmake --preset $(1) >/dev/null
	@cmake --build --preset $(1) -j $(JOBS)
endef
$(foreach p,$(PRESETS),$(eval $(call preset_rule,$(p))))

build: build-native

# All three builds, then every test of each: the ARM ones under qemu-user.
test: build-native build-aarch64 build-armv7
	@status=0; \
	for p in $(PRESETS); do \
	  echo "=== tests: $$p"; \
	  ctest --preset $$p --no-tests=error || status=1; \
	done; \
	exit $$status

# The native program in a working folder of its own (run/, ignored by git).
run: build-native
	@mkdir -p run
	@cd run && ../build/native/mirabel $(ARGS)

dist: build-aarch64 build-armv7
	@mkdir -p dist
	@cp build/aarch64/mirabel dist/mirabel-aarch64
	@cp build/armv7/mirabel dist/mirabel-armv7
	@aarch64-linux-gnu-strip dist/mirabel-aarch64
	@arm-linux-gnueabihf-strip dist/mirabel-armv7
	@file dist/mirabel-aarch64 dist/mirabel-armv7

bench: build-native
	@build/native/mirabel_bench --benchmark_out=build/native/bench.json --benchmark_out_format=json $(BENCH_ARGS)
	@python3 scripts/bench_ratios.py build/native/bench.json

clean:
	rm -rf build dist run
