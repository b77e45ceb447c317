# The browser target: C++ compiled by clang for 32-bit WebAssembly and linked by
# wasm-ld (which clang runs). There is no C library or C++ runtime: the realisation
# in console/web/ and system/web/ brings the little it needs.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
find_program(TESSERA_WEB_CXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_CXX_COMPILER ${TESSERA_WEB_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32)
# No executable can be linked before the flags below: CMake's checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar ar)
