# Tests of the shell: core (no Qt) and widgets (offscreen).
kapsel_gtest(test_shellcore SOURCES app/test_settings.cpp app/test_shellcore.cpp raster/test_helpers.cpp
  LIBS kapsel_shellcore)

if(KAPSEL_BUILD_UI)
  add_executable(test_ui ui/ui_main.cpp ui/test_artwork.cpp ui/test_marks.cpp ui/test_markup.cpp ui/test_dialogs.cpp ui/test_main_frame.cpp ui/test_capture.cpp ui/test_files.cpp ui/test_view_parts.cpp ui/test_view.cpp ui/test_edit.cpp ui/test_wayland.cpp
    raster/test_helpers.cpp)
  target_link_libraries(test_ui PRIVATE kapsel_ui Qt6::Test GTest::gtest)
  gtest_discover_tests(test_ui DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS widget ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)

  # The image view on a screen of scale 2.
  add_executable(test_ui_hidpi ui/ui_main.cpp ui/test_view_hidpi.cpp raster/test_helpers.cpp)
  target_link_libraries(test_ui_hidpi PRIVATE kapsel_ui Qt6::Test GTest::gtest)
  gtest_discover_tests(test_ui_hidpi DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS widget ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL TRUE)

  kapsel_gtest(test_pixel_format SOURCES platform/test_pixel_format.cpp LIBS kapsel_x11)
  # On the test run's X server.
  add_executable(test_x11_screen platform/test_x11_screen.cpp)
  target_link_libraries(test_x11_screen PRIVATE kapsel_x11 GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_x11_screen DISCOVERY_TIMEOUT 60 PROPERTIES LABELS x11 RUN_SERIAL TRUE)
  # The lock indicators through the toolkit's connection, on the test run's X server.
  add_executable(test_x11_keyboard platform/test_x11_keyboard.cpp)
  target_link_libraries(test_x11_keyboard PRIVATE kapsel_ui GTest::gtest)
  gtest_discover_tests(test_x11_keyboard DISCOVERY_TIMEOUT 60 PROPERTIES LABELS x11 RUN_SERIAL TRUE)
  kapsel_gtest(test_screencopy SOURCES platform/test_screencopy.cpp LIBS kapsel_wayland)
  kapsel_gtest(test_instance SOURCES app/test_instance.cpp raster/test_helpers.cpp LIBS kapsel_ui)

  include(${CMAKE_CURRENT_LIST_DIR}/scripts.cmake)
endif()

if(KAPSEL_BUILD_UI)
  add_executable(test_hook hook/test_hook.cpp)
  target_link_libraries(test_hook PRIVATE KPHook PkgConfig::XCB GTest::gtest GTest::gtest_main)
  target_include_directories(test_hook PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(test_hook DISCOVERY_TIMEOUT 60 PROPERTIES LABELS x11 RUN_SERIAL TRUE)
endif()

if(KAPSEL_BUILD_UI)
  find_package(JPEG REQUIRED)
  kapsel_gtest(test_jpegbridge SOURCES jpegbridge/test_jpegbridge.cpp jpegbridge/test_png_encode.cpp raster/test_helpers.cpp
    LIBS kapsel_files JPEG::JPEG)
  target_compile_definitions(test_jpegbridge PRIVATE KAPSEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

if(KAPSEL_BUILD_UI)
  add_test(NAME package_deb COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS unit RUN_SERIAL TRUE TIMEOUT 300)
endif()
