# Builds the .deb, unpacks it into a scratch root (no root rights needed) and
# runs the installed programs from there: the package must hold the programs,
# the library they find through their RPATH, the help, the menu entry and the
# icon.
#   cmake -DBUILD_DIR=<build> -DSCRATCH=<folder> -P InstallTest.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/pkg)
execute_process(COMMAND cpack -G DEB -B ${SCRATCH}/pkg WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB debs ${SCRATCH}/pkg/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
foreach(needed libqt6widgets6 fonts-noto-cjk qt6-translations-l10n)
  if(NOT depends MATCHES "${needed}")
    message(FATAL_ERROR "Depends lacks ${needed}: ${depends}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -x ${debs} ${SCRATCH}/root RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed")
endif()
foreach(file usr/share/lorwen/help/help.html usr/share/lorwen/help/help.txt
             usr/share/applications/kestrel.desktop
             usr/share/icons/hicolor/scalable/apps/kestrel.svg)
  if(NOT EXISTS ${SCRATCH}/root/${file})
    message(FATAL_ERROR "missing from the package: ${file}")
  endif()
endforeach()
foreach(program kestrel-cli kestrel)
  execute_process(COMMAND ${SCRATCH}/root/usr/bin/${program} --version
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "[0-9]+\\.[0-9]+\\.[0-9]+")
    message(FATAL_ERROR "${program} --version from the scratch root: ${rc} ${out} ${err}")
  endif()
  message(STATUS "${program}: ${out}")
endforeach()
