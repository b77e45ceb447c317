# Front door: `make` builds everything into build/, `make test` installs what is
# missing and runs every test, `make demo` shows the demo container.
BUILD := build
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release

.PHONY: all test deps demo bench clean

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

demo: all
	@echo "The demo container comes with the packer."

clean:
	rm -rf $(BUILD)
