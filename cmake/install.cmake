# Installs Cuevox as a desktop program (executable, menu entry, icons,
# AppStream metainfo, manual page) and packs the same tree as a .deb.
# Included at the end of the top-level CMakeLists.txt.

include(GNUInstallDirs)

# This file sits in cmake/, so the checkout is one level up whoever includes it.
get_filename_component(CUEVOX_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CUEVOX_RESOURCES "${CUEVOX_ROOT}/resources")
set(CUEVOX_APPSTREAM_ID org.cuevox.cuevox)

install(TARGETS cuevox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES "${CUEVOX_RESOURCES}/cuevox.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${CUEVOX_RESOURCES}/cuevox-32.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME cuevox.png)
install(FILES "${CUEVOX_RESOURCES}/cuevox.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES "${CUEVOX_RESOURCES}/${CUEVOX_APPSTREAM_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian wants manual pages and changelogs compressed; gzip -n keeps the .deb
# reproducible. cuevox_install_gzipped(SOURCE NAME DESTINATION) installs
# SOURCE as NAME.gz, or as NAME where there is no gzip.
find_program(CUEVOX_GZIP gzip)
function(cuevox_install_gzipped source name destination)
  if(NOT CUEVOX_GZIP)
    install(FILES "${source}" DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  set(copy "${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}")
  add_custom_command(
    OUTPUT "${copy}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/gzipped"
    COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${copy}"
    COMMAND "${CUEVOX_GZIP}" -9 -n -f "${copy}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(cuevox-gzip-${name} ALL DEPENDS "${copy}.gz")
  install(FILES "${copy}.gz" DESTINATION ${destination})
endfunction()

cuevox_install_gzipped("${CUEVOX_RESOURCES}/cuevox.1" cuevox.1 ${CMAKE_INSTALL_MANDIR}/man1)

# Debian packages carry their licence (in Debian's machine-readable format)
# and their history as share/doc/<package>/copyright and changelog.gz.
install(FILES "${CUEVOX_RESOURCES}/copyright" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/cuevox)
cuevox_install_gzipped("${CUEVOX_RESOURCES}/changelog" changelog ${CMAKE_INSTALL_DATADIR}/doc/cuevox)

# The .deb: bash tools/package.sh, or cpack -G DEB in a configured build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cuevox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Cuevox developers")
set(CPACK_PACKAGE_CONTACT "Cuevox developers <cuevox@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play a video and speak a timed script over it")
set(CPACK_PACKAGE_DESCRIPTION
"Cuevox plays a video with its own sound and speaks a timed script over it
through speech-dispatcher: audio description for blind and low-vision
viewers, and voice-overs. Scripts can be WebVTT, SRT or timed text lines;
every control works from the keyboard.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the executable links (Qt, GStreamer, libspeechd) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time and so unseen by dpkg-shlibdeps:
#  - the speech-dispatcher server and a synthesiser for it (speech-dispatcher
#    only recommends one);
#  - playbin, decoders and the audio sink. libav holds the only WMV/WMA
#    decoders (the default movie.wmv) and the usual H.264/AAC ones, and
#    plugins-ugly the ASF demuxer, so both are needed to open what the desktop
#    file offers; plugins-bad adds MPEG-PS/TS demuxers and other decoders.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "speech-dispatcher, speech-dispatcher-espeak-ng | speech-dispatcher-espeak | speech-dispatcher-flite | speech-dispatcher-festival, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")
# mkvtoolnix: a render into .mkv or .webm names the described mix's track
# with mkvpropedit; without it the file is written unnamed, with a warning.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-bad, mkvtoolnix")

include(CPack)
