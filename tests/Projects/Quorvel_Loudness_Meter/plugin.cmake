# The host program against the real meter bundle: scenario scripts and
# measure runs on stereo, mono and 5.1 files.
if(TARGET Quorvel_Loudness_Meter AND TARGET qlm-host)
  set(METER_BUNDLE ${QLM_PLUGIN_BUNDLE_DIR})
  set(METER_SCENARIOS ${CMAKE_CURRENT_LIST_DIR}/plugin/scenarios)
  set(METER_WORK ${CMAKE_CURRENT_BINARY_DIR}/plugin)
  file(MAKE_DIRECTORY ${METER_WORK})

  foreach(name render_paths mono_and_surround refusals uninitialised_render)
    add_test(NAME meter_scenario_${name}
      COMMAND qlm-host scenario ${METER_SCENARIOS}/${name}.txt --bundle ${METER_BUNDLE}
      WORKING_DIRECTORY ${METER_WORK})
  endforeach()

  # Save in one process, restore in the next.
  add_test(NAME meter_scenario_state_save
    COMMAND qlm-host scenario ${METER_SCENARIOS}/state_save.txt --bundle ${METER_BUNDLE}
    WORKING_DIRECTORY ${METER_WORK})
  add_test(NAME meter_scenario_state_restore_new_process
    COMMAND qlm-host scenario ${METER_SCENARIOS}/state_restore_new_process.txt --bundle ${METER_BUNDLE}
    WORKING_DIRECTORY ${METER_WORK})
  set_tests_properties(meter_scenario_state_save PROPERTIES FIXTURES_SETUP meter_state)
  set_tests_properties(meter_scenario_state_restore_new_process PROPERTIES FIXTURES_REQUIRED meter_state)

  # measure on files the tests write first.
  add_executable(make_test_wav ${CMAKE_CURRENT_LIST_DIR}/plugin/MakeTestWav.cpp)
  target_link_libraries(make_test_wav PRIVATE qlm_host_lib qlm_warnings)
  # The files hold a 1 kHz sine at -23 dBFS on every channel: -23 LUFS in
  # stereo, 3 dB less from one channel, and in 5.1 three front channels at
  # weight 1 and two surrounds at 1.41 (the LFE is not counted): -18.35.
  # Each reading is checked to within 0.05 by its leading digits.
  set(near_minus_23 "-2(2\\.9[5-9]|3\\.0[0-4])")
  foreach(layout "stereo;2;48000;Stereo;-2(2\\.9[5-9]|3\\.0[0-4])"
                 "mono;1;44100;Mono;-2(5\\.9[5-9]|6\\.0[0-4])"
                 "surround;6;48000;5.1 ITU;-18\\.(3[0-9]|40)")
    list(GET layout 0 name)
    list(GET layout 1 channels)
    list(GET layout 2 rate)
    list(GET layout 3 configuration)
    list(GET layout 4 loudness)
    add_test(NAME meter_wav_${name}
      COMMAND make_test_wav ${METER_WORK}/${name}.wav ${channels} ${rate} 5)
    set_tests_properties(meter_wav_${name} PROPERTIES FIXTURES_SETUP meter_wav_${name})
    add_test(NAME meter_measure_${name}
      COMMAND qlm-host measure ${METER_WORK}/${name}.wav --json --no-progress --channels "${configuration}"
              --bundle ${METER_BUNDLE})
    set_tests_properties(meter_measure_${name} PROPERTIES FIXTURES_REQUIRED meter_wav_${name}
      PASS_REGULAR_EXPRESSION "\"integrated\": ${loudness}[0-9]*, \"loudness_range\": 0[,.].*\"momentary_max\": ${loudness}[0-9]*, \"short_term_max\": ${loudness}[0-9]*, \"true_peak_max\": ${near_minus_23}[0-9]*, \"sample_rate\": ${rate}, \"channels\": ${channels}, \"frames\": [0-9]+.*\"configuration\": \"${configuration}\"")
  endforeach()
endif()

# The module loaded, used and unloaded in one process, as a host that scans
# or closes its plug-ins does.
if(TARGET Quorvel_Loudness_Meter AND TARGET qlm_host_lib)
  qlm_add_gtest(qlm_bundle_unload_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin/BundleUnloadTest.cpp
    LIBS qlm_host_lib)
  add_dependencies(qlm_bundle_unload_tests Quorvel_Loudness_Meter)
  target_compile_definitions(qlm_bundle_unload_tests PRIVATE
    QLM_METER_MODULE="${QLM_PLUGIN_BUNDLE_DIR}/$<TARGET_FILE_NAME:Quorvel_Loudness_Meter>"
    QLM_METER_BUNDLE="${QLM_PLUGIN_BUNDLE_DIR}"
    QLM_METER_ENTRY="Quorvel_Loudness_Meter_Entry"
    QLM_METER_ID="com.quorvel.audiounit.Quorvel_Loudness_Meter")
endif()
