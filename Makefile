# The two commands of the README: `make test` and `make demo`.
PRESETS := native win64 win32
RUNTIMES := build/win64/resources/setup.exe build/win32/resources/setup.exe

.PHONY: all deps build test test-native test-win64 demo clean $(addprefix build-,$(PRESETS))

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

test: build
	@scripts/check-runtime-images.sh $(RUNTIMES)
	@ctest --preset native -j2
	@scripts/with-wine.sh ctest --preset win64

test-native: deps build-native
	@ctest --preset native -j2

test-win64: deps build-win64
	@scripts/with-wine.sh ctest --preset win64

demo: build
	@scripts/demo.sh

clean:
	rm -rf build out
