# Records the size and SHA-256 of the bundled core beside it, in the file the
# TUN authorisation compares the core against before it makes it set-uid root:
#   cmake -DCORE=<path> -DOUT=<file> -P WriteCoreIdentity.cmake
file(SIZE "${CORE}" size)
file(SHA256 "${CORE}" digest)
file(WRITE "${OUT}" "${size} ${digest}\n")
