# The engine's exact references that only its tests and benchmarks use, and that the product
# links none of: the exits of very large squares (the line law's tests walk by them), the
# potential kernel (the harmonic measure is solved from it) and a walker's rules taken literally
# (the walk map agrees with them). Included by the top level whenever tests or benchmarks are
# built.
add_library(frostmoss_engine_reference STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BigExits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PotentialKernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceRules.cpp
)
add_dependencies(frostmoss_engine_reference frostmoss_big_exit_tables)
target_include_directories(frostmoss_engine_reference
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  PRIVATE ${FROSTMOSS_GENERATED_DIR})
# The very large squares' law rounds as the generator's does.
target_compile_options(frostmoss_engine_reference PRIVATE -ffp-contract=off)
target_link_libraries(frostmoss_engine_reference PUBLIC frostmoss_engine_internal PRIVATE frostmoss_warnings)
