# tandro_library(NAME DEPS...)
#
# Builds the folder's sources into the static library NAME, its *_testutil.cpp
# files into the static library NAME_testutil (the test support that the tests
# of this folder and of higher folders link), and its *_test.cpp files into
# the test program NAME_tests, registered with CTest. Files ending in
# _main.cpp are program entry points; the folder's own CMakeLists adds those
# with add_executable.
function(tandro_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_main.cpp)
  file(GLOB testsupport CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testutil.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(mains)
    list(REMOVE_ITEM sources ${mains})
  endif()
  if(testsupport)
    list(REMOVE_ITEM sources ${testsupport})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  # Every test program runs as a private user (HOME and the XDG folders in a
  # temporary folder of its own) and fails when the real home changed; the
  # environment that does it registers itself, so its object goes into every
  # test program whole.
  set(private_home ${PROJECT_SOURCE_DIR}/platform/PrivateHome_testutil.cpp)
  if(testsupport)
    list(REMOVE_ITEM testsupport ${private_home})
  endif()
  if(tests AND NOT TARGET tandro_private_home)
    add_library(tandro_private_home OBJECT ${private_home})
    target_include_directories(tandro_private_home PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(tandro_private_home PRIVATE GTest::gtest)
  endif()
  if(testsupport)
    add_library(${name}_testutil STATIC ${testsupport})
    target_link_libraries(${name}_testutil PUBLIC ${name} GTest::gtest)
    target_compile_definitions(${name}_testutil PUBLIC
      TANDRO_BUILD_DIR="${PROJECT_BINARY_DIR}"
      TANDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} tandro_private_home
                          GTest::gtest GTest::gtest_main)
    if(testsupport)
      target_link_libraries(${name}_tests PRIVATE ${name}_testutil)
    endif()
    target_compile_definitions(${name}_tests PRIVATE
      TANDRO_BUILD_DIR="${PROJECT_BINARY_DIR}"
      TANDRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endfunction()
