# Debian packages from the build tree, with CPack:
#   cmake --build build --target package
# writes build/mihuotong_VERSION_ARCH.deb (the window and mihuotong-cli) and
# build/mihuotong-service_VERSION_ARCH.deb (the reference service).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mihuotong)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Mihuotong developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped by strip.cmake.
set(CPACK_MIHUOTONG_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program)
if(MIHUOTONG_SERVICE)
  list(APPEND CPACK_COMPONENTS_ALL service)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MIHUOTONG_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${MIHUOTONG_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Shared-library dependencies from the binaries, with dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# libcurl is opened by the program, so dpkg-shlibdeps does not see it: the dependency names the package that
# holds the library found at build time, as the release calls it (libcurl4 on Debian 12, libcurl4t64 on 13).
set(curl_package libcurl4)
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
  list(GET CURL_LIBRARIES 0 curl_library)
  get_filename_component(curl_library "${curl_library}" REALPATH)
  execute_process(COMMAND ${DPKG_QUERY} --search "${curl_library}" OUTPUT_VARIABLE curl_owner
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND curl_owner MATCHES "^([^:,]+):")
    set(curl_package ${CMAKE_MATCH_1})
  endif()
endif()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME mihuotong)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
# What the program loads or runs without linking it: libcurl, which the HTTP layer opens with its first
# request (src/getdata/curl_library.cpp; the oldest it works with is the settings'
# MIHUOTONG_CURL_MIN_VERSION), thumbnails in WebP, TIFF, TGA... (image format plugins) and SVG, a font with Chinese glyphs, Qt's own Chinese
# texts, xdg-open for the QR image, and the certificate authorities for https thumbnails and services.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "${curl_package} (>= ${MIHUOTONG_CURL_MIN_VERSION}), qt5-image-formats-plugins, libqt5svg5, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, qttranslations5-l10n, xdg-utils, ca-certificates")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
"search five Chinese shopping platforms at once (觅货通)
觅货通 searches Taobao, JD, Pinduoduo, Vipshop and Douyin for a product
keyword at once through an affiliate service, and shows the products of
all five platforms in one sortable table with their purchase links,
thumbnail previews and QR codes for the platforms' phone apps. The
interface is Chinese.
.
The package also holds mihuotong-cli, which runs the same searches from
the command line and prints them as a table, JSON or CSV.")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME mihuotong-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# The config is a conffile, so that dpkg keeps the publisher's edits across upgrades and purge removes it; the
# maintainer scripts track the unit's enabled state as debhelper's would, for a unit never enabled by the package.
set(deb_control ${CMAKE_CURRENT_LIST_DIR}/deb)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    "${deb_control}/conffiles;${deb_control}/postinst;${deb_control}/prerm;${deb_control}/postrm")
# The thumbnails it draws name their goods in Chinese, in the first of these fonts that is installed
# (service/thumbnails.cpp); dpkg-shlibdeps names the libraries but not a font.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
"affiliate service and gateway for 觅货通
A small HTTP service that speaks the affiliate protocol of mihuotong and
mihuotong-cli (keyword searches, link conversions, featured lists,
thumbnails). Given a publisher's keys in /etc/mihuotong/service.toml, it
answers through the affiliate APIs of Taobao, Pinduoduo, JD, Vipshop and
Douyin; without them, from a generated product catalogue in one SQLite
file, so that the program can be tried and tested without the outside
service. A systemd unit runs it on a server once the publisher enables it.")

include(CPack)
