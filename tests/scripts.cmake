# The real program in real sessions: X11 tests under the test run's Xvfb and
# window manager, Wayland tests under a headless sway of their own. Also run
# against the sanitizer build (scripts/test).
add_executable(kapsel_x11_helper x11/helper.cpp)
target_link_libraries(kapsel_x11_helper PRIVATE kapsel_x11 kapsel_raster)

# Wayland: a headless sway of the test's own, grim as the reference, a
# stand-in desktop portal on a private session bus.
add_executable(kapsel_wl_helper wayland/helper.cpp wayland/portal_standin.cpp)
target_include_directories(kapsel_wl_helper PRIVATE ${KAPSEL_PROTOCOL_DIR})
target_link_libraries(kapsel_wl_helper PRIVATE kapsel_wayland kapsel_raster Qt6::Widgets Qt6::DBus)
set_target_properties(kapsel_wl_helper PROPERTIES AUTOMOC ON)
foreach(script capture portal mixed_scales markup)
  add_test(NAME wayland_${script}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/${script}.sh $<TARGET_FILE:kapsel> $<TARGET_FILE:kapsel_wl_helper>)
  set_tests_properties(wayland_${script} PROPERTIES LABELS wayland RUN_SERIAL TRUE TIMEOUT 180)
endforeach()

# The real program under the test script's Xvfb and window manager.
foreach(script startup_close_exit command_line capture_screens session_end tray_while_busy image_windows second_instance capture_active capture_desktop_range capture_options popup_anywhere clipboard markup)
  add_test(NAME x11_${script}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/x11/${script}.sh $<TARGET_FILE:kapsel> $<TARGET_FILE:kapsel_x11_helper>)
  set_tests_properties(x11_${script} PROPERTIES LABELS x11 RUN_SERIAL TRUE TIMEOUT 120)
endforeach()

# The page the scrolling capture's tests scroll.
add_executable(kapsel_scroll_page scroll_page.cpp)
target_link_libraries(kapsel_scroll_page PRIVATE Qt6::Widgets)
add_test(NAME x11_scroll_capture
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/x11/scroll_capture.sh $<TARGET_FILE:kapsel> $<TARGET_FILE:kapsel_x11_helper>)
set_tests_properties(x11_scroll_capture PROPERTIES LABELS x11 RUN_SERIAL TRUE TIMEOUT 420)
add_test(NAME wayland_scroll_capture
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wayland/scroll_capture.sh $<TARGET_FILE:kapsel> $<TARGET_FILE:kapsel_wl_helper>)
set_tests_properties(wayland_scroll_capture PROPERTIES LABELS wayland RUN_SERIAL TRUE TIMEOUT 420)
