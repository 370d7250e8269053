# The Windows build: tarnwell.dll and tarnwell.exe from the same sources,
# against the platform's own COM runtime, registry, OLE DB declarations,
# data conversion library and XML parser. platform/com, platform/oledb and
# platform/dom contribute only their headers, which include the SDK's here;
# platform/atl, the provider framework, is built as on every platform.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-win
#
# gives build-win/bin/tarnwell.dll and build-win/bin/tarnwell.exe, which
# import system DLLs only.
enable_language(RC)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(TARNWELL_WERROR)
  add_compile_options(-Werror)
endif()
# UNICODE: the platform's W functions by default; _WIN32_WINNT: Windows 7 on.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

if(NOT TARNWELL_WIDL)
  set(TARNWELL_WIDL x86_64-w64-mingw32-widl)
endif()
find_program(TARNWELL_WIDL_PROGRAM ${TARNWELL_WIDL} REQUIRED)
set(TARNWELL_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Wine's IDL files (package libwine-dev)")
set(TARNWELL_WINE_TLB_DIR /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Directory of stdole2.tlb (package wine64)")

# ---------------------------------------------------------------- platform headers
add_library(comrt INTERFACE)
target_include_directories(comrt INTERFACE ${PROJECT_SOURCE_DIR}/platform/com/include)
target_link_libraries(comrt INTERFACE ole32 oleaut32 uuid advapi32)

add_library(oledb INTERFACE)
target_include_directories(oledb INTERFACE ${PROJECT_SOURCE_DIR}/platform/oledb/include)
target_link_libraries(oledb INTERFACE comrt)

# The SDK declares the XML parser's interfaces but lacks the GUIDs of its
# version 6 classes and newer interfaces; widl writes them from Wine's IDL.
# The file goes straight into the DLL, ahead of the SDK's GUID library.
set(msxml6_guids ${CMAKE_BINARY_DIR}/generated/msxml6_i.c)
add_custom_command(OUTPUT ${msxml6_guids}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${TARNWELL_WIDL_PROGRAM} -u -I${TARNWELL_WINE_IDL_DIR} -o ${msxml6_guids}
          ${TARNWELL_WINE_IDL_DIR}/msxml6.idl
  DEPENDS ${TARNWELL_WINE_IDL_DIR}/msxml6.idl
  COMMENT "Generating the XML parser's GUIDs"
  VERBATIM)
add_library(xmldom_headers INTERFACE)
target_include_directories(xmldom_headers INTERFACE ${PROJECT_SOURCE_DIR}/platform/dom/include)
target_link_libraries(xmldom_headers INTERFACE comrt)

# ---------------------------------------------------------------- framework
file(GLOB atl_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/atl/src/*.cpp)
add_library(atl STATIC ${atl_sources})
target_include_directories(atl PUBLIC ${PROJECT_SOURCE_DIR}/platform/atl/include)
target_link_libraries(atl PUBLIC comrt oledb)

# ---------------------------------------------------------------- provider
set(src ${PROJECT_SOURCE_DIR}/src)
# The public consumer header (server/include/tarnwell.h), for the provider,
# the tool and any consumer.
add_library(tarnwell_headers INTERFACE)
target_include_directories(tarnwell_headers INTERFACE ${src}/server/include)
target_link_libraries(tarnwell_headers INTERFACE comrt oledb)
file(GLOB engine_sources CONFIGURE_DEPENDS ${src}/query/*.cpp ${src}/binding/*.cpp ${src}/xslt/*.cpp
     ${src}/execution/*.cpp)
list(APPEND engine_sources ${src}/datasource/DomDocument.cpp)
add_library(tarnwell_engine STATIC ${engine_sources})
target_include_directories(tarnwell_engine PUBLIC ${src})
target_link_libraries(tarnwell_engine PUBLIC atl comrt oledb xmldom_headers tarnwell_headers)

file(GLOB provider_sources CONFIGURE_DEPENDS ${src}/datasource/*.cpp ${src}/provider/*.cpp ${src}/server/*.cpp)
list(REMOVE_ITEM provider_sources ${src}/datasource/DomDocument.cpp)

# The type library, compiled from its IDL, goes into the DLL's resources
# with the version information.
set(typelib ${CMAKE_BINARY_DIR}/generated/TarnwellProvider.tlb)
add_custom_command(OUTPUT ${typelib}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${TARNWELL_WIDL_PROGRAM} -t --win64 -I${TARNWELL_WINE_IDL_DIR} -L${TARNWELL_WINE_TLB_DIR}
          -o ${typelib} ${src}/server/TarnwellProvider.idl
  DEPENDS ${src}/server/TarnwellProvider.idl
  COMMENT "Compiling the type library"
  VERBATIM)
set_source_files_properties(${src}/server/tarnwell.rc PROPERTIES OBJECT_DEPENDS ${typelib})

add_library(tarnwell SHARED ${provider_sources} ${msxml6_guids} ${src}/server/tarnwell.rc ${src}/server/tarnwell.def)
set_target_properties(tarnwell PROPERTIES PREFIX "" OUTPUT_NAME tarnwell)
target_include_directories(tarnwell PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(tarnwell PRIVATE TARNWELL_EXPORT=)
target_link_libraries(tarnwell PRIVATE tarnwell_engine)

# ---------------------------------------------------------------- tools
set(tools ${PROJECT_SOURCE_DIR}/tools)
file(GLOB tarnwell_tool_sources CONFIGURE_DEPENDS ${tools}/tarnwell/*.cpp)
list(REMOVE_ITEM tarnwell_tool_sources ${tools}/tarnwell/main.cpp ${tools}/tarnwell/SystemPosix.cpp)
add_library(tarnwell_tool_lib STATIC ${tarnwell_tool_sources})
target_include_directories(tarnwell_tool_lib PUBLIC ${tools}/tarnwell)
target_include_directories(tarnwell_tool_lib PRIVATE ${src})
target_compile_definitions(tarnwell_tool_lib PRIVATE TARNWELL_TOOL_VERSION="${PROJECT_VERSION}")
target_link_libraries(tarnwell_tool_lib PUBLIC oledb comrt tarnwell_headers)

add_executable(tarnwell_tool ${tools}/tarnwell/main.cpp)
set_target_properties(tarnwell_tool PROPERTIES OUTPUT_NAME tarnwell)
target_link_libraries(tarnwell_tool PRIVATE tarnwell_tool_lib)

# ---------------------------------------------------------------- tests
# GoogleTest cross-built from its sources (Debian: /usr/src/googletest, from
# the package googletest or libgtest-dev), and the Windows suite.
set(TARNWELL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(EXISTS ${TARNWELL_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TARNWELL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_BINARY_DIR}/tests/windows)
else()
  message(WARNING "No GoogleTest sources in ${TARNWELL_GTEST_SOURCE_DIR}: the Windows suite is not built")
endif()
