# The notices that go with the Windows folder: the tool's licence, and for each library shipped
# beside it its licence and where its source is. On a Debian build host each library's Debian
# package says both (its copyright file lists every library bundled into it, with their
# licences); Qt from packaging/windows/build-qt is Debian's qt6-base, rebuilt.
#
# varnok_notices(<commands> <folder>) sets <commands> to add_custom_command COMMANDs that copy
# LICENSE.txt, NOTICES.txt and notices\ into <folder>.

# The Debian source package a file comes from, "" when no Debian package holds it.
function(varnok_debian_source file source copyright)
    set(${source} "" PARENT_SCOPE)
    find_program(VARNOK_DPKG_QUERY dpkg-query)
    if(NOT VARNOK_DPKG_QUERY)
        return()
    endif()
    file(REAL_PATH ${file} path)
    execute_process(COMMAND ${VARNOK_DPKG_QUERY} --search ${path}
        OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR NOT owner MATCHES "^([^:,]+)(:[a-z0-9]+)?: ")
        return()
    endif()
    set(package ${CMAKE_MATCH_1})
    execute_process(COMMAND ${VARNOK_DPKG_QUERY} --show "--showformat=\${source:Package}=\${source:Version}" ${package}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${source} ${found} PARENT_SCOPE)
    set(${copyright} /usr/share/doc/${package}/copyright PARENT_SCOPE)
endfunction()

# Where a source package is, in words, and its copyright file as notices/<name>-copyright.txt.
function(varnok_debian_notice source copyright name text)
    string(REPLACE "=" " " words ${source})
    set(${text} "Debian's source package ${words} (apt-get source ${source})" PARENT_SCOPE)
    if(EXISTS ${copyright})
        configure_file(${copyright} ${CMAKE_CURRENT_BINARY_DIR}/notices/${name}-copyright.txt COPYONLY)
    endif()
endfunction()

function(varnok_notices commands folder)
    set(notices ${CMAKE_CURRENT_BINARY_DIR}/notices)
    file(REMOVE_RECURSE ${notices})
    file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/notices/LGPL-3.txt ${CMAKE_CURRENT_SOURCE_DIR}/notices/GPL-3.txt
         DESTINATION ${notices})

    # Qt: packaging/windows/build-qt stamps its prefix with the Debian version it was built from.
    set(qt_source "the Qt Project's archive of Qt ${Qt6_VERSION}, https://download.qt.io/archive/qt/")
    set(qt_bundled "Qt's source lists them in src/3rdparty")
    if(EXISTS ${QT6_INSTALL_PREFIX}/.complete)
        file(STRINGS ${QT6_INSTALL_PREFIX}/.complete stamp LIMIT_COUNT 1)
        if(stamp MATCHES "^Qt ([^,]+),")
            varnok_debian_notice(qt6-base=${CMAKE_MATCH_1} /usr/share/doc/libqt6core6/copyright qt6-base qt_source)
            string(APPEND qt_source ",\n  rebuilt for Windows by packaging/windows/build-qt of Varnok's source")
        endif()
    endif()
    if(EXISTS ${notices}/qt6-base-copyright.txt)
        set(qt_bundled "notices\\qt6-base-copyright.txt")
    endif()

    set(text "Varnok ${PROJECT_VERSION} for Windows, and the libraries beside it

varnok.exe
  Varnok, under the MIT licence: LICENSE.txt.

Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\qwindows.dll, styles\\qwindowsvistastyle.dll
  Qt ${Qt6_VERSION}, under the GNU Lesser General Public License, version 3 (notices\\LGPL-3.txt),
  which adds to the GNU General Public License, version 3 (notices\\GPL-3.txt). The libraries
  built into them, with their licences: ${qt_bundled}.
  Source: ${qt_source}.
  They are shared libraries: a Qt built from that source, changed or not, takes their place.
")
    varnok_mingw_runtime(compiler_runtime)
    if(compiler_runtime)
        file(COPY ${CMAKE_CURRENT_SOURCE_DIR}/notices/GCC-runtime-library-exception.txt DESTINATION ${notices})
        set(gcc_source "the GCC project, https://gcc.gnu.org/ (GCC ${CMAKE_CXX_COMPILER_VERSION})")
        set(winpthreads_source "the MinGW-w64 project, https://www.mingw-w64.org/")
        set(winpthreads_licence "its licence is in the MinGW-w64 source, mingw-w64-libraries/winpthreads/COPYING")
        foreach(path IN LISTS compiler_runtime)
            varnok_debian_source(${path} source copyright)
            if(NOT source)
                continue()
            elseif(path MATCHES "winpthread")
                varnok_debian_notice(${source} ${copyright} mingw-w64 winpthreads_source)
                set(winpthreads_licence "notices\\mingw-w64-copyright.txt")
            else()
                varnok_debian_notice(${source} ${copyright} gcc-mingw-w64 gcc_source)
            endif()
        endforeach()
        string(APPEND text "
libgcc_s_seh-1.dll, libstdc++-6.dll
  The GCC runtime libraries, under the GNU General Public License, version 3
  (notices\\GPL-3.txt), with the GCC Runtime Library Exception, version 3.1
  (notices\\GCC-runtime-library-exception.txt).
  Source: ${gcc_source}.

libwinpthread-1.dll
  winpthreads of MinGW-w64, under the MIT (Expat) licence and a BSD licence: ${winpthreads_licence}.
  Source: ${winpthreads_source}.
")
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/NOTICES.txt "${text}")

    set(${commands}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${folder}/LICENSE.txt
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/NOTICES.txt ${folder}
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${notices} ${folder}/notices
        PARENT_SCOPE)
endfunction()
