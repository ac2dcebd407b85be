find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# velmora_library(NAME [INCLUDES dir...] [DEPS target...] [PRIVATE_DEPS target...])
# One static library per folder, made of every .c/.cpp below it; a folder with
# no sources yet is an interface target so that dependants still configure.
# DEPS are what the folder's headers expose; PRIVATE_DEPS only its sources use.
function(velmora_library name)
  cmake_parse_arguments(V "" "" "INCLUDES;DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(pattern IN LISTS V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  set(incs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d IN LISTS V_INCLUDES)
    list(APPEND incs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${incs})
    target_link_libraries(${name} PUBLIC ${V_DEPS} Threads::Threads)
    target_link_libraries(${name} PRIVATE ${V_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${incs})
    target_link_libraries(${name} INTERFACE ${V_DEPS} Threads::Threads)
  endif()
endfunction()

# The account kit, its view layer and the stores leave nothing for the exit handlers:
# their statics are never destroyed, or have nothing to destroy. Clang
# refuses a global there that the exit handlers would destroy (gcc has no
# such warning; the clang build, tools/fuzz.sh, builds those folders).
set(VELMORA_NO_EXIT_DESTRUCTORS $<$<CXX_COMPILER_ID:Clang>:-Wexit-time-destructors>)

# velmora_test(NAME DEPS target... [EXCLUDE regex...])
# One GoogleTest executable per tested folder, made of every .cpp in the
# calling test folder (recursively, less what EXCLUDE matches: a sub-folder
# that is a test executable of its own), registered with CTest.
function(velmora_test name)
  cmake_parse_arguments(V "" "SHARDS" "DEPS;ENV;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(pattern IN LISTS V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${V_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VELMORA_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env "ALSOFT_DRIVERS=null;EGL_PLATFORM=surfaceless;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/fixtures/lsan.supp;${V_ENV}")
  if(NOT V_SHARDS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
    return()
  endif()
  # A long suite runs as googletest shards, side by side under ctest -j.
  math(EXPR last "${V_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${name}_${shard} COMMAND ${name})
    set_tests_properties(${name}_${shard} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${V_SHARDS};GTEST_SHARD_INDEX=${shard}" TIMEOUT 600)
  endforeach()
endfunction()

# External libraries, found once for every folder.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.1-c++)
# The interpreter is linked from its static archive: every binder call makes a
# dozen calls into it, which then go straight to it instead of through the
# dynamic linker's tables. (Scripts cannot load native modules, so no second
# copy of the interpreter can come in.)
find_library(VELMORA_LUA_ARCHIVE NAMES liblua5.1-c++.a REQUIRED)
add_library(velmora_lua STATIC IMPORTED)
set_target_properties(velmora_lua PROPERTIES IMPORTED_LOCATION ${VELMORA_LUA_ARCHIVE}
  INTERFACE_LINK_LIBRARIES "m;${CMAKE_DL_LIBS}")
set_target_properties(PkgConfig::LUA PROPERTIES INTERFACE_LINK_LIBRARIES velmora_lua INTERFACE_LINK_OPTIONS "")
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES1 REQUIRED IMPORTED_TARGET glesv1_cm)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(BOX2D REQUIRED IMPORTED_TARGET box2d)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(WPE REQUIRED IMPORTED_TARGET wpe-webkit-1.1 wpebackend-fdo-1.0 wayland-server)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
# Only the tests need GoogleTest (the run command installs no test tools).
if(VELMORA_TESTS)
  find_package(GTest REQUIRED)
endif()

# Libraries opened on first use (LazyLibrary): code builds against their
# headers only, so that the player does not map them at start. Tests that
# call such a library themselves link it.
function(velmora_headers_of name imported)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE $<TARGET_PROPERTY:${imported},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${name} INTERFACE $<TARGET_PROPERTY:${imported},INTERFACE_COMPILE_OPTIONS>)
endfunction()
velmora_headers_of(velmora_sdl2_headers PkgConfig::SDL2)
velmora_headers_of(velmora_xcb_headers PkgConfig::XCB)
velmora_headers_of(velmora_dbus_headers PkgConfig::DBUS)
velmora_headers_of(velmora_mpg123_headers PkgConfig::MPG123)
velmora_headers_of(velmora_sqlite3_headers PkgConfig::SQLITE3)
velmora_headers_of(velmora_glu_headers PkgConfig::GLU)
velmora_headers_of(velmora_crypto_headers OpenSSL::Crypto)
