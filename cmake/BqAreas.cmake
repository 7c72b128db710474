# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order, so a new
# test or benchmark area needs no registration. EXCEPT names folders to leave out.
function(bq_add_area_subdirectories)
    cmake_parse_arguments(A "" "" "EXCEPT" ${ARGN})
    file(GLOB areas LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT areas)
    foreach(area IN LISTS areas)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt" AND NOT area IN_LIST A_EXCEPT)
            add_subdirectory(${area})
        endif()
    endforeach()
endfunction()
