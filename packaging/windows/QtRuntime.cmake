# What a Qt Widgets program built here needs beside its exe to start on a machine without Qt:
# the Qt libraries, the platform plugin, the native style, and with MinGW the compiler's runtime
# (gcc's, libstdc++ and winpthreads; MSVC's is the Visual C++ Redistributable, installed apart).

# varnok_mingw_runtime(<paths>) sets <paths> to the compiler's runtime DLLs (none but with MinGW).
function(varnok_mingw_runtime paths)
    set(found)
    if(MINGW)
        # A cross compiler keeps them with its libraries, a native one beside itself.
        cmake_path(GET CMAKE_CXX_COMPILER PARENT_PATH compiler_folder)
        foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
                set(path ${compiler_folder}/${dll})
            endif()
            if(NOT EXISTS "${path}")
                message(FATAL_ERROR "${dll} is neither where ${CMAKE_CXX_COMPILER} keeps its libraries nor beside it")
            endif()
            list(APPEND found ${path})
        endforeach()
    endif()
    set(${paths} ${found} PARENT_SCOPE)
endfunction()

# varnok_qt_runtime(<commands> <files> <folder> [<extra Qt library targets>...]) sets <commands>
# to add_custom_command COMMANDs that copy all of it into <folder> (which they create), and
# <files> to the paths of the copies.
function(varnok_qt_runtime commands files folder)
    set(copy ${CMAKE_COMMAND} -E copy_if_different)
    set(out COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}/platforms ${folder}/styles)
    set(copies)
    # Debian's Qt 6.8 makes the targets of plugins only when they are asked for
    # (QT_SKIP_AUTO_PLUGIN_INCLUSION).
    foreach(plugin IN ITEMS Gui/QWindowsIntegrationPlugin Widgets/QModernWindowsStylePlugin
            Widgets/QWindowsVistaStylePlugin)
        cmake_path(GET plugin PARENT_PATH module)
        cmake_path(GET plugin FILENAME name)
        if(NOT TARGET Qt6::${name} AND EXISTS "${Qt6${module}_DIR}/Qt6${name}Config.cmake")
            find_package(Qt6${name} CONFIG REQUIRED PATHS "${Qt6${module}_DIR}" NO_DEFAULT_PATH)
        endif()
    endforeach()
    # Qt 6.7 put the Vista style into one plugin with the Windows 11 style.
    set(style Qt6::QWindowsVistaStylePlugin)
    if(TARGET Qt6::QModernWindowsStylePlugin)
        set(style Qt6::QModernWindowsStylePlugin)
    endif()
    foreach(entry IN ITEMS Qt6::Core Qt6::Gui Qt6::Widgets ${ARGN}
            platforms/Qt6::QWindowsIntegrationPlugin styles/${style})
        cmake_path(GET entry PARENT_PATH subfolder)
        cmake_path(GET entry FILENAME target)
        if(NOT TARGET ${target})
            message(FATAL_ERROR "Qt has no ${target}: it is not a Qt for Windows with Widgets")
        endif()
        set(destination ${folder})
        if(subfolder)
            set(destination ${folder}/${subfolder})
        endif()
        list(APPEND out COMMAND ${copy} $<TARGET_FILE:${target}> ${destination})
        list(APPEND copies ${destination}/$<TARGET_FILE_NAME:${target}>)
    endforeach()
    varnok_mingw_runtime(compiler_runtime)
    foreach(path IN LISTS compiler_runtime)
        cmake_path(GET path FILENAME dll)
        list(APPEND out COMMAND ${copy} ${path} ${folder})
        list(APPEND copies ${folder}/${dll})
    endforeach()
    set(${commands} ${out} PARENT_SCOPE)
    set(${files} ${copies} PARENT_SCOPE)
endfunction()
