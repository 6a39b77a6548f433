# Thin wrapper around the CMake presets. Every target installs what is
# missing first (scripts/setup.sh, Debian packages only).
PRESETS := native native-143 aarch64 armv7
# The sanitizer build whose tests make test also runs.
SANITIZER_PRESETS := asan
# Built on demand only (make build-debug, make test-debug, make tsan).
EXTRA_PRESETS := debug tsan fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# Tests at a time: twice the cores, since most of them wait on children,
# servers and pipes rather than compute (tests that must run alone say so
# in CMakeLists.txt).
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

.PHONY: demo help device-check powercut soak-live fuzz setup build format-check $(addprefix build-,$(PRESETS) $(SANITIZER_PRESETS) $(EXTRA_PRESETS)) test test-debug tsan run dist dist-check release bench format clean

# The targets, one line each.
help:
	@echo "make run            build the program alone and start it in run/ (ARGS='--help' lists its options)"
	@echo "make demo           the program against a local stand-in for the service: play, pause, seek, menus"
	@echo "make test           every preset's build and tests (ARM under qemu-user, the suite again under"
	@echo "                    ASan and UBSan), the layout and the deliverables; CI=true makes a test that"
	@echo "                    cannot run here (no root, no namespaces, a missing tool) a failure"
	@echo "make build          the native build (build-PRESET for one preset: $(PRESETS) $(SANITIZER_PRESETS) $(EXTRA_PRESETS))"
	@echo "make test-debug     the debug build's tests"
	@echo "make tsan           the suite under ThreadSanitizer"
	@echo "make fuzz           every fuzz target for FUZZ_SECONDS seconds (default 60)"
	@echo "make bench          the benchmarks, as ratios of one run"
	@echo "make dist           the two static programs and the app package in dist/"
	@echo "make release        the update server's tree in release/"
	@echo "make device-check   both deliverables played on emulated handhelds"
	@echo "make powercut       power cuts on a card image (root)"
	@echo "make soak-live      an hour of a live stream's background audio, sped up"
	@echo "make format         apply the layout; make format-check checks it"
	@echo "make clean          remove build/, dist/, run/ and release/"
	@echo "On a bare Debian machine ./mirabel TARGET installs make and the rest first."

setup:
	@bash scripts/setup.sh

# One rule per preset (pattern rules do not apply to phony targets).
define preset_rule
build-$(1): setup
	@cmake --preset $(1) >/dev/null
	@cmake --build --preset $(1) -j $(JOBS)
endef
$(foreach p,$(PRESETS) $(SANITIZER_PRESETS) $(EXTRA_PRESETS),$(eval $(call preset_rule,$(p))))

build: build-native

# Every build, then every test of each (the ARM ones under qemu-user, the
# whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer),
# then the two deliverables themselves and the sources' layout.
# The last line sums them up: every test of every preset, the layout and the
# deliverables (skipped tests are listed with what was not run).
test: build-native build-native-143 build-aarch64 build-armv7 build-asan
	@status=0; layout=pass; deliverables=pass; \
	$(MAKE) --no-print-directory format-check || { status=1; layout=fail; }; \
	for p in $(PRESETS) $(SANITIZER_PRESETS); do \
	  echo "=== tests: $$p"; \
	  rm -f build/$$p/junit.xml; \
	  ctest --preset $$p --no-tests=error -j $(TEST_JOBS) --output-junit $(CURDIR)/build/$$p/junit.xml || status=1; \
	done; \
	$(MAKE) --no-print-directory dist-check || { status=1; deliverables=fail; }; \
	python3 scripts/test_summary.py --check layout=$$layout --check deliverables=$$deliverables \
	  $(foreach p,$(PRESETS) $(SANITIZER_PRESETS),$(p)=build/$(p)/junit.xml) || status=1; \
	exit $$status

# Every libFuzzer target for FUZZ_SECONDS seconds, seeded from the project's
# fixtures and the recorded answers beside it; corpora and crash files stay
# in build/fuzz/. Not part of `make test`.
fuzz:
	@bash scripts/setup.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

# The whole suite under ThreadSanitizer (not part of `make test`).
tsan: build-tsan
	@ctest --preset tsan --no-tests=error -j $(TEST_JOBS)

# The debug build and its tests (not part of `make test`).
test-debug: build-debug
	@ctest --preset debug --no-tests=error -j $(TEST_JOBS)

# Applies the project's layout (.clang-format) to every source file.
format:
	@bash scripts/layout.sh apply

# Every source file already has the project's layout (make format applies it).
format-check: setup
	@echo "=== layout"
	@bash scripts/layout.sh check

# The native program alone (no tests, no benchmarks), started in a working
# folder of its own (run/, ignored by git).
run: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS) --target mirabel
	@mkdir -p run
	@cd run && ../build/native/mirabel $(ARGS)

# The native program against a local stand-in for the service (the device
# check's test pattern, clip and live stream), to try playback in the
# simulator (root: namespaces and port 443). ARGS go to the program.
demo: setup
	@cmake --preset native >/dev/null
	@cmake --build --preset native -j $(JOBS) --target mirabel
	@python3 scripts/demo.py $(if $(ARGS),-- $(ARGS))

# Both deliverables play a video on an emulated handheld (Debian's ARM
# kernels under qemu-system, prepared once in ~/.cache/mirabel-device-check);
# screen dumps and logs in build/device/<arch>/. Not part of `make test`.
device-check: dist
	@python3 scripts/device_check.py $(DEVICE_CHECK_ARGS)

# The power-cut harness (root; outside make test): the native program on a
# loop-mounted ext4 card whose image is copied at chosen moments of a
# download and of an install, each copy checked by starting the program on
# it (scripts/powercut.py says what it cannot show).
powercut: build-native
	@python3 scripts/powercut.py build/native/mirabel

# Background audio of a live stream for an hour of the stream, sped up
# (SOAK_SECONDS of wall time, 200 by default). Not part of `make test`.
soak-live: build-native
	@bash scripts/soak_live.sh build/native $(or $(SOAK_SECONDS),200)

dist: build-aarch64 build-armv7
	@mkdir -p dist
	@cp build/aarch64/mirabel dist/mirabel-aarch64
	@cp build/armv7/mirabel dist/mirabel-armv7
	@aarch64-linux-gnu-strip dist/mirabel-aarch64
	@arm-linux-gnueabihf-strip dist/mirabel-armv7
	@bash scripts/package.sh dist/mirabel-aarch64 dist/mirabel.zip
	@file dist/mirabel-aarch64 dist/mirabel-armv7 dist/mirabel.zip

# The update server's static tree (deploy/README.md), its packages signed
# with the release key whose file MIRABEL_RELEASE_KEY names; without it no
# release is made (and nothing is built for one).
ifneq ($(filter release,$(MAKECMDGOALS)),)
ifeq ($(MIRABEL_RELEASE_KEY),)
$(error make release needs MIRABEL_RELEASE_KEY, the release key's file (outside the repository): no release is made unsigned)
endif
endif
release: dist
	@bash scripts/release.sh release dist/mirabel.zip 1.4.4
	@find release -type f

# Both deliverables are static ARM programs that answer --version under qemu.
dist-check: dist
	@echo "=== deliverables"
	@file dist/mirabel-aarch64 | grep -q 'ARM aarch64.*statically linked'
	@file dist/mirabel-armv7 | grep -q 'ARM, EABI5.*statically linked'
	@qemu-aarch64-static dist/mirabel-aarch64 --version | tail -n 1 | grep -qx 'MIRABEL Native v0.1.0 for TrimUI (Direct Framebuffer)'
	@qemu-arm-static dist/mirabel-armv7 --version | tail -n 1 | grep -qx 'MIRABEL Native v0.1.0 for TrimUI (Direct Framebuffer)'
	@strings dist/mirabel-aarch64 | grep -qx '1.4.4'
	@strings dist/mirabel-armv7 | grep -qx '1.4.3'
	@unzip -Z1 dist/mirabel.zip | sort | tr '\n' ' ' | grep -qx 'mirabel/ mirabel/assets/ mirabel/assets/regular.ttf mirabel/assets/regular.ttf.LICENSE mirabel/bin/ mirabel/bin/mirabel mirabel/certs/ mirabel/certs/ca-bundle.pem mirabel/config.json mirabel/icon.png mirabel/launch.sh '
	@echo "deliverables: 3 passed, 0 failed"

bench: build-native
	@build/native/mirabel_bench --benchmark_out=build/native/bench.json --benchmark_out_format=json $(BENCH_ARGS)
	@python3 scripts/bench_ratios.py build/native/bench.json
	@bash bench/thumbnail_memory.sh build/native/mirabel

clean:
	rm -rf build dist run release
