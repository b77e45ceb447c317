# The DOS viewer's tree: the host's g++ generating 16-bit real-mode code for a 386
# (-m16: 32-bit code with operand prefixes, run in real mode), nasm for the start
# code, and GNU ld with system/dos/dos.ld writing the MZ executable itself.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
# Nothing can be linked before the link script is given: test the compiler on a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The code generation flags are console/dos/CMakeLists.txt's.
