# The link needs of the static Windows libraries (scripts/build-mingw-deps) that CMake's own find
# modules leave out. The top CMakeLists.txt includes it when cross-building for Windows, before or
# after its find_package() calls:
#
#   if(CMAKE_CROSSCOMPILING AND WIN32)
#     include(cmake/MingwDeps.cmake)
#   endif()
#
# Then PNG::PNG, JPEG::JPEG, Freetype::Freetype, CURL::libcurl, OpenSSL::Crypto, OpenSSL::SSL,
# ZLIB::ZLIB and GTest::gtest / gtest_main / gmock / gmock_main link the prefix's static
# libraries with everything they in turn need.
include_guard(GLOBAL)

# FindOpenSSL looks for static libraries first, and adds ws2_32 and crypt32, only when told.
set(OPENSSL_USE_STATIC_LIBS TRUE)

find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# curl's own CMake package (FindCURL prefers it): its target carries CURL_STATICLIB and the
# static libssh2, OpenSSL and zlib with the Windows libraries they need.
find_package(CURL REQUIRED)

# curl's target names libssh2.a by its path, after OpenSSL: a static link would meet libssh2's
# calls into OpenSSL when libcrypto.a has gone by. libssh2's own target says what it needs, so
# CMake puts OpenSSL after it.
find_package(Libssh2 CONFIG REQUIRED)
get_target_property(_brinkmoor_curl_libs CURL::libcurl INTERFACE_LINK_LIBRARIES)
list(TRANSFORM _brinkmoor_curl_libs REPLACE "^.*/libssh2\\.a$" Libssh2::libssh2)
set_target_properties(CURL::libcurl PROPERTIES INTERFACE_LINK_LIBRARIES "${_brinkmoor_curl_libs}")

# FindFreetype makes a target of libfreetype.a alone; this one was built with PNG glyphs and
# compressed fonts, and needs libpng and zlib after it.
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES PNG::PNG ZLIB::ZLIB)

# Static libcrypto on Windows: sockets (ws2_32), the certificate store (crypt32), CryptGenRandom
# (advapi32) and its fatal-error message box (user32). FindOpenSSL adds the first two only when
# OPENSSL_USE_STATIC_LIBS was set before the project's first find_package(OpenSSL); the compiler
# links the last two by default, named here so that nothing depends on that.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             ws2_32 crypt32 advapi32 user32)
