# Compiler settings shared by every target of the project.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# LLVM's linker links the large sanitizer executables in about half the CPU time of the default one (the shell:
# 5.9 s against 10.7 s). MinGW keeps its own.
find_program(ORVANE_LLD ld.lld)
if(ORVANE_LLD AND NOT WIN32)
  add_link_options(-fuse-ld=lld)
endif()

add_library(orvane_options INTERFACE)
target_compile_options(orvane_options INTERFACE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wno-missing-field-initializers)
target_include_directories(orvane_options INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(orvane_options INTERFACE ORVANE_VERSION="${PROJECT_VERSION}")
if(ORVANE_WERROR)
  # GCC 12 reports -Wrestrict and -Wmaybe-uninitialized from inside libstdc++ (std::string, std::regex,
  # std::function) at higher optimisation and under the sanitizers; they stay warnings, not errors.
  target_compile_options(orvane_options INTERFACE -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endif()

if(WIN32)
  # MinGW has no futex, and libstdc++ 12's atomic wait there can miss a wake and sleep for ever. std::semaphore
  # waits on it, and std::stop_callback waits on a semaphore when a stop runs it meanwhile (a jthread's end): the
  # POSIX semaphore of winpthreads instead. std::latch and std::barrier wait on it directly; vpn_core::Latch
  # (core/base/latch.h) stands for std::latch, and scripts/check-includes keeps <latch> and <barrier> out.
  add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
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
