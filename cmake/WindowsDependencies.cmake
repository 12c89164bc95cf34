# What the Windows cross build takes from Debian: MinGW has no packages of its own for these,
# so the header-only libraries come from the host's /usr/include (through a folder of links
# that holds only them, never the host's C headers) and GoogleTest is built from its source.
# libcurl, libsodium, cpp-httplib's compiled half and Qt do not exist for MinGW here: HTTP
# goes through WinHTTP and secrets through the data-protection API instead.
set(zelmoro_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${zelmoro_host_headers})
foreach(library nlohmann spdlog fmt)
    if(NOT EXISTS /usr/include/${library})
        message(FATAL_ERROR "/usr/include/${library} is missing: run scripts/install-deps")
    endif()
    file(CREATE_LINK /usr/include/${library} ${zelmoro_host_headers}/${library} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${zelmoro_host_headers})

# spdlog and fmt in header-only mode; file names are wide, as Windows paths are.
add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${zelmoro_host_headers})
# Lines end in "\n" as on Linux, not in spdlog's Windows "\r\n".
target_compile_definitions(spdlog::spdlog INTERFACE
    FMT_HEADER_ONLY SPDLOG_WCHAR_FILENAMES [[SPDLOG_EOL="\n"]])

if(ZELMORO_BUILD_TESTS)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    # Its own CMake names the targets GTest::gtest, GTest::gtest_main and GTest::gmock too.
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
