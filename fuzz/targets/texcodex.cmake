if(TARGET texcodex)
  tw_add_fuzzer(vtf SOURCES ${CMAKE_CURRENT_LIST_DIR}/vtf.cpp LIBS texcodex)
  tw_add_fuzzer(vmt SOURCES ${CMAKE_CURRENT_LIST_DIR}/vmt.cpp LIBS texcodex)
endif()
