# GoogleTest for the cross build. Debian ships GoogleTest's Windows libraries
# nowhere, only its sources (/usr/src/googletest, package googletest), so the
# cross build compiles them as a part of its own tree. The targets are the ones
# find_package(GTest) gives on Linux: GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main.
#
#   if(CMAKE_CROSSCOMPILING)
#       include(cmake/GoogleTestFromSource.cmake)
#   else()
#       find_package(GTest REQUIRED)
#   endif()
set(QV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built into the cross build")
if(NOT TARGET GTest::gtest)
    if(NOT EXISTS ${QV_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${QV_GTEST_SOURCE} (apt install googletest)")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # GoogleTest uses Windows' own threads and locks on MinGW, whatever the
    # thread model of the compiler; its headers are SYSTEM so that our warning
    # flags stay quiet about them.
    add_subdirectory(${QV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
