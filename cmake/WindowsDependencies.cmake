# The Windows build's libraries: static MinGW builds of Debian's sources by scripts/build-windows-deps, in a
# prefix outside the clone (ORVANE_WINDOWS_DEPS, which scripts/check-windows passes), and MinGW's own zlib. The
# targets carry the names the Linux build's find modules give, so core/ and desktop/ link the same names.
set(ORVANE_WINDOWS_DEPS "" CACHE PATH "Prefix of the libraries built by scripts/build-windows-deps")
if(NOT EXISTS "${ORVANE_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "The Windows build needs the libraries of scripts/build-windows-deps: configure with "
    "-DORVANE_WINDOWS_DEPS=\"$(scripts/build-windows-deps)\", or run scripts/check-windows.")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${ORVANE_WINDOWS_DEPS}")
# Never a package configuration file of the machine's own (Linux) libraries.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_package(Threads REQUIRED)
find_package(fmt REQUIRED CONFIG)
find_package(spdlog REQUIRED CONFIG)

# A static library of the prefix (or of MinGW's own folder), with what it needs after it on the link line.
function(orvane_windows_library target)
  cmake_parse_arguments(PARSE_ARGV 1 library "" "" "FILES;LINK;DEFINES")
  set(paths "")
  foreach(file IN LISTS library_FILES)
    set(path "")
    foreach(folder IN ITEMS "${ORVANE_WINDOWS_DEPS}/lib" /usr/x86_64-w64-mingw32/lib)
      if(NOT path AND EXISTS "${folder}/lib${file}.a")
        set(path "${folder}/lib${file}.a")
      endif()
    endforeach()
    if(NOT path)
      message(FATAL_ERROR "lib${file}.a is in neither ${ORVANE_WINDOWS_DEPS}/lib nor MinGW's folder")
    endif()
    list(APPEND paths "${path}")
  endforeach()
  list(POP_FRONT paths first)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${first}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORVANE_WINDOWS_DEPS}/include"
    INTERFACE_LINK_LIBRARIES "${paths};${library_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${library_DEFINES}")
endfunction()

orvane_windows_library(ZLIB::ZLIB FILES z)
orvane_windows_library(OpenSSL::Crypto FILES crypto LINK ws2_32 crypt32 user32 advapi32 bcrypt)
orvane_windows_library(OpenSSL::SSL FILES ssl LINK OpenSSL::Crypto)
orvane_windows_library(CURL::libcurl FILES curl LINK OpenSSL::SSL ws2_32 crypt32 bcrypt wldap32 iphlpapi
  DEFINES CURL_STATICLIB)
orvane_windows_library(LibArchive::LibArchive FILES archive LINK ZLIB::ZLIB bcrypt DEFINES LIBARCHIVE_STATIC)
orvane_windows_library(PkgConfig::IDN2 FILES idn2 unistring)
orvane_windows_library(PkgConfig::RE2 FILES re2)
orvane_windows_library(PkgConfig::SODIUM FILES sodium DEFINES SODIUM_STATIC)
orvane_windows_library(PkgConfig::BROTLI FILES brotlidec-static brotlienc-static brotlicommon-static)

# Header-only: the machine's JSON library (only its own folder, never /usr/include as a whole) and the whole
# cpp-httplib header of its source package.
set(header_folder "${PROJECT_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${header_folder}")
file(CREATE_LINK /usr/include/nlohmann "${header_folder}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${header_folder}")
