# The public half of the key that signs the update server's releases, built into the updater.
# BRINKMOOR_UPDATE_PUBLIC_KEY is a PEM file holding the public key, or the 32-byte Ed25519 key as
# 64 hexadecimal digits; empty builds an updater that never offers an update. The result is
# BRINKMOOR_UPDATE_PUBLIC_KEY_HEX (64 lower-case hex digits, or empty) for brinkmoor_config.h.
#
# Only a public key is accepted from a file: a private key given by mistake stops the
# configuration, so it can never end up inside a program. A key that is no sound Ed25519 public
# key (the all-zero key, another point of small order, a second encoding of a point, no point at
# all) stops it too: under some of them anyone can make a signature that verifies
# (check_ed25519_key.py says which and why).

set(BRINKMOOR_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key of the releases: a PEM file, or 64 hex digits (empty: no updates)")
set(BRINKMOOR_KEY_CHECK_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/check_ed25519_key.py")

# brinkmoor_check_ed25519_key(<64 hex digits> <where the key came from>): stops the configuration
# unless the key is the canonical encoding of a point of the curve's prime-order group.
function(brinkmoor_check_ed25519_key hex origin)
  find_program(BRINKMOOR_PYTHON3_COMMAND python3 REQUIRED)
  execute_process(
    COMMAND ${BRINKMOOR_PYTHON3_COMMAND} "${BRINKMOOR_KEY_CHECK_SCRIPT}" "${hex}"
    RESULT_VARIABLE result OUTPUT_VARIABLE reason ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    string(STRIP "${reason}${error}" reason)
    message(FATAL_ERROR "BRINKMOOR_UPDATE_PUBLIC_KEY: ${origin} (${hex}) cannot be a release key: "
                        "${reason}. Make the key pair with `openssl genpkey -algorithm ed25519` "
                        "and give the public half.")
  endif()
endfunction()

# brinkmoor_ed25519_key_hex(<key file> <public|private> <variable>): the 32 bytes of the Ed25519
# public key in a PEM file (the public key itself, or the public half of a private key) as 64
# lower-case hex digits. Stops the configuration for any other file.
function(brinkmoor_ed25519_key_hex key_file kind out_var)
  find_program(BRINKMOOR_OPENSSL_COMMAND openssl REQUIRED)
  if(kind STREQUAL "public")
    set(input_option -pubin)
  else()
    set(input_option "")
  endif()
  set(der "${PROJECT_BINARY_DIR}/generated/ed25519_public_key.der")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/generated")
  execute_process(
    COMMAND ${BRINKMOOR_OPENSSL_COMMAND} pkey ${input_option} -in "${key_file}" -pubout
            -outform DER -out "${der}"
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${key_file} is not a PEM ${kind} key:\n${error}")
  endif()
  file(READ "${der}" der_hex HEX)
  file(REMOVE "${der}")
  # openssl's DER form of an Ed25519 public key: this fixed prefix, then the 32 bytes.
  string(LENGTH "${der_hex}" length)
  string(SUBSTRING "${der_hex}" 0 24 prefix)
  if(NOT length EQUAL 88 OR NOT prefix STREQUAL "302a300506032b6570032100")
    message(FATAL_ERROR "${key_file} is not an Ed25519 key")
  endif()
  string(SUBSTRING "${der_hex}" 24 64 hex)
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

set(BRINKMOOR_UPDATE_PUBLIC_KEY_HEX "")
set(_key "${BRINKMOOR_UPDATE_PUBLIC_KEY}")
if(_key MATCHES "^[0-9A-Fa-f]+$" AND NOT EXISTS "${_key}")
  string(LENGTH "${_key}" _length)
  if(NOT _length EQUAL 64)
    message(FATAL_ERROR "BRINKMOOR_UPDATE_PUBLIC_KEY: a key in hex has 64 digits, not ${_length}")
  endif()
  string(TOLOWER "${_key}" BRINKMOOR_UPDATE_PUBLIC_KEY_HEX)
  set(_origin "the key")
elseif(NOT _key STREQUAL "")
  if(NOT EXISTS "${_key}")
    message(FATAL_ERROR "BRINKMOOR_UPDATE_PUBLIC_KEY: no such file: ${_key}")
  endif()
  # Reconfigure when the key file changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_key}")
  # "-pubin": a private key is refused here rather than read, so that the build never needs it.
  brinkmoor_ed25519_key_hex("${_key}" public BRINKMOOR_UPDATE_PUBLIC_KEY_HEX)
  set(_origin "the key in ${_key}")
endif()

if(NOT BRINKMOOR_UPDATE_PUBLIC_KEY_HEX STREQUAL "")
  brinkmoor_check_ed25519_key("${BRINKMOOR_UPDATE_PUBLIC_KEY_HEX}" "${_origin}")
endif()

if(BRINKMOOR_UPDATE_PUBLIC_KEY_HEX STREQUAL "")
  message(STATUS "Update public key: none (the updater never offers an update)")
else()
  message(STATUS "Update public key: ${BRINKMOOR_UPDATE_PUBLIC_KEY_HEX}")
endif()
