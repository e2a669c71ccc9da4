# make run: install what is missing, build, start the launcher.
# make test: the same set-up, then every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench caos test-asan test-tsan fuzz paquete captura clean windows test-windows instalador-windows

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j$(JOBS)

run: build
	./$(BUILD)/bin/Vantorel

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The benchmark programs (build/bin/…), which the build leaves out.
bench: configure
	cmake --build $(BUILD) -j$(JOBS) --target bench

# The chaos test for its full ten minutes (`make test` runs it for two).
caos: build
	cd $(BUILD) && VANTOREL_CAOS_SEGUNDOS=600 ctest -R '^caos_test$$' --output-on-failure

# Sanitizer suites: ASan+UBSan over every test, TSan over unit and integration.
test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan -j$(JOBS)

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j$(JOBS)
	ctest --preset tsan -j$(JOBS)

# The Windows build (mingw-w64), and its tests under Wine in a prefix of the
# build's own (build-windows/wine).
windows:
	bash scripts/install-deps --windows
	cmake --preset windows
	cmake --build --preset windows -j$(JOBS)

test-windows: windows
	xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
	  sh -c 'VANTOREL_PANTALLA_WINE=$$DISPLAY ctest --preset windows -j$(JOBS)'

# The Windows installer of that build:
# build-windows/Vantorel-<version>-windows-x86_64-setup.exe.
instalador-windows: windows
	cmake --build --preset windows --target instalador-windows

# Every libFuzzer target for FUZZ_SECONDS each (clang is installed on demand).
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/install-deps --fuzz
	bash scripts/fuzz $(FUZZ_SECONDS)

# The Debian package of this build, and the README's screenshot.
paquete: build
	bash scripts/paquete-deb $(BUILD)

captura: build
	bash scripts/captura $(BUILD) docs/captura.png

clean:
	rm -rf $(BUILD)
