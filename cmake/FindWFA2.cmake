# Finds WFA2-lib, the wavefront alignment library (Debian package libwfa2-dev), which ships
# neither a pkg-config file nor a CMake package. Defines the imported target wfa2::wfa2;
# its include directory is the library's header root, so sources include
# "wavefront/wavefront_align.h".

find_path(WFA2_INCLUDE_DIR NAMES wavefront/wavefront_align.h PATH_SUFFIXES wfa2lib)
find_library(WFA2_LIBRARY NAMES wfa2)
# The shared library calls into libm without recording it as a dependency.
find_library(WFA2_MATH_LIBRARY NAMES m)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WFA2
  REQUIRED_VARS WFA2_LIBRARY WFA2_INCLUDE_DIR WFA2_MATH_LIBRARY
  REASON_FAILURE_MESSAGE "install libwfa2-dev (Debian, Ubuntu)")

if(WFA2_FOUND AND NOT TARGET wfa2::wfa2)
  add_library(wfa2::wfa2 UNKNOWN IMPORTED GLOBAL)
  set_target_properties(wfa2::wfa2 PROPERTIES
    IMPORTED_LOCATION "${WFA2_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WFA2_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${WFA2_MATH_LIBRARY}")
endif()

mark_as_advanced(WFA2_INCLUDE_DIR WFA2_LIBRARY WFA2_MATH_LIBRARY)
