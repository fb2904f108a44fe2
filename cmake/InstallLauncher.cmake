# Run by `cmake --install`, once the prefix is known: writes the launcher, which names the program by its full path, and
# makes the desktop take note of it and of the .oqt file type.
cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE prefix)
set(program ${prefix}/bin/orbiquill)
set(share $ENV{DESTDIR}${prefix}/share)
configure_file(${CMAKE_CURRENT_LIST_DIR}/../app-config/com.ortwell.orbiquill.desktop.in
    ${share}/applications/com.ortwell.orbiquill.desktop @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${prefix}/share/applications/com.ortwell.orbiquill.desktop)

# A package's staging directory must not get databases of its own.
if(NOT DEFINED ENV{DESTDIR})
    execute_process(COMMAND update-mime-database ${share}/mime COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND update-desktop-database ${share}/applications COMMAND_ERROR_IS_FATAL ANY)
endif()

# A user's own install is marked with the files it holds, so that the updater may replace them; a package's staging
# directory is left unmarked, since the system's package manager updates what it installs.
if(NOT DEFINED ENV{DESTDIR})
    set(files "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${prefix} OUTPUT_VARIABLE relative)
        string(APPEND files "${separator}\"${relative}\"")
        set(separator ", ")
    endforeach()
    file(WRITE ${share}/com.ortwell.orbiquill/install.json "{\"files\": [${files}]}\n")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${prefix}/share/com.ortwell.orbiquill/install.json)
endif()
