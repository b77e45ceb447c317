# Front door: `make` builds everything into build/, `make test` installs what is
# missing and runs every test, `make demo` shows the demo container.
BUILD := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all test deps demo bench fuzz clean

all: $(BUILD)/build.ninja
	cmake --build $(BUILD)

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

deps:
	sh tools/install-deps.sh

test: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j2

# Builds everything (the demo container build/demo included) and runs the demo in
# this terminal; the viewer's normal end is status 154.
demo: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	@test -x $(BUILD)/demo || { echo "make demo: $(BUILD)/demo was not packed: the terminal viewer (target tessera) is missing" >&2; exit 1; }
	@$(BUILD)/demo || [ $$? -eq 154 ]

# Tessera against less -R in one pseudo-terminal; prints a table and writes
# build/bench/results.csv. Takes a few minutes.
bench: deps
	sh tools/install-deps.sh python3 less
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	python3 bench/bench.py $(BUILD)

# Runs every libFuzzer harness of fuzz/ for FUZZ_SECONDS each (FUZZ_HARNESSES: some
# of them), built with clang in a tree of its own; see README, Fuzzing.
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES ?=
fuzz: deps
	cmake -S . -B $(BUILD)/fuzzing -G Ninja -DTESSERA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(BUILD)/fuzzing
	sh fuzz/run.sh $(BUILD)/fuzzing $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

clean:
	rm -rf $(BUILD)
