# ONNX Runtime and the note model come from pinned Python wheels, fetched once
# by scripts/fetch-onnx into a per-user cache outside the clone. ONNX Runtime
# is not linked: the program loads "libonnxruntime.so" beside its executable
# at run time, and velmor_place_onnxruntime(target) copies it there (with the
# licences of both) after the target is built. The note model is compiled in.
execute_process(
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-onnx"
    OUTPUT_VARIABLE VELMOR_ONNX_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE velmor_onnx_result)
if(NOT velmor_onnx_result EQUAL 0 OR NOT EXISTS "${VELMOR_ONNX_DIR}/done")
    message(FATAL_ERROR "ONNX Runtime and the note model couldn't be fetched (scripts/fetch-onnx)")
endif()
message(STATUS "ONNX Runtime and the note model: ${VELMOR_ONNX_DIR}")
set(VELMOR_ONNXRUNTIME_FILE "${VELMOR_ONNX_DIR}/libonnxruntime.so")
set(VELMOR_NOTE_MODEL_FILE "${VELMOR_ONNX_DIR}/nmp.onnx")

function(velmor_place_onnxruntime target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${VELMOR_ONNXRUNTIME_FILE}"
                "$<TARGET_FILE_DIR:${target}>/libonnxruntime.so"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${VELMOR_ONNX_DIR}/licences"
                "$<TARGET_FILE_DIR:${target}>/licences"
        VERBATIM)
endfunction()
