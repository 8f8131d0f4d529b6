# Warnings and sanitizers that every target of ours gets.
add_library(sonabel_options INTERFACE)
target_compile_options(sonabel_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
target_compile_definitions(sonabel_options INTERFACE
  QT_NO_KEYWORDS QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_CAST_FROM_ASCII)
target_include_directories(sonabel_options INTERFACE ${PROJECT_SOURCE_DIR})
# Debug information names the source folder as ".", so that an object does not depend on where
# the clone is: builds are reproducible, and ccache shares compiles between clones.
target_compile_options(sonabel_options INTERFACE -fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
# lld where it is installed: it links a test several times faster than the default linker
# (about 0.7 s of processor against 2.6 s for one of the forms' tests, with their debug
# information), and a fresh build links over a hundred of them.
find_program(SONABEL_LLD ld.lld)
if(SONABEL_LLD)
  target_link_options(sonabel_options INTERFACE -fuse-ld=lld)
endif()
if(SONABEL_SANITIZE)
  target_compile_options(sonabel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(sonabel_options INTERFACE -fsanitize=address,undefined)
endif()
# In the fuzz build all of our code carries the fuzzer's coverage and the sanitizers, so the
# fuzz targets link the product's own libraries and the fuzzer is steered by their branches.
if(SONABEL_FUZZ)
  target_compile_options(sonabel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(sonabel_options INTERFACE -fsanitize=address,undefined)
endif()
if(SONABEL_TSAN)
  target_compile_options(sonabel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(sonabel_options INTERFACE -fsanitize=thread)
endif()

# sonabel_add_library(name [SHARED] SOURCES ... LIBS ...)
# SHARED for what the program and its sound module must hold once between them; it is
# installed among the program's private libraries.
function(sonabel_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PUBLIC sonabel_options ${ARG_LIBS})
endfunction()

# sonabel_add_test(name SOURCES ... LIBS ... [ENV VAR=value ...] [X11])
# Every test runs on Qt's offscreen platform with SDL's disk audio driver and a runtime folder
# of its own, which is also its working folder and holds the samples its device writes, so no
# test needs a display or a sound card, none touches the user's, and tests run side by side
# without sharing a path.
# X11 runs the test in a private virtual X server instead, for what the offscreen platform
# cannot do (drag and drop between windows). Each test is labelled with its folder's name
# (forms, sound, files, ...), so a build can run one layer's tests with `ctest -L`; X11 tests
# are labelled x11 too.
# GIO is kept to local files (GIO_USE_VFS=local): with gvfs installed, a GIO call would start
# its daemons and a FUSE mount that outlive the test; no test here needs a share.
# Under ThreadSanitizer the suppressions in tests/support/tsan-qt.supp apply to every test.
function(sonabel_add_test name)
  cmake_parse_arguments(ARG "X11" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE sonabel_options Qt6::Test ${ARG_LIBS})
  if(ARG_X11)
    add_test(NAME ${name} COMMAND xvfb-run -a $<TARGET_FILE:${name}>)
    list(APPEND ARG_ENV QT_QPA_PLATFORM=xcb)
    list(APPEND ARG_LABELS x11)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(runtime ${PROJECT_BINARY_DIR}/test-runtime/${name})
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  # Later entries win, so a test's own ENV overrides these defaults.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} WORKING_DIRECTORY ${runtime}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GIO_USE_VFS=local;SDL_AUDIODRIVER=disk;SDL_DISKAUDIOFILE=${runtime}/audio.raw;XDG_RUNTIME_DIR=${runtime};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan-qt.supp;${ARG_ENV}")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  list(APPEND ARG_LABELS ${folder})
  list(REMOVE_DUPLICATES ARG_LABELS)
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
