# Adds every sub-folder of the current folder that has a CMakeLists.txt, in name order, so a new
# test or benchmark area needs no registration.
function(bq_add_area_subdirectories)
    file(GLOB areas LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT areas)
    foreach(area IN LISTS areas)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt")
            add_subdirectory(${area})
        endif()
    endforeach()
endfunction()
