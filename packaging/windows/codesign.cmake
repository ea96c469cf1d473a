# cmake -DFILE=PATH -DOSSLSIGNCODE=PROGRAM -P packaging/windows/codesign.cmake
#
# Signs the Windows program or installer FILE in place with an Authenticode
# signature, by which Windows names its publisher, when the environment names
# a code-signing certificate and its key: TIMEGAPS_CODESIGN_CERT and
# TIMEGAPS_CODESIGN_KEY, PEM files kept outside the tree (the key without a
# passphrase). Without them FILE is left as it is, unsigned.
#
# The signature's time is SOURCE_DATE_EPOCH's where it is set, so that one
# program signed twice, once for the zip and once for the .msi, comes out the
# same in both (RSA's PKCS #1 v1.5 signatures hold nothing drawn at random).
# osslsigncode 2.5 and 2.9 write different PE checksums into a signed
# program: the same bytes need the same osslsigncode.
set(cert "$ENV{TIMEGAPS_CODESIGN_CERT}")
set(key "$ENV{TIMEGAPS_CODESIGN_KEY}")
if(NOT cert AND NOT key)
  return()
endif()
if(NOT cert OR NOT key)
  message(FATAL_ERROR "signing needs both TIMEGAPS_CODESIGN_CERT and TIMEGAPS_CODESIGN_KEY")
endif()
if(NOT OSSLSIGNCODE)
  message(FATAL_ERROR "signing ${FILE} needs osslsigncode (Debian's osslsigncode package)")
endif()
set(stamp)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(stamp -time "$ENV{SOURCE_DATE_EPOCH}")
endif()
file(REMOVE "${FILE}.signed")
execute_process(
  COMMAND "${OSSLSIGNCODE}" sign -certs "${cert}" -key "${key}" -h sha256 -n timegaps ${stamp}
          -in "${FILE}" -out "${FILE}.signed"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${FILE}.signed" "${FILE}")
