# balvik_formats: the std-only parsers and texts of the configurator, also built by the fuzz build
# without Qt.
if(NOT TARGET balvik_formats)
  add_library(balvik_formats STATIC
    ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csq_reply.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_names.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_name_part.cpp
    ${CMAKE_CURRENT_LIST_DIR}/flash_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/journal_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/registers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sms_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_file.cpp
  )
  target_include_directories(balvik_formats PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(balvik_formats PUBLIC tarv_platform)
endif()
