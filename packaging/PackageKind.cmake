# What differs between the kinds of package, read by cpack for each of them.
if(CPACK_GENERATOR STREQUAL "TGZ")
    # An archive is unpacked where one likes: its paths begin at the prefix.
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
    set(CPACK_SET_DESTDIR OFF)
endif()
