# Shared by velt_discover_tests and the script it runs.

# `text` as a bracket argument whose brackets do not occur in it.
function(_velt_bracket out text)
  set(eq "")
  # The closing bracket must not occur in the text, nor be completed by its last character.
  while("${text}]" MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()
