# The cross targets (DOS, Windows, the browser) each get a build tree of their own
# under build/<target>/, configured with cmake/toolchains/<target>.cmake and built
# as an external project of the host tree, so that `make` stays one command. The
# product is copied to build/ (build/tessera-dos.exe, ...). A target whose tools
# are missing is skipped with one line saying why; `make test` installs the tools
# first, so it skips none.
include(ExternalProject)

# tessera_cross_target(NAME PRODUCT FOUND WHY): builds console/NAME/ for the target
# NAME when FOUND is true, else prints that it was skipped and WHY. PRODUCT is the
# file the target's tree leaves in its build directory (build/NAME/PRODUCT, which
# other steps of the host tree may depend on); it is copied to build/.
# Defines the target tessera_NAME.
function(tessera_cross_target name product found why)
    if(NOT found)
        message(STATUS "skipping the ${name} viewer: ${why}")
        return()
    endif()
    ExternalProject_Add(tessera_${name}
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
        CMAKE_ARGS -G Ninja -DTESSERA_TARGET=${name} -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchains/${name}.cmake
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/${name}/${product}
        INSTALL_COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/${name}/${product} ${CMAKE_BINARY_DIR}/${product}
        USES_TERMINAL_BUILD ON)
    set_property(DIRECTORY APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${CMAKE_BINARY_DIR}/${product})
endfunction()
