# Installing Tavrin in the GNU layout under a prefix, and the Debian package CPack makes of that:
#   bin/tavrin, bin/tavrin-cli                         the programs
#   share/tavrin/                                      the assets folder (fonts, icons, images)
#   share/applications/tavrin.desktop                  the desktop entry
#   share/icons/hicolor/{scalable,NxN}/apps/tavrin.*   the application icon
#   share/doc/tavrin/LICENSE                           the licence
# The General MIDI SoundFont is not shipped: the programs play the one of the timgm6mb-soundfont package.
include(GNUInstallDirs)

# The build tree's assets: a link beside CMakeCache.txt to the source's folder, which the programs find
# from their own location (libs/base/asset_dir.hpp), so that no source path is compiled into them.
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/assets ${PROJECT_BINARY_DIR}/assets SYMBOLIC)

install(TARGETS tavrin tavrin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrin
  PATTERN soundfonts EXCLUDE
  PATTERN *.sh EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tavrin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The icon: the SVG as the scalable size, and PNG sizes drawn from it at build time.
set(tavrin_icon_svg ${PROJECT_SOURCE_DIR}/packaging/linux/tavrin.svg)
set(tavrin_icon_sizes 16 24 32 48 64 128 256)
set(tavrin_icon_dir ${PROJECT_BINARY_DIR}/packaging/icons)
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(tavrin-icon-png ${PROJECT_SOURCE_DIR}/packaging/linux/icon_png.cpp)
target_link_libraries(tavrin-icon-png PRIVATE Qt6::Gui Qt6::Svg)
# A tool of the build, not of the product: built plain in every preset (no sanitizers).
set_target_properties(tavrin-icon-png PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
set(tavrin_icon_pngs)
foreach(size IN LISTS tavrin_icon_sizes)
  list(APPEND tavrin_icon_pngs ${tavrin_icon_dir}/${size}x${size}/apps/tavrin.png)
endforeach()
add_custom_command(OUTPUT ${tavrin_icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:tavrin-icon-png> ${tavrin_icon_svg} ${tavrin_icon_dir} ${tavrin_icon_sizes}
  DEPENDS tavrin-icon-png ${tavrin_icon_svg}
  COMMENT "Drawing the application icon's PNG sizes")
add_custom_target(tavrin-icons ALL DEPENDS ${tavrin_icon_pngs})
install(FILES ${tavrin_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${tavrin_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The Debian package (cpack in the build folder): installed under /usr, binaries stripped, with the
# bookworm packages the programs link and the SoundFont and fonts they use at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tavrin)
set(CPACK_PACKAGE_CONTACT "Tavrin developers <dev@tavrin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pattern-based digital audio workstation")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrin builds songs from patterns: a channel rack, piano roll, playlist and mixer, with instruments, effects and a SoundFont player. AI coding agents work on the same project through its tool server; tavrin-cli runs those tools from the command line or headless.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tavrin.invalid")
# Debian bookworm's names: the shared libraries the two programs link (Qt 6 base and svg, PortAudio,
# FFmpeg, FFTW single precision, libebur128, utf8proc, fmt, OpenSSL's libcrypto, libpng, the C and C++
# runtimes), then the General MIDI SoundFont and the two font families the views name.
set(tavrin_deb_depends
  "libc6 (>= 2.36)" "libstdc++6 (>= 12)" "libgcc-s1 (>= 3.0)"
  "libqt6core6 (>= 6.4.2)" "libqt6gui6 (>= 6.4.2)" "libqt6widgets6 (>= 6.4.2)" "libqt6dbus6 (>= 6.4.2)"
  "libqt6svg6 (>= 6.4.2)" "libportaudio2 (>= 19.6.0)"
  "libavcodec59 (>= 7:5.1)" "libavformat59 (>= 7:5.1)" "libavutil57 (>= 7:5.1)"
  "libfftw3-single3 (>= 3.3.10)" "libebur128-1 (>= 1.2.6)" "libutf8proc2 (>= 2.8.0)" "libfmt9 (>= 9.1.0)"
  "libssl3 (>= 3.0.0)" "libpng16-16 (>= 1.6.39)"
  timgm6mb-soundfont fonts-noto-cjk fonts-inter)
list(JOIN tavrin_deb_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The Medium weight of the CJK face, and Qt's own dialogs in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk-extra, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
