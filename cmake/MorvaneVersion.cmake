# The project's version for the programs: morvane_version.h, generated into
# the build tree and reached through the target morvane_version.
include(${CMAKE_CURRENT_LIST_DIR}/MorvaneTitle.cmake)
morvane_title(MORVANE_TITLE ${PROJECT_NAME}
              ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH})
configure_file(${CMAKE_CURRENT_LIST_DIR}/morvane_version.h.in
               ${PROJECT_BINARY_DIR}/generated/morvane_version.h @ONLY)
add_library(morvane_version INTERFACE)
target_include_directories(morvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
