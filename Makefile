# Two entry points: `make run` builds the program and starts it in the working directory ./work,
# `make test` builds it and runs every test, once normally and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. `make run` installs and builds only what the program needs: a build
# folder it makes is configured without the tests, which `make test` then adds.
# `make install` installs the program under PREFIX (default /usr/local), `make package` makes a
# Debian package of it in build/. `make fuzz` runs the fuzz targets of fuzz/ (clang's libFuzzer) for
# FUZZ_SECONDS and shows what the corpus covers; it is no part of `make test`.
JOBS ?= 2
FUZZ_SECONDS ?= 300
PREFIX ?= /usr/local
# The program and its module body, the targets that `make run`, `install` and `package` build.
PROGRAM_TARGETS = kz7setup report_bix

.PHONY: run test program build build-asan install package bench fuzz clean

run: program
	./build/kz7setup --init work --samples
	install -m 644 build/REPORT.BIX work/REPORT.BIX
	cd work && ../build/kz7setup

# A build folder made here has no tests (no GoogleTest needed); one that has them keeps them.
program:
	@tools/deps.sh
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard build/CMakeCache.txt),,-DKZ7_TESTS=OFF) >/dev/null
	cmake --build build --parallel $(JOBS) --target $(PROGRAM_TARGETS)

build:
	@tools/deps.sh --tests
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKZ7_TESTS=ON >/dev/null
	cmake --build build --parallel $(JOBS)

build-asan:
	@tools/deps.sh --tests
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ7_SANITIZE=ON >/dev/null
	cmake --build build-asan --parallel $(JOBS)

test: build build-asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

install: program
	cmake --install build --prefix $(PREFIX)

# The package holds the program built in build/ (stripped), installed under /usr.
package: program
	@tools/deps.sh dpkg-dev file
	cd build && cpack --config CPackConfig.cmake

bench:
	@tools/deps.sh --bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ7_BENCH=ON >/dev/null
	cmake --build build-bench --parallel $(JOBS)
	@for b in build-bench/bench/*; do echo "== $$b"; $$b; done

# The corpus in build-fuzz/corpus grows from run to run; the coverage is that of the whole corpus.
fuzz:
	@tools/deps.sh clang-14 libclang-rt-14-dev llvm-14
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	cmake --build build-fuzz --parallel $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/keydecoder_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=1024 -dict=fuzz/keydecoder.dict \
	  -print_final_stats=1 build-fuzz/corpus
	rm -f build-fuzz/keydecoder.profraw
	LLVM_PROFILE_FILE=build-fuzz/keydecoder.profraw build-fuzz/keydecoder_cov -runs=0 build-fuzz/corpus >/dev/null 2>&1
	llvm-profdata-14 merge -o build-fuzz/keydecoder.profdata build-fuzz/keydecoder.profraw
	llvm-cov-14 report build-fuzz/keydecoder_cov -instr-profile=build-fuzz/keydecoder.profdata \
	  $(CURDIR)/src/runtime/term/keydecoder.cpp
	mkdir -p build-fuzz/render-corpus
	build-fuzz/render_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -dict=fuzz/render.dict \
	  -rss_limit_mb=1024 -print_final_stats=1 build-fuzz/render-corpus
	rm -f build-fuzz/render.profraw
	LLVM_PROFILE_FILE=build-fuzz/render.profraw build-fuzz/render_cov -runs=0 build-fuzz/render-corpus >/dev/null 2>&1
	llvm-profdata-14 merge -o build-fuzz/render.profdata build-fuzz/render.profraw
	llvm-cov-14 report build-fuzz/render_cov -instr-profile=build-fuzz/render.profdata \
	  $(addprefix $(CURDIR)/src/render/,render.cpp escp.cpp pcl.cpp charsets.cpp)

clean:
	rm -rf build build-asan build-bench build-fuzz
