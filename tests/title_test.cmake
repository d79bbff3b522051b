# The caption's form from the version numbers, for versions other than the
# current one: cmake -P tests/title_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/MorvaneTitle.cmake)

set(failures 0)
# name major minor patch expected
foreach(row
    "Morvane;2;10;3;MorvaneV2.10.03"
    "Morvane;10;0;0;MorvaneV10.00.00"
    "Morvane;3;9;10;MorvaneV3.09.10"
    "Morvane;0;99;1;MorvaneV0.99.01"
    "Other;4;05;6;OtherV4.05.06")
  list(GET row 0 name)
  list(GET row 1 major)
  list(GET row 2 minor)
  list(GET row 3 patch)
  list(GET row 4 expected)
  morvane_title(title ${name} ${major} ${minor} ${patch})
  if(NOT title STREQUAL expected)
    message(SEND_ERROR "${name} ${major}.${minor}.${patch}: '${title}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} caption(s) wrong")
endif()
