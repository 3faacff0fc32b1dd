# The Knowledge Library's tests link the instrument build (the library code does not
# depend on the MIDI-effect switch): the store, the reader, the import job and the
# dispatcher messages, and the race of several processes (and windows) saving one document.
if(TARGET Tarnwell)
  set(tw_lib_dir ${CMAKE_CURRENT_LIST_DIR})
  add_executable(tw_library_tests ${CMAKE_CURRENT_SOURCE_DIR}/harness/main.cpp
    ${tw_lib_dir}/KnowledgeStoreTest.cpp ${tw_lib_dir}/MidiReaderTest.cpp
    ${tw_lib_dir}/ImportJobTest.cpp ${tw_lib_dir}/LibraryBridgeTest.cpp ${tw_lib_dir}/DocumentTextTest.cpp)
  add_executable(tw_library_race ${tw_lib_dir}/RaceWorker.cpp)
  foreach(exe tw_library_tests tw_library_race)
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/harness ${CMAKE_CURRENT_SOURCE_DIR}/native/io
      $<TARGET_PROPERTY:Tarnwell,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${exe} PRIVATE $<TARGET_PROPERTY:Tarnwell,COMPILE_DEFINITIONS>)
    target_link_libraries(${exe} PRIVATE Tarnwell tarnwell_core doctest::doctest)
  endforeach()
  doctest_discover_tests(tw_library_tests TEST_PREFIX "library: ")
  foreach(kill 0 1)
    set(name "library: 4 processes x 200 saves of one document lose nothing acknowledged")
    if(kill)
      set(name "library: 4 processes x 200 saves, one killed mid-run, lose nothing acknowledged")
    endif()
    add_test(NAME "${name}" COMMAND bash ${tw_lib_dir}/race.sh $<TARGET_FILE:tw_library_race> ${kill})
  endforeach()
  add_test(NAME "library: 4 windows save while another process holds the lock past 3 s; every save is stored"
    COMMAND bash ${tw_lib_dir}/race.sh $<TARGET_FILE:tw_library_race> held)
endif()
