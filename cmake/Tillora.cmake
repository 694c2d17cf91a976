# One logic target and one ui target per subsystem folder.
#
#   tillora_subsystem(NAME DEPS <logic targets/libs> UI_DEPS <ui targets/libs>)
#
# Sources are picked up by folder: <folder>/*.cpp is the headless logic (tillora_NAME,
# Qt Core only), <folder>/ui/*.cpp the windows (tillora_NAME_ui), <folder>/tests/*.cpp the
# tests. Test files named ui_*.cpp drive widgets and go into a separate executable that is
# left out of the headless-only build.
set_property(GLOBAL PROPERTY TILLORA_SUBSYSTEMS "")

function(tillora_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS;UI_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB logic_src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  file(GLOB logic_cpp CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(logic_cpp)
    add_library(tillora_${name} STATIC ${logic_src})
    target_include_directories(tillora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tillora_${name} PUBLIC Qt6::Core ${A_DEPS})
  else()
    # A subsystem whose logic is not written yet.
    add_library(tillora_${name} INTERFACE)
    target_include_directories(tillora_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tillora_${name} INTERFACE Qt6::Core ${A_DEPS})
  endif()
  if(EXISTS ${dir}/resources.qrc)
    # Each subsystem's resources get a name of their own (Q_INIT_RESOURCE(tillora_NAME)), so
    # that two subsystems' resource files never clash when linked together.
    target_sources(tillora_${name} PRIVATE ${dir}/resources.qrc)
    set_property(SOURCE ${dir}/resources.qrc PROPERTY AUTORCC_OPTIONS "--name;tillora_${name}")
  endif()

  if(NOT TILLORA_HEADLESS_ONLY)
    file(GLOB ui_src CONFIGURE_DEPENDS ${dir}/ui/*.cpp ${dir}/ui/*.h)
    if(ui_src)
      add_library(tillora_${name}_ui STATIC ${ui_src})
      target_link_libraries(tillora_${name}_ui PUBLIC tillora_${name} Qt6::Widgets ${A_UI_DEPS})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY TILLORA_SUBSYSTEMS "${name}|${dir}")
endfunction()

function(_tillora_test_exe target sources libs)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${libs} tillora_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# Called once, after every subsystem and the shared test support are known.
function(tillora_add_tests_of_all_subsystems)
  get_property(subs GLOBAL PROPERTY TILLORA_SUBSYSTEMS)
  foreach(entry IN LISTS subs)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    file(GLOB all_tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
    set(headless "")
    set(ui "")
    foreach(f IN LISTS all_tests)
      get_filename_component(fn ${f} NAME)
      if(fn MATCHES "^ui_")
        list(APPEND ui ${f})
      else()
        list(APPEND headless ${f})
      endif()
    endforeach()
    if(headless)
      _tillora_test_exe(tillora_${name}_tests "${headless}" "tillora_${name};tillora_test_main")
    endif()
    if(ui AND NOT TILLORA_HEADLESS_ONLY AND TARGET tillora_${name}_ui)
      _tillora_test_exe(tillora_${name}_ui_tests "${ui}" "tillora_${name}_ui;tillora_test_main_ui")
    endif()
  endforeach()
endfunction()
