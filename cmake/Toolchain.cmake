# Compiler settings shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The launcher sets the sloppiness that lets ccache cache files compiled against a precompiled header.
  set(CMAKE_CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/ccache-launcher")
endif()

add_library(orvane_options INTERFACE)
target_compile_options(orvane_options INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers)
target_include_directories(orvane_options INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(orvane_options INTERFACE ORVANE_VERSION="${PROJECT_VERSION}")
if(ORVANE_WERROR)
  # GCC 12 reports -Wrestrict, -Wmaybe-uninitialized and -Warray-bounds from inside libstdc++ (std::string,
  # std::regex, std::function) at higher optimisation, under the sanitizers and with the precompiled headers;
  # they stay warnings, not errors.
  target_compile_options(orvane_options INTERFACE -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=array-bounds>)
endif()

if(ORVANE_SANITIZE)
  # The vptr check misreads classes of shared libraries built with hidden visibility (fmt's buffer) as having
  # invalid vtables; every other check of UndefinedBehaviorSanitizer stays on.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
