# Two entry points: `make run` builds the program and starts it in the working directory ./work,
# `make test` builds it and runs every test, once normally and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
JOBS ?= 2

.PHONY: run test build build-asan bench clean

run: build
	./build/kz7setup --init work --samples
	cd work && ../build/kz7setup

build:
	@tools/deps.sh
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build --parallel $(JOBS)

build-asan:
	@tools/deps.sh
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKZ7_SANITIZE=ON >/dev/null
	cmake --build build-asan --parallel $(JOBS)

test: build build-asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

bench:
	@tools/deps.sh
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKZ7_BENCH=ON >/dev/null
	cmake --build build-bench --parallel $(JOBS)
	@for b in build-bench/bench/*; do echo "== $$b"; $$b; done

clean:
	rm -rf build build-asan build-bench
