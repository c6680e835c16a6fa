# QuickJS 2021-03-27 as a static C library, from the sources that scripts/install-deps
# unpacks into deps/. It is third-party code: built optimised whatever the build type (the
# tests run scripts through it), with its warnings off, and without the undefined-behaviour
# sanitizer, whose reports on its tagged values and shifts say nothing about our code.
set(QUICKJS_DIR ${PROJECT_SOURCE_DIR}/deps/quickjs_2021_03_27)
if(NOT EXISTS ${QUICKJS_DIR}/quickjs.c)
  message(FATAL_ERROR "QuickJS sources are missing in ${QUICKJS_DIR}: run scripts/install-deps")
endif()

add_library(corvane_quickjs STATIC
  ${QUICKJS_DIR}/quickjs.c ${QUICKJS_DIR}/libregexp.c ${QUICKJS_DIR}/libunicode.c
  ${QUICKJS_DIR}/cutils.c ${QUICKJS_DIR}/libbf.c)
target_compile_definitions(corvane_quickjs PRIVATE
  _GNU_SOURCE CONFIG_VERSION="2021-03-27" CONFIG_BIGNUM)
target_include_directories(corvane_quickjs SYSTEM PUBLIC ${QUICKJS_DIR})
target_compile_options(corvane_quickjs PRIVATE -w -O2)
if(CORVANE_SANITIZE)
  target_compile_options(corvane_quickjs PRIVATE -fno-sanitize=undefined)
endif()
target_link_libraries(corvane_quickjs PUBLIC m Threads::Threads)
