# Entry points for operators and developers. See README.md.
BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_FUZZ ?= build-fuzz
BUILD_PKG  ?= build-package
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# Developer builds treat warnings as errors; a plain cmake build does not.
DEV        := -DORVA_WERROR=ON

.PHONY: all deps deps-build deps-package build build-san test test-normal test-san \
        test-matrix demo demo-fieldview demo-host package bench fuzz clean

all: build

# What each command needs from Debian's packages, installed when missing
# (tools/setup-deps holds the list; with everything present it does nothing).
deps:
	@tools/setup-deps test
deps-build:
	@tools/setup-deps build
deps-package:
	@tools/setup-deps package

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=ON $(DEV)
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVA_SANITIZE=ON $(DEV)
	cmake --build $(BUILD_SAN) -j $(JOBS)

# A build for the tests, kept quiet: its output goes to DIR/test-build.log,
# shown whole when the build fails. The packages are checked first, outside
# the log, as sudo may ask for a password.
define test-build
	@tools/setup-deps test
	@echo "Building $(1)/ ($(3)) ..."
	@mkdir -p $(1)
	@$(MAKE) --no-print-directory $(2) > $(1)/test-build.log 2>&1 \
	  || { cat $(1)/test-build.log; echo "The build of $(1)/ failed; its log: $(1)/test-build.log"; exit 1; }
endef

# tools/run-tests prints every failing test's output and one line of counts;
# ctest's whole output stays in DIR/ctest.log.
test-normal:
	$(call test-build,$(BUILD),build,normal)
	@tools/run-tests -j $(JOBS) $(BUILD)

test-san:
	$(call test-build,$(BUILD_SAN),build-san,AddressSanitizer and UndefinedBehaviorSanitizer)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  tools/run-tests -j $(JOBS) $(BUILD_SAN)

# The whole suite twice: a normal build and one under the sanitizers.
test: test-normal test-san

# Every build type with gcc and clang, each built with warnings as errors
# and tested (build-matrix/; several minutes, so not part of `make test`).
test-matrix:
	.ci/matrix build-matrix $(JOBS)

# The demo builds only what it runs and keeps its build quiet: the log,
# $(BUILD)/demo-build.log, is shown when the build fails. A build directory
# made here leaves the tests out, so that GoogleTest is not needed.
define demo-build
	@echo "Building $(1) in $(BUILD)/ ..."
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) $(CMAKE_GEN) -DORVA_MKHOST=ON \
	     $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_TESTS=OFF) && \
	   cmake --build $(BUILD) -j $(JOBS) --target $(1); } > $(BUILD)/demo-build.log 2>&1 \
	  || { cat $(BUILD)/demo-build.log; exit 1; }
endef

# A small sample host under $(BUILD)/demo-host, made afresh every time from
# sample/*.host; the directory stands for drive C:.
DEMO_HOST := $(abspath $(BUILD))/demo-host
DEMO_ENV  := BBSMES='C:\BBS\' BBSTXT='C:\BBS\' ORVA_DRIVE_C='$(DEMO_HOST)' ORVA_CONSOLE=auto
define demo-host-write
	@rm -rf '$(DEMO_HOST)'
	@for f in sample/*.host; do $(BUILD)/bin/mkhost "$$f" '$(DEMO_HOST)' || exit 1; done
	@echo "Sample host written to $(DEMO_HOST) (drive C:); running with $(DEMO_ENV)"
endef

demo-host: deps-build
	$(call demo-build,mkhost)
	$(demo-host-write)

# Purge one database of the sample host interactively.
demo: deps-build
	$(call demo-build,purge mkhost)
	$(demo-host-write)
	@cd '$(DEMO_HOST)' && env $(DEMO_ENV) '$(abspath $(BUILD))/bin/purge'

# Show the field layouts of the sample host interactively.
demo-fieldview: deps-build
	$(call demo-build,fieldview mkhost)
	$(demo-host-write)
	@cd '$(DEMO_HOST)' && env $(DEMO_ENV) '$(abspath $(BUILD))/bin/fieldview'

# The Debian package (the programs, their manual pages, the README, the
# copyright file and the changelog under /usr) from a Release build of the
# programs alone, built with Debian's hardening flags, and what it holds;
# lintian (which `make package` installs, `make test` does not) checks it.
# The maintainer is required, and checked before anything is installed or
# built:
#   make package MAINTAINER='Name <address>'
# (or DEBFULLNAME and DEBEMAIL, or the one an earlier run kept in
# $(BUILD_PKG)/).
export MAINTAINER
package:
	@maintainer="$${MAINTAINER:-$${DEBEMAIL:-}}"; \
	if [ -z "$$maintainer" ] && [ -f '$(BUILD_PKG)/CMakeCache.txt' ]; then \
	  maintainer="$$(sed -n 's/^ORVA_PACKAGE_MAINTAINER:[A-Z]*=//p' '$(BUILD_PKG)/CMakeCache.txt')"; \
	fi; \
	if [ -z "$$maintainer" ]; then \
	  echo "make package: the package needs a maintainer, the person who answers for it:" \
	       "make package MAINTAINER='Name <address>' (or DEBFULLNAME and DEBEMAIL in the" \
	       "environment); nothing was built" >&2; \
	  exit 1; \
	fi
	@tools/setup-deps package
	cxxflags=""; ldflags=""; \
	if command -v dpkg-buildflags >/dev/null 2>&1; then \
	  export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  cxxflags="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)"; \
	  ldflags="$$(dpkg-buildflags --get LDFLAGS)"; \
	fi; \
	cmake -S . -B $(BUILD_PKG) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVA_TESTS=OFF \
	  "-DCMAKE_CXX_FLAGS=$$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$$ldflags" \
	  $${MAINTAINER:+"-DORVA_PACKAGE_MAINTAINER=$$MAINTAINER"}
	cmake --build $(BUILD_PKG) -j $(JOBS)
	cd $(BUILD_PKG) && cpack -G DEB
	dpkg-deb --info $(BUILD_PKG)/orva-tools_*.deb
	dpkg-deb --contents $(BUILD_PKG)/orva-tools_*.deb
	@if command -v lintian >/dev/null 2>&1; then \
	  echo "lintian $(BUILD_PKG)/orva-tools_*.deb"; lintian $(BUILD_PKG)/orva-tools_*.deb; \
	else echo "lintian is not installed: the package was not checked"; fi

# Benchmarks (not part of the tests): purge against a plain POSIX baseline and
# fieldview's start-up; prints a Markdown table. Settings: see bench/run.sh.
bench:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVA_BENCH=ON $(DEV)
	cmake --build $(BUILD) -j $(JOBS)
	bench/run.sh $(BUILD)

# Every fuzz harness under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, FUZZ_SECONDS each, FUZZ_PARALLEL at a time
# (clang). The seed corpora themselves run in the test suite.
FUZZ_SECONDS  ?= 60
FUZZ_PARALLEL ?= 6
fuzz:
	cmake -S . -B $(BUILD_FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV) \
	  -DCMAKE_CXX_COMPILER=clang++ -DORVA_TESTS=OFF -DORVA_FUZZ=ON \
	  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	fuzz/run_fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_PKG) build-matrix
