# Every build has to produce the same bits: IEEE double arithmetic on SSE2
# (never x87), no fused multiply-add contraction, no fast-math.
function(dotwise_engine_flags target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math -Wall -Wextra)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()

# Code outside the engine (command line, tests) gets the same floating-point
# rules, since some of it computes expected values.
add_compile_options(-ffp-contract=off)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
