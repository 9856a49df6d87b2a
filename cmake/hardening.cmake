# Optimised builds carry the hardening Debian gives its own packages: fortified libc calls, a
# stack protector, relocations read-only and bound at start, position-independent executables.
# Sanitizer builds go without: their own checks replace these and do not mix with fortification.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT DUALTASK_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
