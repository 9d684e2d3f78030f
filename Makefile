# Front door for newcomers: `make run` builds and starts the program, `make test` builds and runs
# every test in the normal and the sanitizer build.
JOBS ?= $(shell nproc)

.PHONY: all build run test test-default test-asan fuzz bench package format clean

all: build

build:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# Builds just the program and sorbel, creates the demo database with sorbel when there is none,
# then starts the program.
run:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target quorvale sorbel
	@if [ ! -f quorvale.DB ] && [ ! -f quorvale.IDX ]; then ./build/tools/sorbel/sorbel create quorvale; fi
	./build/app/quorvale

test: test-default test-asan

test-default:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)
	ctest --preset default

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

bench: build
	@for b in build/bench/*; do if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$b"; "$$b"; fi; done

# The Debian package build-package/quorvale_<version>_<arch>.deb: the programs and their manual
# pages, the libraries (shared) with their headers, CMake package and pkg-config files.
package:
	cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
	  -DQV_TESTS=OFF -DQV_BENCH=OFF >/dev/null
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz build-package
