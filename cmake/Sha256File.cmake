# Writes FILE.sha256 in the form sha256sum -c reads: "<hash>  <name>".
file(SHA256 "${FILE}" _hash)
get_filename_component(_name "${FILE}" NAME)
file(WRITE "${FILE}.sha256" "${_hash}  ${_name}\n")
