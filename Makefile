# The two commands of the README: `make test` and `make demo`.
PRESETS := native win64 win32
RUNTIMES := build/win64/resources/setup.exe build/win32/resources/setup.exe

.PHONY: all deps build test test-native test-win64 test-win32 demo clean install package test-package $(addprefix build-,$(PRESETS))

all: build

deps:
	@scripts/install-deps.sh

build: deps $(addprefix build-,$(PRESETS))

define preset_rule
build-$(1):
	@cmake --preset $(1) >/dev/null
	@cmake --build --preset $(1)
endef
$(foreach p,$(PRESETS),$(eval $(call preset_rule,$(p))))

# The package is made first so that its install test runs too. The 32-bit
# tests run emulated; scripts/with-i686.sh builds their environment the first
# time (a few minutes, then cached in build/i686).
test: build package build-fuzz
	@scripts/check-runtime-images.sh $(RUNTIMES)
	@ctest --preset native -j2
	@ctest --preset win64
	@scripts/with-i686.sh ctest --preset win32
	@scripts/fuzz-briefly.sh $(FUZZ_SECONDS)

# The fuzz preset (clang, ASan and UBSan) is built by nothing else; each of its
# targets then runs FUZZ_SECONDS on a copy of its seed corpus, and a finding
# fails the run.
FUZZ_SECONDS ?= 30
.PHONY: build-fuzz test-fuzz
$(eval $(call preset_rule,fuzz))

test-fuzz: deps build-fuzz
	@scripts/fuzz-briefly.sh $(FUZZ_SECONDS)

test-native: deps build-native
	@ctest --preset native -j2

test-win64: deps build-win64
	@ctest --preset win64

# The native build packages the setups that the 32-bit tests install.
test-win32: deps build-native build-win32
	@scripts/with-i686.sh ctest --preset win32

demo: build
	@scripts/demo.sh

# mksetup in $(PREFIX)/bin; both runtimes and the artwork in $(PREFIX)/share/mksetup.
# The native preset installs them all: the runtimes come from the Windows build trees.
PREFIX ?= /usr/local
install: build
	@cmake --install build/native --prefix $(PREFIX)

# out/mksetup_<version>_amd64.deb, the runtimes inside.
package: build
	@mkdir -p out
	@cpack --config build/native/CPackConfig.cmake -B build/native/package >/dev/null
	@cp build/native/package/mksetup_*_amd64.deb out/
	@ls out/mksetup_*_amd64.deb

test-package: package
	@ctest --preset native -R package_install

clean:
	@# Nothing may stay mounted inside build/ when it goes.
	@if grep -q " $(CURDIR)/build/" /proc/self/mounts; then \
	  echo "clean: something is mounted under build/; not removing it" >&2; exit 1; fi
	rm -rf build out
