# orbiquill_embed(<target> <function> <file>)
#
# Compiles the bytes of <file> into <target>. Code that needs them declares the function that returns them:
#
#     namespace orbiquill::embedded {
#     std::string_view <function>();
#     }
#
# The file may be the output of a custom command; the target is rebuilt whenever it changes.
function(orbiquill_embed target function file)
    cmake_path(ABSOLUTE_PATH file)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embedded.cpp.in ${source} @ONLY)
    set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
    target_sources(${target} PRIVATE ${source})
endfunction()
