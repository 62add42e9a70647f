# Authenticode signing of the Windows programs and the installer, by
# scripts/sign-windows-file. With BRINMOOR_SIGNING_PKCS12 the build signs with
# the vendor's certificate (its password in the environment variable
# BRINMOOR_SIGNING_PASSWORD when configuring and building); without it, with
# a development certificate made once into the build folder.
#
# Gives BRINMOOR_SIGN_COMMAND (the command list, to which --description TEXT
# FILE are added), BRINMOOR_SIGNING_CERTIFICATE (the signer's certificate,
# PEM), BRINMOOR_SIGNING_TRUST (the certificates a signature is checked
# against), BRINMOOR_SIGNING_INPUTS (files whose change means signing again)
# and windows_signed(TARGET DESCRIPTION).
set(BRINMOOR_SIGNING_PKCS12 "" CACHE FILEPATH
    "The vendor's code-signing certificate and key (PKCS#12); empty: a development certificate the build makes")
set(BRINMOOR_SIGNING_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 timestamp server for the signatures; empty: none")
find_program(BRINMOOR_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(BRINMOOR_OPENSSL openssl REQUIRED)

# brinmoor_pkcs12_certificates(-clcerts|-cacerts OUTPUT): the signer's
# certificate or the others in the vendor's file, as PEM.
function(brinmoor_pkcs12_certificates which output)
  execute_process(
    COMMAND ${BRINMOOR_OPENSSL} pkcs12 -in ${BRINMOOR_SIGNING_PKCS12} -passin env:BRINMOOR_SIGNING_PASSWORD
            -nokeys ${which} -out ${output}
    RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot read the certificates in ${BRINMOOR_SIGNING_PKCS12}: ${error}")
  endif()
endfunction()

set(signing ${CMAKE_BINARY_DIR}/signing)
file(MAKE_DIRECTORY ${signing})
set(BRINMOOR_SIGN_COMMAND ${PROJECT_SOURCE_DIR}/scripts/sign-windows-file)
if(BRINMOOR_SIGNING_PKCS12)
  if(NOT DEFINED ENV{BRINMOOR_SIGNING_PASSWORD})
    message(FATAL_ERROR "BRINMOOR_SIGNING_PASSWORD, the password of ${BRINMOOR_SIGNING_PKCS12}, is not set")
  endif()
  # The signer's certificate alone, and the others the file holds, for the
  # checks; openssl reads the password from the environment itself.
  set(BRINMOOR_SIGNING_CERTIFICATE ${signing}/vendor-certificate.pem)
  set(chain ${signing}/vendor-chain.pem)
  brinmoor_pkcs12_certificates(-clcerts ${BRINMOOR_SIGNING_CERTIFICATE})
  brinmoor_pkcs12_certificates(-cacerts ${chain})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BRINMOOR_SIGNING_PKCS12})
  list(APPEND BRINMOOR_SIGN_COMMAND --pkcs12 ${BRINMOOR_SIGNING_PKCS12})
  set(BRINMOOR_SIGNING_INPUTS ${BRINMOOR_SIGNING_PKCS12})
  # A certificate from a certification authority chains to the system's
  # roots; one the vendor made itself is its own.
  set(BRINMOOR_SIGNING_TRUST ${signing}/trust.pem)
  file(READ /etc/ssl/certs/ca-certificates.crt roots)
  file(READ ${BRINMOOR_SIGNING_CERTIFICATE} leaf)
  file(READ ${chain} issuers)
  file(WRITE ${BRINMOOR_SIGNING_TRUST} "${roots}${issuers}${leaf}")
else()
  set(BRINMOOR_SIGNING_CERTIFICATE ${signing}/development-certificate.pem)
  set(key ${signing}/development-key.pem)
  if(NOT EXISTS ${key} OR NOT EXISTS ${BRINMOOR_SIGNING_CERTIFICATE})
    message(STATUS "Making a development code-signing certificate in ${signing}")
    execute_process(
      COMMAND ${BRINMOOR_OPENSSL} req -x509 -newkey rsa:3072 -nodes -days 3650 -keyout ${key}
              -out ${BRINMOOR_SIGNING_CERTIFICATE} -subj "/O=Brinmoor Audio/CN=Brinmoor Audio (development)"
              -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning"
      RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
    if(NOT status EQUAL 0)
      file(REMOVE ${key} ${BRINMOOR_SIGNING_CERTIFICATE})
      message(FATAL_ERROR "Cannot make the development certificate: ${error}")
    endif()
    file(CHMOD ${key} PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  list(APPEND BRINMOOR_SIGN_COMMAND --certificate ${BRINMOOR_SIGNING_CERTIFICATE} --key ${key})
  set(BRINMOOR_SIGNING_INPUTS ${BRINMOOR_SIGNING_CERTIFICATE} ${key})
  # Self-signed: it is its own root.
  set(BRINMOOR_SIGNING_TRUST ${BRINMOOR_SIGNING_CERTIFICATE})
endif()
if(BRINMOOR_SIGNING_TIMESTAMP_URL)
  list(APPEND BRINMOOR_SIGN_COMMAND --timestamp ${BRINMOOR_SIGNING_TIMESTAMP_URL})
endif()
list(APPEND BRINMOOR_SIGNING_INPUTS ${PROJECT_SOURCE_DIR}/scripts/sign-windows-file)

# windows_signed(TARGET DESCRIPTION): signs the program each time it is
# linked, and links it again when the certificate or the signing changes.
# DESCRIPTION is the name Windows shows for it when it asks for consent.
function(windows_signed target description)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${BRINMOOR_SIGN_COMMAND} --description ${description} $<TARGET_FILE:${target}>
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${BRINMOOR_SIGNING_INPUTS})
endfunction()
