include(GoogleTest)

# The program's own code builds warning-free: with KV_WERROR (CI sets it) a
# warning in src/ fails the build. Tests, benchmarks and the stand-in
# libraries only warn, and Qt's and the system's headers come in as system
# includes, so their warnings never count.
function(_kv_strict name)
  if(KV_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
endfunction()

# kv_library(<name> DIR <folder> [ONLY unit...] [EXCLUDE unit...] [DEPS ...])
# One library target per source folder; sources are picked up by glob so that
# adding a unit needs no edit here. ONLY/EXCLUDE split a folder whose units lie
# in two layers. A folder with no sources yet gives an interface target.
function(kv_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;ONLY;EXCLUDE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h)
  set(_keep "")
  foreach(f ${_src})
    get_filename_component(_u ${f} NAME_WE)
    if(A_ONLY AND NOT _u IN_LIST A_ONLY)
      continue()
    endif()
    if(_u IN_LIST A_EXCLUDE)
      continue()
    endif()
    list(APPEND _keep ${f})
  endforeach()
  set(_cpp ${_keep})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${_keep})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    _kv_strict(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# kv_program(<name> SOURCE <file> DEPS ...): a deliverable program, added
# once its entry file exists.
function(kv_program name)
  cmake_parse_arguments(A "" "SOURCE" "DEPS" ${ARGN})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${A_SOURCE})
    add_executable(${name} ${A_SOURCE})
    target_link_libraries(${name} PRIVATE ${A_DEPS})
    _kv_strict(${name})
  endif()
endfunction()

# The test-support layer: the helpers under tests/support that the test
# programs share (error collector, scratch folders, Python runner, file
# contents, recordings, TCP peers), header-only, with the folders the tests
# find their scripts, fixtures and stand-in libraries in.
add_library(kv_test_support INTERFACE)
target_include_directories(kv_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(kv_test_support INTERFACE
    KV_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    KV_TOOLS="${PROJECT_SOURCE_DIR}/tools"
    KV_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests"
    KV_SIMHW_DIR="${CMAKE_BINARY_DIR}/simhw")

add_custom_target(kv_asan_tests)
add_custom_target(kv_tsan_tests)

function(_kv_test_exe exe labels)
  add_executable(${exe} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${_KV_DEPS} kv_test_support GTest::gtest GTest::gmock GTest::gtest_main Qt6::Core)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  if(TARGET kv_simhw)
    add_dependencies(${exe} kv_simhw)
  endif()
  gtest_discover_tests(${exe}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}"
      DISCOVERY_TIMEOUT 60)
endfunction()

# kv_test(<name> DIR <folder> DEPS ...): one GoogleTest executable per folder.
# Files ending in _asan.cpp / _tsan.cpp form extra executables that the
# sanitizer builds run (label asan / tsan); the normal build runs them too.
# Files ending in _slow.cpp form an executable labelled slow (ctest -LE slow
# leaves it out); files ending in _slow_asan.cpp one labelled asan, since the
# sanitizer builds select by that single label (gtest discovery cannot give a
# test two labels).
function(kv_test name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  set(_KV_DEPS ${A_DEPS})
  file(GLOB _all CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  file(GLOB _helpers CONFIGURE_DEPENDS ${A_DIR}/*.h)
  set(_main "")
  set(_asan "")
  set(_tsan "")
  set(_slow "")
  set(_slow_asan "")
  foreach(f ${_all})
    if(f MATCHES "_slow_asan\\.cpp$")
      list(APPEND _slow_asan ${f})
    elseif(f MATCHES "_slow\\.cpp$")
      list(APPEND _slow ${f})
    elseif(f MATCHES "_asan\\.cpp$")
      list(APPEND _asan ${f})
    elseif(f MATCHES "_tsan\\.cpp$")
      list(APPEND _tsan ${f})
    else()
      list(APPEND _main ${f})
    endif()
  endforeach()
  if(_main)
    _kv_test_exe(${name} "unit" ${_main} ${_helpers})
  endif()
  if(_asan)
    _kv_test_exe(${name}_asan "asan" ${_asan} ${_helpers})
    add_dependencies(kv_asan_tests ${name}_asan)
  endif()
  if(_tsan)
    _kv_test_exe(${name}_tsan "tsan" ${_tsan} ${_helpers})
    add_dependencies(kv_tsan_tests ${name}_tsan)
  endif()
  if(_slow)
    _kv_test_exe(${name}_slow "slow" ${_slow} ${_helpers})
  endif()
  if(_slow_asan)
    _kv_test_exe(${name}_slow_asan "asan" ${_slow_asan} ${_helpers})
    add_dependencies(kv_asan_tests ${name}_slow_asan)
  endif()
endfunction()
